#include "console/windows/console_keys.h"

#include <windows.h>

#include "console/cp437.h"
#include "console/pc_keys.h"

namespace tovix {

namespace {

bool IsModifierOnly(uint16_t vk) {
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL: case VK_PAUSE:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_CANCEL:  // Ctrl-Break: arrives as a control signal instead
      return true;
    default:
      return false;
  }
}

// Keys the console names by their virtual-key code, whatever character it
// brings with them: the function keys, the cursor block (when it gives no
// digit), the keypad's grey keys, and Escape, Backspace, Tab and Enter, whose
// character the console may leave out (wine gives Escape without one).
struct VirtualKey {
  uint16_t vk;
  PcKey key;
  bool onlyWithoutCharacter;
};
constexpr VirtualKey kVirtualKeys[] = {
    {VK_F1, PcKey::F1, false},   {VK_F2, PcKey::F2, false},   {VK_F3, PcKey::F3, false},
    {VK_F4, PcKey::F4, false},   {VK_F5, PcKey::F5, false},   {VK_F6, PcKey::F6, false},
    {VK_F7, PcKey::F7, false},   {VK_F8, PcKey::F8, false},   {VK_F9, PcKey::F9, false},
    {VK_F10, PcKey::F10, false}, {VK_F11, PcKey::F11, false}, {VK_F12, PcKey::F12, false},
    {VK_HOME, PcKey::Home, true},       {VK_UP, PcKey::Up, true},     {VK_PRIOR, PcKey::PageUp, true},
    {VK_LEFT, PcKey::Left, true},       {VK_CLEAR, PcKey::KeypadCentre, true},
    {VK_RIGHT, PcKey::Right, true},     {VK_END, PcKey::End, true},   {VK_DOWN, PcKey::Down, true},
    {VK_NEXT, PcKey::PageDown, true},   {VK_INSERT, PcKey::Insert, true},
    {VK_DELETE, PcKey::Delete, true},
    {VK_ESCAPE, PcKey::Escape, false},  {VK_BACK, PcKey::Backspace, false}, {VK_TAB, PcKey::Tab, false},
    {VK_MULTIPLY, PcKey::KeypadStar, false}, {VK_SUBTRACT, PcKey::KeypadMinus, false},
    {VK_ADD, PcKey::KeypadPlus, false}, {VK_DIVIDE, PcKey::KeypadSlash, false},
};

KeyPress Scan(uint8_t scan) { return KeyPress{0, scan}; }

}  // namespace

std::optional<KeyPress> PcKeyFor(const ConsoleKey& key) {
  if (IsModifierOnly(key.virtualKey)) return std::nullopt;
  const bool shift = (key.controlState & SHIFT_PRESSED) != 0;
  const bool ctrl = (key.controlState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool alt = (key.controlState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  // AltGr reaches the console as Ctrl with Alt and brings its character.
  const bool altGr = ctrl && alt && key.character != 0;
  const bool enhanced = (key.controlState & ENHANCED_KEY) != 0;

  for (const VirtualKey& v : kVirtualKeys) {
    if (v.vk != key.virtualKey || (v.onlyWithoutCharacter && key.character != 0)) continue;
    return PcKeyPress(v.key, shift, ctrl, alt && !altGr);
  }
  // The keypad's Enter is the main one but for the enhanced flag.
  if (key.virtualKey == VK_RETURN) {
    return PcKeyPress(enhanced ? PcKey::KeypadEnter : PcKey::Enter, shift, ctrl, alt && !altGr);
  }

  if (alt && !altGr) {
    // Alt with a key of the main block: the PC's Alt code for that key
    // (the digit row has codes of its own); any other key its scan code.
    const auto scan = static_cast<uint8_t>(key.scan);
    if (const auto pcKey = KeyOfScan(scan)) return CodesOf(*pcKey).alt;
    if (scan == 0) return std::nullopt;
    return Scan(scan);
  }

  if (key.character != 0) {
    const auto code = UnicodeToCp437(key.character);
    if (!code) return std::nullopt;
    return KeyPress{*code, static_cast<uint8_t>(key.scan)};
  }
  // Any other key without a character; scan 0 would read as Ctrl-Break.
  const auto scan = static_cast<uint8_t>(key.scan);
  if (scan == 0) return std::nullopt;
  return Scan(scan);
}

}  // namespace tovix
