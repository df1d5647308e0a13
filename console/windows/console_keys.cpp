#include "console/windows/console_keys.h"

#include <windows.h>

#include "console/cp437.h"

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

// Scan codes of the cursor block as the PC gives them, plain, with Ctrl and
// with Alt (0: the PC has no code for that form).
struct NavigationCodes {
  uint16_t vk;
  uint8_t plain, ctrl, alt;
};
constexpr NavigationCodes kNavigation[] = {
    {VK_HOME, 71, 119, 151},  {VK_UP, 72, 141, 152},   {VK_PRIOR, 73, 132, 153},
    {VK_LEFT, 75, 115, 155},  {VK_CLEAR, 76, 143, 0}, {VK_RIGHT, 77, 116, 157},
    {VK_END, 79, 117, 159},   {VK_DOWN, 80, 145, 160}, {VK_NEXT, 81, 118, 161},
    {VK_INSERT, 82, 146, 162}, {VK_DELETE, 83, 147, 163},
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

  // F1 to F10 are 59-68 plain, 84-93 with Shift, 94-103 with Ctrl, 104-113
  // with Alt; F11 and F12 are 133-134, 135-136, 137-138 and 139-140.
  if (key.virtualKey >= VK_F1 && key.virtualKey <= VK_F12) {
    const int n = key.virtualKey - VK_F1;
    if (n < 10) {
      const int base = alt ? 104 : ctrl ? 94 : shift ? 84 : 59;
      return Scan(static_cast<uint8_t>(base + n));
    }
    const int base = alt ? 139 : ctrl ? 137 : shift ? 135 : 133;
    return Scan(static_cast<uint8_t>(base + n - 10));
  }

  // The cursor block, grey keys and keypad alike, whenever it gives no digit.
  if (key.character == 0) {
    for (const NavigationCodes& nav : kNavigation) {
      if (nav.vk != key.virtualKey) continue;
      const uint8_t code = alt ? nav.alt : ctrl ? nav.ctrl : nav.plain;
      if (code == 0) return std::nullopt;
      return Scan(code);
    }
  }

  if (alt && !altGr) {
    // Alt with the top row's digits, minus and equals: 120-131; Alt with
    // any other key: no character, the key's own scan code.
    if (key.virtualKey >= '1' && key.virtualKey <= '9') return Scan(static_cast<uint8_t>(120 + key.virtualKey - '1'));
    if (key.virtualKey == '0') return Scan(129);
    if (key.virtualKey == VK_OEM_MINUS) return Scan(130);
    if (key.virtualKey == VK_OEM_PLUS) return Scan(131);
    const auto scan = static_cast<uint8_t>(key.scan);
    if (scan == 0) return std::nullopt;
    return Scan(scan);
  }

  if (key.virtualKey == VK_TAB && shift && !ctrl) return Scan(15);  // back tab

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
