// The PC keyboard: each key with the (character, scan code) pairs that
// INT 16h gives for it alone, with Shift, with Ctrl and with Alt (US
// layout). The terminal's key decoder, the Windows console's key mapper and
// the virtual PC's key names all read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/platform.h"

namespace tovix {

enum class PcKey : uint8_t {
  Escape,
  Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0, Minus, Equals,
  Backspace, Tab,
  Q, W, E, R, T, Y, U, I, O, P, LeftBracket, RightBracket,
  Enter,
  A, S, D, F, G, H, J, K, L, Semicolon, Quote, Backquote,
  Backslash, Z, X, C, V, B, N, M, Comma, Period, Slash,
  Space,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  // The grey cursor block (and the keypad's with Num Lock off).
  Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete,
  // The numeric keypad: digits and point with Num Lock on, its 5 with it off.
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9, KeypadPoint,
  KeypadCentre, KeypadSlash, KeypadStar, KeypadMinus, KeypadPlus, KeypadEnter,
  Break,  // Pause/Break: with Ctrl, Ctrl-Break
  Count
};

struct PcKeyCodes {
  const char* name;
  // nullopt: the PC gives no code for the key in that form.
  std::optional<KeyPress> plain, shift, ctrl, alt;
};

const PcKeyCodes& CodesOf(PcKey key);

// The pair for a key with modifiers, as the BIOS picks it: Alt before Ctrl
// before Shift. nullopt: the PC gives nothing for it.
std::optional<KeyPress> PcKeyPress(PcKey key, bool shift, bool ctrl, bool alt);

// The key of the main block that types an ASCII character, alone or with
// Shift ('a' and 'A' are both the A key).
std::optional<PcKey> KeyOfCharacter(char c);

// The pair of each byte below 128 as a terminal sends it: an ASCII
// character with the key that types it, a control code as the Ctrl key that
// types it, BS and DEL both as Backspace (terminals send either).
const std::array<KeyPress, 128>& ByteKeyPresses();

// The key of the main block whose scan code this is.
std::optional<PcKey> KeyOfScan(uint8_t scan);

// The function key F1 to F12 (n from 1).
PcKey FunctionKey(int n);

}  // namespace tovix
