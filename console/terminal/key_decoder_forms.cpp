#include "console/cp437.h"
#include "console/terminal/key_decoder_forms.h"

namespace tovix::terminal::key_forms {

int ModifiersOf(int parameter) { return parameter > 1 ? (parameter - 1) & 0x0F : 0; }

std::optional<KeyPress> Press(PcKey key, int modifiers) {
  return PcKeyPress(key, (modifiers & kShift) != 0, (modifiers & kCtrl) != 0, (modifiers & (kAlt | kMeta)) != 0);
}

namespace {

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

// The Linux console's and PuTTY's keypad top row, as SS3 P..S: Num Lock
// (no key), /, *, -.
std::optional<KeyPress> KeypadTopRow(char final, int modifiers) {
  static constexpr std::optional<PcKey> kTopRow[] = {std::nullopt, PcKey::KeypadSlash, PcKey::KeypadStar,
                                                     PcKey::KeypadMinus};
  const auto key = kTopRow[final - 'P'];
  return key ? Press(*key, modifiers) : std::nullopt;
}

}  // namespace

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

}  // namespace tovix::terminal::key_forms
