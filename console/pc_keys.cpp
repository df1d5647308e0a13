/*
 * Maps keys and typed bytes to the character and scan code pairs of a PC keyboard. kKeys holds one
 * row per PcKey with the codes for plain, Shift, Ctrl and Alt, and the rest is read or derived
 * from it: CharacterKeys inverts its main block into a table from ASCII to keys, and ByteKeys uses
 * both to give each 7-bit byte a key press. All three tables are constexpr, so there is no set-up
 * order to keep at run time, and a changed row carries through to the derived tables.
 */
#include "console/pc_keys.h"

#include <array>
#include <iterator>

namespace tovix {

namespace {

// A combination that types nothing, unlike the press {0, 0}, which stands for Break.
constexpr std::optional<KeyPress> kNone = std::nullopt;
constexpr KeyPress Pair(uint8_t character, uint8_t scan) { return KeyPress{character, scan}; }
// Character 0 marks an extended key; Console::ReadKey returns the 0 first and the scan code on the
// next call.
constexpr KeyPress Ext(uint8_t scan) { return KeyPress{0, scan}; }

// A key of the main block that types a character: the character alone and
// with Shift, its control code (or none), and Alt giving the scan code alone.
constexpr PcKeyCodes Typing(const char* name, char plain, char shifted, uint8_t scan,
                            std::optional<KeyPress> ctrl = kNone) {
  return {name, Pair(static_cast<uint8_t>(plain), scan), Pair(static_cast<uint8_t>(shifted), scan), ctrl, Ext(scan)};
}
constexpr PcKeyCodes Letter(const char* name, char lower, uint8_t scan) {
  // Ctrl gives the letter's place in the alphabet: 'c' yields 99 - 97 + 1 = 3, with the key's own
  // scan code 2Eh.
  return Typing(name, lower, static_cast<char>(lower - 'a' + 'A'), scan,
                Pair(static_cast<uint8_t>(lower - 'a' + 1), scan));
}
// The digit row: Alt gives codes of its own (Alt-1 78h to Alt-= 83h).
constexpr PcKeyCodes TopRow(const char* name, char plain, char shifted, uint8_t scan,
                            std::optional<KeyPress> ctrl = kNone) {
  PcKeyCodes codes = Typing(name, plain, shifted, scan, ctrl);
  codes.alt = Ext(static_cast<uint8_t>(scan + 0x76));
  return codes;
}
// A key without a character: its extended codes.
constexpr PcKeyCodes Named(const char* name, uint8_t plain, uint8_t shift, uint8_t ctrl,
                           std::optional<KeyPress> alt) {
  return {name, Ext(plain), Ext(shift), Ext(ctrl), alt};
}
constexpr PcKeyCodes Function(const char* name, uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
  return Named(name, plain, shift, ctrl, Ext(alt));
}
// A keypad digit with Num Lock on: the digit with the keypad key's scan code.
constexpr PcKeyCodes KeypadDigit(const char* name, char digit, uint8_t scan) {
  return {name, Pair(static_cast<uint8_t>(digit), scan), Pair(static_cast<uint8_t>(digit), scan), kNone, kNone};
}

// Rows stand in PcKey order, because CodesOf indexes by the enum value. The columns after the name
// are plain, Shift, Ctrl and Alt.
constexpr PcKeyCodes kKeys[] = {
    {"Escape", Pair(27, 0x01), Pair(27, 0x01), Pair(27, 0x01), Ext(0x01)},
    TopRow("1", '1', '!', 0x02),
    TopRow("2", '2', '@', 0x03, Ext(0x03)),  // Ctrl-2 is NUL
    TopRow("3", '3', '#', 0x04),
    TopRow("4", '4', '$', 0x05),
    TopRow("5", '5', '%', 0x06),
    TopRow("6", '6', '^', 0x07, Pair(30, 0x07)),
    TopRow("7", '7', '&', 0x08),
    TopRow("8", '8', '*', 0x09),
    TopRow("9", '9', '(', 0x0A),
    TopRow("0", '0', ')', 0x0B),
    TopRow("-", '-', '_', 0x0C, Pair(31, 0x0C)),
    TopRow("=", '=', '+', 0x0D),
    {"Backspace", Pair(8, 0x0E), Pair(8, 0x0E), Pair(127, 0x0E), Ext(0x0E)},
    {"Tab", Pair(9, 0x0F), Ext(0x0F), Ext(0x94), Ext(0xA5)},
    Letter("Q", 'q', 0x10), Letter("W", 'w', 0x11), Letter("E", 'e', 0x12), Letter("R", 'r', 0x13),
    Letter("T", 't', 0x14), Letter("Y", 'y', 0x15), Letter("U", 'u', 0x16), Letter("I", 'i', 0x17),
    Letter("O", 'o', 0x18), Letter("P", 'p', 0x19),
    Typing("[", '[', '{', 0x1A, Pair(27, 0x1A)),
    Typing("]", ']', '}', 0x1B, Pair(29, 0x1B)),
    {"Enter", Pair(13, 0x1C), Pair(13, 0x1C), Pair(10, 0x1C), Ext(0x1C)},
    Letter("A", 'a', 0x1E), Letter("S", 's', 0x1F), Letter("D", 'd', 0x20), Letter("F", 'f', 0x21),
    Letter("G", 'g', 0x22), Letter("H", 'h', 0x23), Letter("J", 'j', 0x24), Letter("K", 'k', 0x25),
    Letter("L", 'l', 0x26),
    Typing(";", ';', ':', 0x27),
    Typing("'", '\'', '"', 0x28),
    Typing("`", '`', '~', 0x29),
    Typing("\\", '\\', '|', 0x2B, Pair(28, 0x2B)),
    Letter("Z", 'z', 0x2C), Letter("X", 'x', 0x2D), Letter("C", 'c', 0x2E), Letter("V", 'v', 0x2F),
    Letter("B", 'b', 0x30), Letter("N", 'n', 0x31), Letter("M", 'm', 0x32),
    Typing(",", ',', '<', 0x33),
    Typing(".", '.', '>', 0x34),
    Typing("/", '/', '?', 0x35),
    // Alt-Space types a blank too.
    {"Space", Pair(' ', 0x39), Pair(' ', 0x39), Pair(' ', 0x39), Pair(' ', 0x39)},
    Function("F1", 0x3B, 0x54, 0x5E, 0x68), Function("F2", 0x3C, 0x55, 0x5F, 0x69),
    Function("F3", 0x3D, 0x56, 0x60, 0x6A), Function("F4", 0x3E, 0x57, 0x61, 0x6B),
    Function("F5", 0x3F, 0x58, 0x62, 0x6C), Function("F6", 0x40, 0x59, 0x63, 0x6D),
    Function("F7", 0x41, 0x5A, 0x64, 0x6E), Function("F8", 0x42, 0x5B, 0x65, 0x6F),
    Function("F9", 0x43, 0x5C, 0x66, 0x70), Function("F10", 0x44, 0x5D, 0x67, 0x71),
    Function("F11", 0x85, 0x87, 0x89, 0x8B), Function("F12", 0x86, 0x88, 0x8A, 0x8C),
    // Shift with a grey key gives the key's own code.
    Named("Home", 0x47, 0x47, 0x77, Ext(0x97)),
    Named("Up", 0x48, 0x48, 0x8D, Ext(0x98)),
    Named("Page Up", 0x49, 0x49, 0x84, Ext(0x99)),
    Named("Left", 0x4B, 0x4B, 0x73, Ext(0x9B)),
    Named("Right", 0x4D, 0x4D, 0x74, Ext(0x9D)),
    Named("End", 0x4F, 0x4F, 0x75, Ext(0x9F)),
    Named("Down", 0x50, 0x50, 0x91, Ext(0xA0)),
    Named("Page Down", 0x51, 0x51, 0x76, Ext(0xA1)),
    Named("Insert", 0x52, 0x52, 0x92, Ext(0xA2)),
    Named("Delete", 0x53, 0x53, 0x93, Ext(0xA3)),
    KeypadDigit("Keypad 0", '0', 0x52), KeypadDigit("Keypad 1", '1', 0x4F), KeypadDigit("Keypad 2", '2', 0x50),
    KeypadDigit("Keypad 3", '3', 0x51), KeypadDigit("Keypad 4", '4', 0x4B), KeypadDigit("Keypad 5", '5', 0x4C),
    KeypadDigit("Keypad 6", '6', 0x4D), KeypadDigit("Keypad 7", '7', 0x47), KeypadDigit("Keypad 8", '8', 0x48),
    KeypadDigit("Keypad 9", '9', 0x49), KeypadDigit("Keypad .", '.', 0x53),
    Named("Keypad 5 without Num Lock", 0x4C, 0x4C, 0x8F, kNone),
    {"Keypad /", Pair('/', 0x35), Pair('/', 0x35), Ext(0x95), Ext(0xA4)},
    {"Keypad *", Pair('*', 0x37), Pair('*', 0x37), Ext(0x96), Ext(0x37)},
    {"Keypad -", Pair('-', 0x4A), Pair('-', 0x4A), Ext(0x8E), Ext(0x4A)},
    {"Keypad +", Pair('+', 0x4E), Pair('+', 0x4E), Ext(0x90), Ext(0x4E)},
    {"Keypad Enter", Pair(13, 0x1C), Pair(13, 0x1C), Pair(10, 0x1C), Ext(0xA6)},
    {"Break", kNone, kNone, Pair(0, 0), kNone},
};
// The count is what the compiler checks; the order of the rows has to be kept by hand.
static_assert(std::size(kKeys) == static_cast<std::size_t>(PcKey::Count), "one row per PC key, in order");

// Relies on the enum listing the main block up to Space and the function, grey and keypad keys
// after it.
constexpr bool IsMainBlock(PcKey key) { return key <= PcKey::Space; }

// ASCII character to the main-block key that types it.
constexpr std::array<std::optional<PcKey>, 128> CharacterKeys() {
  std::array<std::optional<PcKey>, 128> keys{};
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const auto key = static_cast<PcKey>(i);
    if (!IsMainBlock(key)) continue;
    for (const auto& pair : {kKeys[i].plain, kKeys[i].shift}) {
      // The limits leave out control codes such as Tab's 9 and keep the index inside the 128
      // entries; the first key to type a character keeps it.
      if (pair && pair->character >= 0x20 && pair->character < 0x7F && !keys[pair->character]) {
        keys[pair->character] = key;
      }
    }
  }
  return keys;
}
constexpr auto kCharacterKeys = CharacterKeys();

constexpr std::array<KeyPress, 128> ByteKeys() {
  std::array<KeyPress, 128> key{};
  const auto codes = [](PcKey pc) -> const PcKeyCodes& { return kKeys[static_cast<std::size_t>(pc)]; };
  for (int b = 0x20; b < 0x7F; ++b) {
    // Each character from 20h to 7Eh needs a key in the main block: dereferencing an empty
    // optional would stop the constant evaluation, and so the build.
    const PcKey pc = *kCharacterKeys[static_cast<std::size_t>(b)];
    key[static_cast<std::size_t>(b)] = {static_cast<uint8_t>(b), codes(pc).plain->scan};
    const auto& ctrl = codes(pc).ctrl;
    // 'C' leads to its key's Ctrl code, so byte 3 becomes {3, 2Eh}; Ctrl-2 fills byte 0 with {0,
    // 03h}. A zero scan code marks an entry not yet filled, so the first fill stays.
    if (ctrl && ctrl->character < 0x20 && key[ctrl->character].scan == 0) key[ctrl->character] = *ctrl;
  }
  // These lines follow the loop to replace what Ctrl-H, Ctrl-I and Ctrl-M put there: byte 8 ends
  // with scan code 0Eh, not 23h. Byte 127 becomes character 8 too.
  key[8] = key[127] = *codes(PcKey::Backspace).plain;
  key[9] = *codes(PcKey::Tab).plain;
  key[13] = *codes(PcKey::Enter).plain;
  return key;
}
constexpr auto kByteKeys = ByteKeys();

}  // namespace

const PcKeyCodes& CodesOf(PcKey key) { return kKeys[static_cast<std::size_t>(key)]; }

std::optional<KeyPress> PcKeyPress(PcKey key, bool shift, bool ctrl, bool alt) {
  const PcKeyCodes& codes = CodesOf(key);
  // Alt wins over Ctrl and Ctrl over Shift: Ctrl-Shift-A gives the Ctrl-A press. An empty result,
  // as for Ctrl-1, means no key press.
  if (alt) return codes.alt;
  if (ctrl) return codes.ctrl;
  if (shift) return codes.shift;
  return codes.plain;
}

std::optional<PcKey> KeyOfCharacter(char c) {
  // As unsigned char, a byte such as E1h becomes 225 and fails the size test, where a signed char
  // could give a negative value.
  const auto at = static_cast<unsigned char>(c);
  return at < kCharacterKeys.size() ? kCharacterKeys[at] : std::nullopt;
}

const std::array<KeyPress, 128>& ByteKeyPresses() { return kByteKeys; }

std::optional<PcKey> KeyOfScan(uint8_t scan) {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const auto key = static_cast<PcKey>(i);
    // The keypad shares scan codes with the main block, such as 35h for both '/' keys, so only the
    // main block is searched.
    if (IsMainBlock(key) && kKeys[i].plain && kKeys[i].plain->scan == scan) return key;
  }
  return std::nullopt;
}

// n must be 1 to 12, and the enum must list F1 to F12 in a row: 10 gives F1 + 9, which is F10.
PcKey FunctionKey(int n) { return static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1); }

}  // namespace tovix
