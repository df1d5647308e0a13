#include "console/terminal/key_decoder.h"

#include "console/cp437.h"
#include "console/pc_keys.h"

namespace tovix::terminal {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Modifier bits as terminals send them in "CSI 1;m X": m - 1 (Meta, 8, is
// the PC's Alt; the lock bits of the keyboard protocol are left out).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

int ModifiersOf(int parameter) { return parameter > 1 ? (parameter - 1) & 0x0F : 0; }

std::optional<KeyPress> Press(PcKey key, int modifiers) {
  return PcKeyPress(key, (modifiers & kShift) != 0, (modifiers & kCtrl) != 0, (modifiers & (kAlt | kMeta)) != 0);
}

KeyPress Escape() { return *CodesOf(PcKey::Escape).plain; }

// Alt with a printable character: the Alt code of the key that types it.
KeyPress AltKey(char c) { return *CodesOf(*KeyOfCharacter(c)).alt; }

// A PC key and the modifiers that the form naming it means by itself (rxvt
// sends Shift-F3 as F13, the keyboard protocol F13 and up as Shift- and
// Ctrl-F keys).
struct ModifiedKey {
  PcKey key;
  int modifiers = 0;
};

// The numeric parameters "a;b:c;d" of a sequence: the first value of each
// parameter, and the second of the modifier parameter (the event type).
struct Parameters {
  static constexpr int kMax = 4;
  int count = 0;
  int values[kMax] = {};
  int eventType = 1;
  int operator[](int i) const { return i < count ? values[i] : 1; }
  // The modifiers of "CSI 1;m X", and of the older "CSI m X".
  int TrailingModifiers() const { return count == 2 ? ModifiersOf(values[1]) : count == 1 ? ModifiersOf(values[0]) : 0; }
};

// Reads the parameters byte by byte; false: not a key's parameters.
class ParameterReader {
 public:
  bool Read(char c) {
    if (c >= '0' && c <= '9') return Digit(c - '0');
    if (c == ';') {
      sub_ = 0;
      return EndParameter();
    }
    if (c == ':') {
      if (++sub_ == 1 && p_.count == 1) p_.eventType = 0;
      return true;
    }
    return false;  // a private marker: no key
  }
  std::optional<Parameters> End() {
    if (!EndParameter()) return std::nullopt;
    if (p_.eventType == 0) p_.eventType = 1;
    return p_;
  }

 private:
  static constexpr int kNoValue = -1;

  bool Digit(int digit) {
    if (sub_ == 0) {
      value_ = (value_ == kNoValue ? 0 : value_) * 10 + digit;
      return value_ <= 99999;
    }
    if (sub_ == 1 && p_.count == 1) {
      p_.eventType = p_.eventType * 10 + digit;
      return p_.eventType <= 99;
    }
    return true;  // an alternate key: not read
  }
  bool EndParameter() {
    if (p_.count == Parameters::kMax) return false;
    p_.values[p_.count++] = value_ == kNoValue ? 1 : value_;
    value_ = kNoValue;
    return true;
  }

  Parameters p_;
  int value_ = kNoValue;
  int sub_ = 0;
};

std::optional<Parameters> ParametersOf(std::string_view text) {
  if (text.empty()) return Parameters{};
  ParameterReader reader;
  for (char c : text) {
    if (!reader.Read(c)) return std::nullopt;
  }
  return reader.End();
}

// The keyboard protocol's numbers for the keys without a character (its
// functional keys), by the names the protocol gives them.
struct ProtocolKey {
  int number;
  ModifiedKey key;
};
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
constexpr int kKeypadBegin = 57427;

std::optional<ModifiedKey> ProtocolKeyOf(int number) {
  for (const ProtocolKey& k : kProtocolKeys) {
    if (k.number == number) return k.key;
  }
  return std::nullopt;
}

// "CSI n ~": n to the key (rxvt and the Linux console send Shift-F3..F10
// as F13..F20).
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

// Final bytes of "CSI X", "CSI 1;m X" and "SS3 X" for keys without a character.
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

// What the keypad's SS3 p..y (0 to 9) and SS3 n (the point) stand for.
enum class KeypadCodes : uint8_t {
  Digits,      // the keys with Num Lock on
  CursorKeys,  // the keys with Num Lock off: Insert, End, Down..., Delete
  Arrows,      // the four arrows with Num Lock off, the rest digits
};

// The keypad with Num Lock off, from 0 to 9.
constexpr PcKey kKeypadCursorKeys[] = {PcKey::Insert, PcKey::End,          PcKey::Down,  PcKey::PageDown,
                                       PcKey::Left,   PcKey::KeypadCentre, PcKey::Right, PcKey::Home,
                                       PcKey::Up,     PcKey::PageUp};

PcKey KeypadDigitKey(char final, KeypadCodes codes) {
  const int digit = final - 'p';
  const bool arrow = digit == 2 || digit == 4 || digit == 6 || digit == 8;
  if (codes == KeypadCodes::CursorKeys || (codes == KeypadCodes::Arrows && arrow)) return kKeypadCursorKeys[digit];
  return static_cast<PcKey>(static_cast<int>(PcKey::Keypad0) + digit);
}

// The keypad in keypad-transmit mode: SS3 with these finals.
std::optional<PcKey> KeypadKey(char final, KeypadCodes codes) {
  if (final >= 'p' && final <= 'y') return KeypadDigitKey(final, codes);
  switch (final) {
    case 'M': return PcKey::KeypadEnter;
    case 'j': return PcKey::KeypadStar;
    case 'k': return PcKey::KeypadPlus;
    case 'l': return PcKey::Comma;  // the keypad's separator
    case 'm': return PcKey::KeypadMinus;
    case 'n': return codes == KeypadCodes::CursorKeys ? PcKey::Delete : PcKey::KeypadPoint;
    case 'o': return PcKey::KeypadSlash;
    case 'X': return PcKey::Equals;
    default: return std::nullopt;
  }
}

// A key named by its code point, with modifiers ("CSI c;m u", "CSI 27;m;c~").
std::optional<KeyPress> CodePointKey(int c, int modifiers) {
  if (const auto functional = ProtocolKeyOf(c)) return Press(functional->key, modifiers | functional->modifiers);
  const bool plainOrShift = (modifiers & (kCtrl | kAlt | kMeta)) == 0;
  switch (c) {
    case 27: return Press(PcKey::Escape, modifiers);
    case 13: return Press(PcKey::Enter, modifiers);
    case 9: return Press(PcKey::Tab, modifiers);
    case 8: case 127: return Press(PcKey::Backspace, modifiers);
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) {
    const PcKey key = *KeyOfCharacter(static_cast<char>(c));
    // Alone or with Shift, the character as it was typed.
    if (plainOrShift && !(modifiers & kShift)) return KeyPress{static_cast<uint8_t>(c), CodesOf(key).plain->scan};
    return Press(key, modifiers);
  }
  if (c >= 0x80 && c < 57344 && plainOrShift) {
    if (const auto code = UnicodeToCp437(static_cast<char32_t>(c))) return KeyPress{*code, 0};
  }
  return std::nullopt;
}

std::string_view ParametersPart(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() && content[i] >= 0x30 && content[i] <= 0x3F) ++i;
  return content.substr(0, i);
}

// The parameters of a sequence's content before its final byte; nullopt
// when they are not a key's (a private marker, an intermediate byte).
std::optional<Parameters> KeyParameters(std::string_view content) {
  const std::string_view text = ParametersPart(content);
  if (text.size() != content.size()) return std::nullopt;
  return ParametersOf(text);
}

// What a CSI sequence with its final byte means: the forms below, each
// read from its parameters and the Alt of an ESC before it (escapeAlt).
struct CsiForm {
  const Parameters& p;
  char final;
  int escapeAlt;
  const KeyDecoder::TerminalReadings& readings;
};

// "CSI n ~" and rxvt's "CSI n ^ $ @" (Ctrl, Shift, both by the final
// byte), and xterm's modifyOtherKeys "CSI 27;m;c~".
std::optional<KeyPress> NumberedKey(const CsiForm& f) {
  const Parameters& p = f.p;
  if (f.final == '~' && p.count == 3 && p[0] == 27) return CodePointKey(p[2], ModifiersOf(p[1]) | f.escapeAlt);
  // The keyboard protocol sends the keypad's 5 as "CSI 57427 ~" too.
  const auto key = p.count < 1 ? std::nullopt : p[0] == kKeypadBegin ? ProtocolKeyOf(p[0]) : TildeNumberKey(p[0]);
  if (!key || p.count > 2) return std::nullopt;
  const int modifiers = f.final == '^' ? kCtrl : f.final == '$' ? kShift : f.final == '@' ? (kCtrl | kShift)
                                                                                            : ModifiersOf(p[1]);
  return Press(key->key, modifiers | key->modifiers | f.escapeAlt);
}

// "CSI c;m u": a key by its code point.
std::optional<KeyPress> CodePointForm(const CsiForm& f) {
  if (f.p.count < 1 || f.p.count > 3) return std::nullopt;
  return CodePointKey(f.p[0], ModifiersOf(f.p[1]) | f.escapeAlt);
}

std::optional<KeyPress> BackTab(const CsiForm& f) {
  if (f.p.count > 2) return std::nullopt;
  return Press(PcKey::Tab, kShift | (f.p.count == 2 ? ModifiersOf(f.p[1]) : 0) | f.escapeAlt);
}

// Forms with no parameters: rxvt's Shift with a cursor key ("CSI a".."d"),
// the Linux console's keypad 5 ("CSI G"), st's Ctrl-Delete and Ctrl-Insert
// outside keypad-transmit mode ("CSI M", "CSI L").
std::optional<KeyPress> BareKey(const CsiForm& f) {
  if (f.p.count != 0) return std::nullopt;
  switch (f.final) {
    case 'G': return Press(PcKey::KeypadCentre, f.escapeAlt);
    case 'M': return Press(PcKey::Delete, kCtrl | f.escapeAlt);
    case 'L': return Press(PcKey::Insert, kCtrl | f.escapeAlt);
    default: return Press(*LetterKey(static_cast<char>(f.final - 'a' + 'A')), kShift | f.escapeAlt);
  }
}

// st's other editing functions outside keypad-transmit mode: Insert and
// Shift-Insert as "CSI 4h" and "CSI 4l", Ctrl-End, Shift-Home, Shift-End
// and Shift-Delete as "CSI J", "CSI 2J", "CSI K", "CSI 2K".
std::optional<KeyPress> StEditingKey(const CsiForm& f) {
  const Parameters& p = f.p;
  if (f.final == 'h' || f.final == 'l') {
    if (p.count != 1 || p[0] != 4) return std::nullopt;
    return Press(PcKey::Insert, (f.final == 'l' ? kShift : 0) | f.escapeAlt);
  }
  if (p.count > 1 || (p.count == 1 && p[0] != 2)) return std::nullopt;
  const bool two = p.count == 1;
  if (f.final == 'J') return two ? Press(PcKey::Home, kShift | f.escapeAlt) : Press(PcKey::End, kCtrl | f.escapeAlt);
  return Press(two ? PcKey::Delete : PcKey::End, kShift | f.escapeAlt);
}

// "CSI X", "CSI 1;m X" and the older "CSI m X" for cursor and F1..F4 keys;
// in st, "CSI P" is Delete.
std::optional<KeyPress> LetterForm(const CsiForm& f) {
  if (f.final == 'P' && f.p.count == 0 && f.readings.csiPIsDelete) return Press(PcKey::Delete, f.escapeAlt);
  const auto key = LetterKey(f.final);
  if (!key || f.p.count > 2) return std::nullopt;
  return Press(*key, f.p.TrailingModifiers() | f.escapeAlt);
}

// A key from a CSI sequence; nullopt: not a key we know (dropped).
std::optional<KeyPress> CsiKey(std::string_view content, char final, int escapeAlt,
                               const KeyDecoder::TerminalReadings& readings) {
  const auto parsed = KeyParameters(content);
  // The keyboard protocol's release events are no key presses.
  if (!parsed || parsed->eventType == 3) return std::nullopt;
  const CsiForm form{*parsed, final, escapeAlt, readings};
  switch (final) {
    case '~': case '^': case '$': case '@': return NumberedKey(form);
    case 'u': return CodePointForm(form);
    case 'Z': return BackTab(form);
    case 'a': case 'b': case 'c': case 'd': case 'G': case 'M': case 'L': return BareKey(form);
    case 'h': case 'l': case 'J': case 'K': return StEditingKey(form);
    default: return LetterForm(form);
  }
}

// The Linux console's and PuTTY's keypad top row, as SS3 P..S: Num Lock
// (no key), /, *, -.
std::optional<KeyPress> KeypadTopRow(char final, int modifiers) {
  static constexpr std::optional<PcKey> kTopRow[] = {std::nullopt, PcKey::KeypadSlash, PcKey::KeypadStar,
                                                     PcKey::KeypadMinus};
  const auto key = kTopRow[final - 'P'];
  return key ? Press(*key, modifiers) : std::nullopt;
}

std::optional<KeyPress> Ss3Key(std::string_view content, char final, int escapeAlt, bool numLockKeyOnKeypad,
                               KeypadCodes codes) {
  const auto parsed = KeyParameters(content);
  if (!parsed || parsed->count > 2) return std::nullopt;
  // "SS3 5P" and "SS3 1;5P" from some terminals for modified F1 to F4.
  const int modifiers = parsed->TrailingModifiers() | escapeAlt;
  if (final >= 'a' && final <= 'd' && parsed->count == 0) {
    return Press(*LetterKey(static_cast<char>(final - 'a' + 'A')), kCtrl | escapeAlt);  // rxvt
  }
  if (numLockKeyOnKeypad && final >= 'P' && final <= 'S') return KeypadTopRow(final, modifiers);
  if (numLockKeyOnKeypad && final == 'l') return Press(PcKey::KeypadPlus, modifiers);
  if (const auto key = LetterKey(final)) return Press(*key, modifiers);
  if (const auto key = KeypadKey(final, codes)) return Press(*key, modifiers);
  return std::nullopt;
}

using KeypadReading = KeyDecoder::KeypadReading;

KeypadCodes KeypadCodesOf(KeypadReading reading, bool numLockOn) {
  switch (reading) {
    case KeypadReading::NumLockOnInTransmitMode: return KeypadCodes::Digits;
    case KeypadReading::NumLockOffInTransmitMode: return KeypadCodes::CursorKeys;
    case KeypadReading::ArrowsInTransmitMode: return KeypadCodes::Arrows;
    case KeypadReading::NumLockKeyOnKeypad: break;
  }
  return numLockOn ? KeypadCodes::Digits : KeypadCodes::CursorKeys;
}

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::SetTerminalName(std::string_view name) {
  auto is = [&](std::string_view family) {
    return name.substr(0, family.size()) == family &&
           (name.size() == family.size() || name[family.size()] == '-' || name[family.size()] == '+');
  };
  readings_.csiPIsDelete = is("st") || is("stterm");
  readings_.keypad = is("rxvt") || is("mlterm") || is("Eterm")   ? KeypadReading::NumLockOffInTransmitMode
                     : is("st") || is("stterm")                  ? KeypadReading::ArrowsInTransmitMode
                     : is("linux") || is("putty") || is("pterm") ? KeypadReading::NumLockKeyOnKeypad
                                                                 : KeypadReading::NumLockOnInTransmitMode;
  numLockOn_ = false;
  readings_.escapeTabIsBackTab = is("linux");
  readings_.lineFeedIsKeypadEnter = is("alacritty");
}

void KeyDecoder::Emit(std::optional<KeyPress> key) {
  if (dropArriving_) {
    dropArriving_ = false;
  } else if (key && KeyCount() < kMaxHeldKeys) {
    keys_.push_back(*key);
  }
}

void KeyDecoder::EmitAltIntroducer(char introducer) {
  // An ESC before it was the Escape key.
  if (escapePrefix_) Emit(Escape());
  Emit(AltKey(introducer));
}

void KeyDecoder::Reply(std::string reply) {
  if (replies_.size() == kMaxReplies) replies_.pop_front();
  replies_.push_back(std::move(reply));
}

namespace {
// A modified F3 is `CSI 1 ; m R`: a report of any other row is no key.
bool RowOne(std::string_view body) { return body.starts_with("1;") || body.starts_with(";"); }
}  // namespace

bool KeyDecoder::IsPositionReport(std::string_view body, char final) const {
  return (positionExpected_ || !RowOne(body)) && final == 'R' && !privateMarker_ &&
         body.find(';') != std::string_view::npos && body.find_first_not_of("0123456789;") == std::string_view::npos;
}

void KeyDecoder::EndSequence(bool csi) {
  state_ = State::Ground;
  // The content ends in its final byte.
  const std::string_view content(sequence_.data(), sequenceLength_);
  const char final = content.back();
  const std::string_view body = content.substr(0, content.size() - 1);
  if (csi && IsPositionReport(body, final)) {
    // A report of row 1 answers only the question awaited.
    if (RowOne(body)) positionExpected_ = false;
    if (escapePrefix_) Emit(Escape());
    Reply("\x1b[" + std::string(content));
    return;
  }
  const int escapeAlt = escapePrefix_ ? kAlt : 0;
  const bool numLockKeyOnKeypad = readings_.keypad == KeypadReading::NumLockKeyOnKeypad;
  if (!csi && numLockKeyOnKeypad && content == "P") numLockOn_ = !numLockOn_;
  const auto key = csi ? CsiKey(body, final, escapeAlt, readings_)
                       : Ss3Key(body, final, escapeAlt, numLockKeyOnKeypad, KeypadCodesOf(readings_.keypad, numLockOn_));
  if (!key && csi && privateMarker_) {
    // No key is ESC before a reply: that ESC was the Escape key.
    if (escapePrefix_) Emit(Escape());
    Reply("\x1b[" + std::string(content));
  }
  Emit(key);
}

void KeyDecoder::BeginSequence(State state) {
  state_ = state;
  sequenceLength_ = 0;
  intermediate_ = privateMarker_ = false;
}

void KeyDecoder::Step(uint8_t b) {
  switch (state_) {
    case State::Ground: return StepGround(b);
    case State::Utf8: return StepUtf8(b);
    case State::Escape: return StepEscape(b);
    case State::EscapeEscape: return StepEscapeEscape(b);
    case State::Csi:
    case State::Ss3:
    case State::CsiSkip:
    case State::Ss3Skip: return StepSequence(b);
    case State::LinuxFunction: return StepLinuxFunction(b);
    case State::OscStart:
    case State::DcsStart:
    case State::ApcStart: return StepStringStart(b);
    case State::String: return StepString(b);
    case State::StringEscape: return StepStringEscape(b);
  }
}

void KeyDecoder::StepGround(uint8_t b) {
  if (b == kEsc) {
    state_ = State::Escape;
    escapePrefix_ = false;
  } else if (b < 0x80) {
    Emit(b == '\n' && readings_.lineFeedIsKeypadEnter ? *CodesOf(PcKey::KeypadEnter).plain : ByteKeyPresses()[b]);
  } else if (b >= 0xC2 && b <= 0xF4) {
    utf8Length_ = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
    utf8Left_ = static_cast<uint8_t>(utf8Length_ - 1);
    utf8Value_ = b & (utf8Length_ == 2 ? 0x1F : utf8Length_ == 3 ? 0x0F : 0x07);
    state_ = State::Utf8;
  } else {
    Emit(std::nullopt);  // not a lead byte
  }
}

void KeyDecoder::StepUtf8(uint8_t b) {
  if ((b & 0xC0) != 0x80) {
    Emit(std::nullopt);  // cut short: drop what came
    state_ = State::Ground;
    Step(b);
    return;
  }
  utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
  if (--utf8Left_ > 0) return;
  state_ = State::Ground;
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  const char32_t v = utf8Value_;
  if (v < kLeast[utf8Length_] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    Emit(std::nullopt);
    return;
  }
  const auto code = UnicodeToCp437(v);
  Emit(code ? std::optional<KeyPress>(KeyPress{*code, 0}) : std::nullopt);
}

void KeyDecoder::StepEscape(uint8_t b) {
  switch (b) {
    case '[': return BeginSequence(State::Csi);
    case 'O': return BeginSequence(State::Ss3);
    case kEsc: return BeginSequence(State::EscapeEscape);
    case ']': return BeginSequence(State::OscStart);
    case 'P': return BeginSequence(State::DcsStart);
    case '_': return BeginSequence(State::ApcStart);
    default: break;
  }
  state_ = State::Ground;
  if (b == '\t' && readings_.escapeTabIsBackTab) {
    Emit(CodesOf(PcKey::Tab).shift);
  } else if (b >= 0x20 && b <= 0x7E) {
    Emit(AltKey(static_cast<char>(b)));
  } else if (const auto chord = AltWithControl(b)) {
    // Alt-Backspace, Alt-Enter, Alt-Tab: a control code that came with its
    // ESC, before the Escape key's pause was over.
    Emit(chord);
  } else {
    // ESC before a non-ASCII byte: the Escape key, then that key.
    Emit(Escape());
    Step(b);
  }
}

std::optional<KeyPress> KeyDecoder::AltWithControl(uint8_t b) const {
  if (b >= 0x20 && b != 0x7F) return std::nullopt;
  if (b == '\n' && readings_.lineFeedIsKeypadEnter) return CodesOf(PcKey::KeypadEnter).alt;
  const auto key = KeyOfScan(ByteKeyPresses()[b].scan);
  return key ? CodesOf(*key).alt : std::nullopt;
}

void KeyDecoder::StepEscapeEscape(uint8_t b) {
  // ESC before a whole sequence is Alt with that key.
  if (b == '[' || b == 'O') {
    escapePrefix_ = true;
    BeginSequence(b == '[' ? State::Csi : State::Ss3);
    return;
  }
  Emit(Escape());
  state_ = State::Escape;
  Step(b);
}

void KeyDecoder::StepSequence(uint8_t b) {
  const bool csi = state_ == State::Csi || state_ == State::CsiSkip;
  const bool skipping = state_ == State::CsiSkip || state_ == State::Ss3Skip;
  // The Linux console's F1 to F5: ESC [ [ A to E.
  if (state_ == State::Csi && sequenceLength_ == 0 && b == '[') {
    state_ = State::LinuxFunction;
    return;
  }
  // rxvt ends Shift with a key by '$', which is otherwise an intermediate.
  const bool rxvtShift = b == '$' && !intermediate_ && !privateMarker_ && (sequenceLength_ > 0 || skipping);
  if (IsFinal(b) || rxvtShift) {
    if (skipping) {
      Emit(std::nullopt);
      state_ = State::Ground;
      return;
    }
    sequence_[sequenceLength_++] = static_cast<char>(b);
    EndSequence(csi);
    return;
  }
  if (!IsIntermediate(b) && !(IsParameter(b) && !intermediate_)) {
    // A byte that fits no part ends a broken sequence before it; right
    // after ESC [ there was none: that was Alt-[.
    if (state_ == State::Csi && sequenceLength_ == 0) {
      EmitAltIntroducer('[');
    } else {
      Emit(std::nullopt);
    }
    state_ = State::Ground;
    Step(b);
    return;
  }
  KeepSequenceByte(b, csi, skipping);
}

void KeyDecoder::KeepSequenceByte(uint8_t b, bool csi, bool skipping) {
  if (IsIntermediate(b)) intermediate_ = true;
  if (sequenceLength_ == 0 && b >= '<' && b <= '?') privateMarker_ = true;
  if (skipping) return;
  // One byte is kept for the final.
  if (sequenceLength_ + 1 >= kMaxSequence) {
    state_ = csi ? State::CsiSkip : State::Ss3Skip;
    return;
  }
  sequence_[sequenceLength_++] = static_cast<char>(b);
}

void KeyDecoder::StepLinuxFunction(uint8_t b) {
  state_ = State::Ground;
  if (b >= 'A' && b <= 'E') {
    Emit(Press(FunctionKey(b - 'A' + 1), escapePrefix_ ? kAlt : 0));
    return;
  }
  Emit(std::nullopt);
  // A byte that cannot end it (ESC, a control, a non-ASCII byte) is the
  // start of what follows, not part of the sequence.
  if (b < 0x20 || b > 0x7E) Step(b);
}

void KeyDecoder::StepStringStart(uint8_t b) {
  // Replies begin so; Alt with ], P or _ followed by another key does not.
  const char introducer = state_ == State::OscStart ? ']' : state_ == State::DcsStart ? 'P' : '_';
  const bool opens = state_ == State::OscStart   ? (b >= '0' && b <= '9')
                     : state_ == State::DcsStart ? (b >= 0x20 && b <= 0x3F)
                                                 : (b > 0x20 && b <= 0x7E);
  if (opens) {
    state_ = State::String;
    stringIntroducer_ = introducer;
    string_.assign(1, static_cast<char>(b));
    stringTooLong_ = false;
    return;
  }
  state_ = State::Ground;
  Emit(AltKey(introducer));
  Step(b);
}

void KeyDecoder::EndString() {
  state_ = State::Ground;
  if (!stringTooLong_) Reply(std::string{'\x1b', stringIntroducer_} + string_);
  Emit(std::nullopt);
}

void KeyDecoder::StepString(uint8_t b) {
  if (b == 0x07) {
    EndString();
  } else if (b == kEsc) {
    state_ = State::StringEscape;
  } else if (b < 0x20) {
    // CAN and SUB cancel the string; another control ends it and is a key.
    state_ = State::Ground;
    Emit(std::nullopt);
    if (b != 0x18 && b != 0x1A) Step(b);
  } else if (string_.size() < kMaxString) {
    string_.push_back(static_cast<char>(b));
  } else {
    stringTooLong_ = true;
  }
}

void KeyDecoder::StepStringEscape(uint8_t b) {
  if (b == '\\') {
    EndString();
    return;
  }
  // The ESC begins what follows.
  Emit(std::nullopt);
  state_ = State::Escape;
  Step(b);
}

void KeyDecoder::Settle() {
  const State was = state_;
  state_ = State::Ground;
  switch (was) {
    case State::Ground: return;
    case State::Escape: Emit(Escape()); return;
    case State::EscapeEscape: Emit(CodesOf(PcKey::Escape).alt); return;  // Alt-Esc
    case State::Ss3:
    case State::Csi:
      // ESC O and ESC [ alone are Alt-O and Alt-[.
      if (sequenceLength_ == 0) {
        EmitAltIntroducer(was == State::Ss3 ? 'O' : '[');
        return;
      }
      break;
    case State::OscStart: Emit(AltKey(']')); return;
    case State::DcsStart: Emit(AltKey('P')); return;
    case State::ApcStart: Emit(AltKey('_')); return;
    default: break;
  }
  Emit(std::nullopt);  // a sequence that never ended
}

void KeyDecoder::Feed(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  last_ = now;
  const std::array<KeyPress, 128>& plain = ByteKeyPresses();
  for (const char byte : bytes) {
    const auto b = static_cast<uint8_t>(byte);
    // Text, the bulk of a paste, takes the short road.
    if (state_ == State::Ground && b >= 0x20 && b < 0x7F) {
      Emit(plain[b]);
    } else {
      Step(b);
    }
  }
}

void KeyDecoder::Tick(TimePoint now) {
  const auto deadline = Deadline();
  if (deadline && now >= *deadline) Settle();
}

std::optional<TimePoint> KeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  // What may still be a key of its own waits the short time: an Escape, ESC
  // O (Alt-O), and the introducers of strings (Alt-], Alt-P, Alt-_), which a
  // reply follows at once and a key typed by hand does not. ESC [ (Alt-[)
  // waits the long time: a slow line may pause after it.
  const bool mayBeAKey = state_ == State::Escape || state_ == State::EscapeEscape ||
                         (state_ == State::Ss3 && sequenceLength_ == 0 && !escapePrefix_) ||
                         state_ == State::OscStart || state_ == State::DcsStart || state_ == State::ApcStart;
  return last_ + (mayBeAKey ? kEscapeTimeout : kSequenceTimeout);
}

KeyPress KeyDecoder::TakeKey() {
  const KeyPress key = keys_[next_++];
  if (next_ == keys_.size()) {
    keys_.clear();
    next_ = 0;
  }
  return key;
}

void KeyDecoder::DropAll() {
  keys_.clear();
  next_ = 0;
  dropArriving_ = state_ != State::Ground;
}

std::optional<std::string> KeyDecoder::TakeReply() {
  if (replies_.empty()) return std::nullopt;
  std::string reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

}  // namespace tovix::terminal
