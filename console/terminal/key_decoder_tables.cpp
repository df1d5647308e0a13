/*
 * Maps the numbers and final bytes of key sequences to PC keys, and a terminal's name to the
 * readings that settle ambiguous forms. The functions keep no state: the Num Lock state is passed
 * in by the caller. For the keypad, ReadingsOf picks a reading from the name, KeypadCodesOf joins
 * it with Num Lock into a KeypadCodes, and KeypadKey uses that to choose between digits and cursor
 * keys. A number or final byte with no entry gives nullopt.
 */
#include "console/terminal/key_decoder_forms.h"

namespace tovix::terminal::key_forms {

namespace {

// The keyboard protocol's numbers for the keys without a character (its
// functional keys), by the names the protocol gives them.
struct ProtocolKey {
  int number;
  // Holds only the modifiers that the number itself implies. CodePointKey ORs them with those
  // sent, so 57376 with Ctrl becomes Ctrl-Shift-F1.
  ModifiedKey key;
};
// CodePointKey looks here before it tries characters, and it takes characters only below 57344, so
// no entry may use a number that is also a character's code point.
constexpr ProtocolKey kProtocolKeys[] = {
    {57362, {PcKey::Break}},  // PAUSE: with Ctrl, Ctrl-Break
    // F13 and up as terminfo counts them: Shift-F1.., then Ctrl-F1..
    {57376, {PcKey::F1, kShift}},  // F13
    {57377, {PcKey::F2, kShift}},
    {57378, {PcKey::F3, kShift}},
    {57379, {PcKey::F4, kShift}},
    {57380, {PcKey::F5, kShift}},
    {57381, {PcKey::F6, kShift}},
    {57382, {PcKey::F7, kShift}},
    {57383, {PcKey::F8, kShift}},
    {57384, {PcKey::F9, kShift}},
    {57385, {PcKey::F10, kShift}},
    {57386, {PcKey::F11, kShift}},
    {57387, {PcKey::F12, kShift}},  // F24
    {57388, {PcKey::F1, kCtrl}},    // F25
    {57389, {PcKey::F2, kCtrl}},
    {57390, {PcKey::F3, kCtrl}},
    {57391, {PcKey::F4, kCtrl}},
    {57392, {PcKey::F5, kCtrl}},
    {57393, {PcKey::F6, kCtrl}},
    {57394, {PcKey::F7, kCtrl}},
    {57395, {PcKey::F8, kCtrl}},
    {57396, {PcKey::F9, kCtrl}},
    {57397, {PcKey::F10, kCtrl}},
    {57398, {PcKey::F11, kCtrl}},  // F35
    {57399, {PcKey::Keypad0}},     // KP_0
    {57400, {PcKey::Keypad1}},
    {57401, {PcKey::Keypad2}},
    {57402, {PcKey::Keypad3}},
    {57403, {PcKey::Keypad4}},
    {57404, {PcKey::Keypad5}},
    {57405, {PcKey::Keypad6}},
    {57406, {PcKey::Keypad7}},
    {57407, {PcKey::Keypad8}},
    {57408, {PcKey::Keypad9}},        // KP_9
    {57409, {PcKey::KeypadPoint}},    // KP_DECIMAL
    {57410, {PcKey::KeypadSlash}},    // KP_DIVIDE
    {57411, {PcKey::KeypadStar}},     // KP_MULTIPLY
    {57412, {PcKey::KeypadMinus}},    // KP_SUBTRACT
    {57413, {PcKey::KeypadPlus}},     // KP_ADD
    {57414, {PcKey::KeypadEnter}},    // KP_ENTER
    {57415, {PcKey::Equals}},         // KP_EQUAL
    {57416, {PcKey::Comma}},          // KP_SEPARATOR
    {57417, {PcKey::Left}},           // KP_LEFT
    {57418, {PcKey::Right}},          // KP_RIGHT
    {57419, {PcKey::Up}},             // KP_UP
    {57420, {PcKey::Down}},           // KP_DOWN
    {57421, {PcKey::PageUp}},         // KP_PAGE_UP
    {57422, {PcKey::PageDown}},       // KP_PAGE_DOWN
    {57423, {PcKey::Home}},           // KP_HOME
    {57424, {PcKey::End}},            // KP_END
    {57425, {PcKey::Insert}},         // KP_INSERT
    {57426, {PcKey::Delete}},         // KP_DELETE
    {57427, {PcKey::KeypadCentre}},   // KP_BEGIN
};

// The keypad with Num Lock off, from 0 to 9.
constexpr PcKey kKeypadCursorKeys[] = {PcKey::Insert, PcKey::End,          PcKey::Down,  PcKey::PageDown,
                                       PcKey::Left,   PcKey::KeypadCentre, PcKey::Right, PcKey::Home,
                                       PcKey::Up,     PcKey::PageUp};

// The caller must have checked that final is 'p' to 'y', since the digit indexes a ten-entry
// table. For example 'r' is digit 2: Down for CursorKeys and Arrows, Keypad2 for Digits; 'q' is
// digit 1, which is End for CursorKeys alone.
PcKey KeypadDigitKey(char final, KeypadCodes codes) {
  const int digit = final - 'p';
  const bool arrow = digit == 2 || digit == 4 || digit == 6 || digit == 8;
  if (codes == KeypadCodes::CursorKeys || (codes == KeypadCodes::Arrows && arrow)) return kKeypadCursorKeys[digit];
  // Relies on Keypad0 to Keypad9 being consecutive and ascending in PcKey.
  return static_cast<PcKey>(static_cast<int>(PcKey::Keypad0) + digit);
}

}  // namespace

// For CodePointKey nullopt is not yet a failure: it goes on to read the number as a character.
std::optional<ModifiedKey> ProtocolKeyOf(int number) {
  for (const ProtocolKey& k : kProtocolKeys) {
    if (k.number == number) return k.key;
  }
  return std::nullopt;
}

// The numbering has gaps at 16, 22, 27 and 30, so each run of function keys subtracts its own
// offset: 15 is F5, 17 is F6, 23 is F11, 26 is Shift-F4, 28 is Shift-F5 and 34 is Shift-F10.
std::optional<ModifiedKey> TildeNumberKey(int n) {
  switch (n) {
    case 1: case 7: return ModifiedKey{PcKey::Home};
    case 2: return ModifiedKey{PcKey::Insert};
    case 3: return ModifiedKey{PcKey::Delete};
    case 4: case 8: return ModifiedKey{PcKey::End};
    case 5: return ModifiedKey{PcKey::PageUp};
    case 6: return ModifiedKey{PcKey::PageDown};
    case 11: case 12: case 13: case 14: case 15: return ModifiedKey{FunctionKey(n - 10)};
    case 17: case 18: case 19: case 20: case 21: return ModifiedKey{FunctionKey(n - 11)};
    case 23: case 24: return ModifiedKey{FunctionKey(n - 12)};
    case 25: case 26: return ModifiedKey{FunctionKey(n - 22), kShift};
    case 28: case 29: return ModifiedKey{FunctionKey(n - 23), kShift};
    case 31: case 32: case 33: case 34: return ModifiedKey{FunctionKey(n - 24), kShift};
    default: return std::nullopt;
  }
}

// BareKey and Ss3Key turn 'a'..'d' into 'A'..'D' and dereference the result unchecked, so those
// four must stay mapped.
std::optional<PcKey> LetterKey(char final) {
  switch (final) {
    case 'A': return PcKey::Up;
    case 'B': return PcKey::Down;
    case 'C': return PcKey::Right;
    case 'D': return PcKey::Left;
    case 'H': return PcKey::Home;
    case 'F': return PcKey::End;
    case 'E': return PcKey::KeypadCentre;
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1);
    default: return std::nullopt;
  }
}

// Ss3Key asks LetterKey first, so a final byte added to both would never reach this function.
std::optional<PcKey> KeypadKey(char final, KeypadCodes codes) {
  if (final >= 'p' && final <= 'y') return KeypadDigitKey(final, codes);
  switch (final) {
    case 'M': return PcKey::KeypadEnter;
    case 'j': return PcKey::KeypadStar;
    case 'k': return PcKey::KeypadPlus;
    case 'l': return PcKey::Comma;  // the keypad's separator
    case 'm': return PcKey::KeypadMinus;
    // The point is no arrow, so Arrows leaves it a point, as Digits does.
    case 'n': return codes == KeypadCodes::CursorKeys ? PcKey::Delete : PcKey::KeypadPoint;
    case 'o': return PcKey::KeypadSlash;
    case 'X': return PcKey::Equals;
    default: return std::nullopt;
  }
}

using KeypadReading = KeyDecoder::KeypadReading;

KeypadCodes KeypadCodesOf(KeypadReading reading, bool numLockOn) {
  switch (reading) {
    case KeypadReading::NumLockOnInTransmitMode: return KeypadCodes::Digits;
    case KeypadReading::NumLockOffInTransmitMode: return KeypadCodes::CursorKeys;
    case KeypadReading::ArrowsInTransmitMode: return KeypadCodes::Arrows;
    case KeypadReading::NumLockKeyOnKeypad: break;
  }
  // Only NumLockKeyOnKeypad gets here; the other readings ignore numLockOn.
  return numLockOn ? KeypadCodes::Digits : KeypadCodes::CursorKeys;
}

KeyDecoder::TerminalReadings ReadingsOf(std::string_view name) {
  auto is = [&](std::string_view family) {
    // The size test comes before the index, so name is never read past its end. "st-256color"
    // belongs to "st" but "stterm" does not, which is why it is asked for separately.
    return name.substr(0, family.size()) == family &&
           (name.size() == family.size() || name[family.size()] == '-' || name[family.size()] == '+');
  };
  KeyDecoder::TerminalReadings readings;
  readings.csiPIsDelete = is("st") || is("stterm");
  readings.keypad = is("rxvt") || is("mlterm") || is("Eterm") || is("zutty") ? KeypadReading::NumLockOffInTransmitMode
                    : is("st") || is("stterm")                                ? KeypadReading::ArrowsInTransmitMode
                    : is("linux") || is("putty") || is("pterm")               ? KeypadReading::NumLockKeyOnKeypad
                                                                              : KeypadReading::NumLockOnInTransmitMode;
  readings.escapeTabIsBackTab = is("linux");
  readings.lineFeedIsKeypadEnter = is("alacritty");
  return readings;
}

}  // namespace tovix::terminal::key_forms

namespace tovix::terminal {

// The whole reply must match, its ESC included; one attribute more or less gives nullopt. The view
// returned points to a string literal, so it outlives the reply.
std::optional<std::string_view> TerminalNamedIn(std::string_view reply) {
  // zutty's device attributes (a VT420's level, its own set of extensions).
  if (reply == "\x1b[?64;1;9;15;21;22c") return "zutty";
  return std::nullopt;
}

}  // namespace tovix::terminal
