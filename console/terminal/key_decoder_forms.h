// What the key decoder's state functions hand on once a sequence has
// ended: the forms that terminals send, read into PC keys. The named tables
// (the keyboard protocol's numbers, the tilde numbers, the keypad, the
// readings per terminal) are in key_decoder_tables.cpp, the forms and their
// parameters in key_decoder_forms.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/pc_keys.h"
#include "console/platform.h"
#include "console/terminal/key_decoder.h"

namespace tovix::terminal::key_forms {

// Modifier bits as terminals send them in "CSI 1;m X": m - 1 (Meta, 8, is
// the PC's Alt; the lock bits of the keyboard protocol are left out).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

int ModifiersOf(int parameter);
std::optional<KeyPress> Press(PcKey key, int modifiers);

// A PC key and the modifiers that the form naming it means by itself (rxvt
// sends Shift-F3 as F13, the keyboard protocol F13 and up as Shift- and
// Ctrl-F keys).
struct ModifiedKey {
  PcKey key;
  int modifiers = 0;
};

// The keyboard protocol's number for a key without a character (its
// functional keys).
std::optional<ModifiedKey> ProtocolKeyOf(int number);
// KP_BEGIN, which the protocol also sends as "CSI 57427 ~".
inline constexpr int kKeypadBegin = 57427;

// "CSI n ~": n to the key (rxvt and the Linux console send Shift-F3..F10
// as F13..F20).
std::optional<ModifiedKey> TildeNumberKey(int n);

// Final bytes of "CSI X", "CSI 1;m X" and "SS3 X" for keys without a character.
std::optional<PcKey> LetterKey(char final);

// What the keypad's SS3 p..y (0 to 9) and SS3 n (the point) stand for.
enum class KeypadCodes : uint8_t {
  Digits,      // the keys with Num Lock on
  CursorKeys,  // the keys with Num Lock off: Insert, End, Down..., Delete
  Arrows,      // the four arrows with Num Lock off, the rest digits
};

// The keypad in keypad-transmit mode: SS3 with these finals.
std::optional<PcKey> KeypadKey(char final, KeypadCodes codes);
KeypadCodes KeypadCodesOf(KeyDecoder::KeypadReading reading, bool numLockOn);

// The readings of the terminal with this name (see SetTerminalName).
KeyDecoder::TerminalReadings ReadingsOf(std::string_view name);

// A key from a CSI sequence, its content before the final byte, with the
// Alt of an ESC before it (escapeAlt); nullopt: not a key we know (dropped).
std::optional<KeyPress> CsiKey(std::string_view content, char final, int escapeAlt,
                               const KeyDecoder::TerminalReadings& readings);
// A key from an SS3 sequence; numLockKeyOnKeypad: SS3 P..S and SS3 l are the
// keypad's top row and + (the Linux console, PuTTY).
std::optional<KeyPress> Ss3Key(std::string_view content, char final, int escapeAlt, bool numLockKeyOnKeypad,
                               KeypadCodes codes);

}  // namespace tovix::terminal::key_forms
