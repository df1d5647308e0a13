// The PC keyboard's codes for a key of the Windows console: the character
// and scan code that INT 16h would give for the same key.
#pragma once

#include <cstdint>
#include <optional>

#include "console/platform.h"

namespace tovix {

// A key-down event as the console gives it.
struct ConsoleKey {
  uint16_t virtualKey = 0;
  uint16_t scan = 0;        // the console's virtual scan code
  char16_t character = 0;   // 0 for a key without a character
  uint32_t controlState = 0;  // the console's dwControlKeyState
};

// nullopt for a key the PC keyboard buffer never holds: Shift, Ctrl, Alt
// and the lock keys on their own, Ctrl-Break (which the console hands over
// as a signal), a character outside code page 437.
std::optional<KeyPress> PcKeyFor(const ConsoleKey& key);

}  // namespace tovix
