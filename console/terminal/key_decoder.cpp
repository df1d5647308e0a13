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

// Numeric parameters "a;b:c;d" of a sequence: the first value of each
// parameter, and the second of the modifier parameter (the event type).
struct Parameters {
  static constexpr int kMax = 4;
  int count = 0;
  int value[kMax] = {};
  int event = 1;
  int operator[](int i) const { return i < count ? value[i] : 1; }
};
constexpr int kDefault = -1;

std::optional<Parameters> ParametersOf(std::string_view text) {
  Parameters p;
  if (text.empty()) return p;
  int value = kDefault, sub = 0;
  auto end = [&] {
    if (p.count == Parameters::kMax) return false;
    p.value[p.count++] = value == kDefault ? 1 : value;
    return true;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      const int digit = c - '0';
      if (sub == 0) {
        value = (value == kDefault ? 0 : value) * 10 + digit;
        if (value > 99999) return std::nullopt;
      } else if (sub == 1 && p.count == 1) {
        p.event = p.event * 10 + digit;
        if (p.event > 99) return std::nullopt;
      }
    } else if (c == ';') {
      if (!end()) return std::nullopt;
      value = kDefault;
      sub = 0;
    } else if (c == ':') {
      if (++sub == 1 && p.count == 1) p.event = 0;
    } else {
      return std::nullopt;  // a private marker: no key
    }
  }
  if (!end()) return std::nullopt;
  if (p.event == 0) p.event = 1;
  return p;
}

// "CSI n ~" forms: n to the key, and whether the form itself means Shift
// (rxvt and the Linux console send Shift-F3..F10 as F13..F20).
struct Tilde {
  PcKey key;
  int modifiers;
};
std::optional<Tilde> TildeKey(int n) {
  switch (n) {
    case 1: case 7: return Tilde{PcKey::Home, 0};
    case 2: return Tilde{PcKey::Insert, 0};
    case 3: return Tilde{PcKey::Delete, 0};
    case 4: case 8: return Tilde{PcKey::End, 0};
    case 5: return Tilde{PcKey::PageUp, 0};
    case 6: return Tilde{PcKey::PageDown, 0};
    case 11: case 12: case 13: case 14: case 15: return Tilde{FunctionKey(n - 10), 0};
    case 17: case 18: case 19: case 20: case 21: return Tilde{FunctionKey(n - 11), 0};
    case 23: case 24: return Tilde{FunctionKey(n - 12), 0};
    case 25: case 26: return Tilde{FunctionKey(n - 22), kShift};
    case 28: case 29: return Tilde{FunctionKey(n - 23), kShift};
    case 31: case 32: case 33: case 34: return Tilde{FunctionKey(n - 24), kShift};
    case 57427: return Tilde{PcKey::KeypadCentre, 0};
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

// The keypad in keypad-transmit mode: SS3 with these finals.
std::optional<PcKey> KeypadKey(char final) {
  if (final >= 'p' && final <= 'y') return static_cast<PcKey>(static_cast<int>(PcKey::Keypad0) + (final - 'p'));
  switch (final) {
    case 'M': return PcKey::KeypadEnter;
    case 'j': return PcKey::KeypadStar;
    case 'k': return PcKey::KeypadPlus;
    case 'l': return PcKey::Comma;  // the keypad's separator
    case 'm': return PcKey::KeypadMinus;
    case 'n': return PcKey::KeypadPoint;
    case 'o': return PcKey::KeypadSlash;
    case 'X': return PcKey::Equals;
    default: return std::nullopt;
  }
}

// The keyboard protocol's numbers for keys without a character.
std::optional<Tilde> FunctionalKey(int n) {
  if (n >= 57399 && n <= 57408) return Tilde{static_cast<PcKey>(static_cast<int>(PcKey::Keypad0) + (n - 57399)), 0};
  // F13 and up as terminfo counts them: Shift-F1.., then Ctrl-F1..
  if (n >= 57376 && n <= 57387) return Tilde{FunctionKey(n - 57375), kShift};
  if (n >= 57388 && n <= 57398) return Tilde{FunctionKey(n - 57387), kCtrl};
  static constexpr PcKey kKeypad[] = {
      PcKey::KeypadPoint, PcKey::KeypadSlash, PcKey::KeypadStar, PcKey::KeypadMinus, PcKey::KeypadPlus,
      PcKey::KeypadEnter, PcKey::Equals, PcKey::Comma, PcKey::Left, PcKey::Right, PcKey::Up, PcKey::Down,
      PcKey::PageUp, PcKey::PageDown, PcKey::Home, PcKey::End, PcKey::Insert, PcKey::Delete, PcKey::KeypadCentre};
  if (n >= 57409 && n <= 57427) return Tilde{kKeypad[n - 57409], 0};
  if (n == 57362) return Tilde{PcKey::Break, 0};  // Pause: with Ctrl, Ctrl-Break
  return std::nullopt;
}

// A key named by its code point, with modifiers ("CSI c;m u", "CSI 27;m;c~").
std::optional<KeyPress> CodePointKey(int c, int modifiers) {
  if (const auto functional = FunctionalKey(c)) return Press(functional->key, modifiers | functional->modifiers);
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

struct Readings {
  bool csiPIsDelete;
  bool ss3PfIsKeypad;
};

// A key from a CSI sequence; nullopt: not a key we know (dropped).
std::optional<KeyPress> CsiKey(std::string_view content, char final, int extra, const Readings& readings) {
  const std::string_view text = ParametersPart(content);
  if (text.size() != content.size()) return std::nullopt;
  const auto parsed = ParametersOf(text);
  if (!parsed) return std::nullopt;
  const Parameters& p = *parsed;
  // The keyboard protocol's release events are no key presses.
  if (p.event == 3) return std::nullopt;
  switch (final) {
    case '~': case '^': case '$': case '@': {
      if (final == '~' && p.count == 3 && p[0] == 27) return CodePointKey(p[2], ModifiersOf(p[1]) | extra);
      const auto tilde = p.count >= 1 ? TildeKey(p[0]) : std::nullopt;
      if (!tilde || p.count > 2) return std::nullopt;
      // rxvt marks Ctrl and Shift by the final byte instead.
      const int modifiers = final == '^' ? kCtrl : final == '$' ? kShift : final == '@' ? (kCtrl | kShift)
                                                                                        : ModifiersOf(p[1]);
      return Press(tilde->key, modifiers | tilde->modifiers | extra);
    }
    case 'u':
      if (p.count < 1 || p.count > 3) return std::nullopt;
      return CodePointKey(p[0], ModifiersOf(p[1]) | extra);
    case 'Z':
      if (p.count > 2) return std::nullopt;
      return Press(PcKey::Tab, kShift | (p.count == 2 ? ModifiersOf(p[1]) : 0) | extra);
    case 'a': case 'b': case 'c': case 'd':  // rxvt's Shift with a cursor key
      if (p.count != 0) return std::nullopt;
      return Press(*LetterKey(static_cast<char>(final - 'a' + 'A')), kShift | extra);
    case 'G':  // the Linux console's keypad 5
      if (p.count != 0) return std::nullopt;
      return Press(PcKey::KeypadCentre, extra);
    // st, outside keypad-transmit mode, sends editing functions.
    case 'M': case 'L':
      if (p.count != 0) return std::nullopt;
      return Press(final == 'M' ? PcKey::Delete : PcKey::Insert, kCtrl | extra);
    case 'h': case 'l':
      if (p.count != 1 || p[0] != 4) return std::nullopt;
      return Press(PcKey::Insert, (final == 'l' ? kShift : 0) | extra);
    case 'J': case 'K':
      if (p.count > 1 || (p.count == 1 && p[0] != 2)) return std::nullopt;
      if (final == 'J') return p.count == 0 ? Press(PcKey::End, kCtrl | extra) : Press(PcKey::Home, kShift | extra);
      return Press(p.count == 0 ? PcKey::End : PcKey::Delete, kShift | extra);
    case 'P':
      if (p.count == 0 && readings.csiPIsDelete) return Press(PcKey::Delete, extra);
      [[fallthrough]];
    default: {
      const auto key = LetterKey(final);
      if (!key || p.count > 2) return std::nullopt;
      // "CSI 1;5A", and the older "CSI 5A".
      const int modifiers = p.count == 2 ? ModifiersOf(p[1]) : p.count == 1 ? ModifiersOf(p[0]) : 0;
      return Press(*key, modifiers | extra);
    }
  }
}

std::optional<KeyPress> Ss3Key(std::string_view content, char final, int extra, const Readings& readings) {
  const std::string_view text = ParametersPart(content);
  if (text.size() != content.size()) return std::nullopt;
  const auto parsed = ParametersOf(text);
  if (!parsed || parsed->count > 2) return std::nullopt;
  const Parameters& p = *parsed;
  // "SS3 5P" and "SS3 1;5P" from some terminals for modified F1 to F4.
  const int modifiers = (p.count == 2 ? ModifiersOf(p[1]) : p.count == 1 ? ModifiersOf(p[0]) : 0) | extra;
  if (final >= 'a' && final <= 'd' && p.count == 0) {
    return Press(*LetterKey(static_cast<char>(final - 'a' + 'A')), kCtrl | extra);  // rxvt
  }
  if (readings.ss3PfIsKeypad && final >= 'P' && final <= 'S') {
    static constexpr std::optional<PcKey> kTopRow[] = {std::nullopt, PcKey::KeypadSlash, PcKey::KeypadStar,
                                                       PcKey::KeypadMinus};
    const auto key = kTopRow[final - 'P'];  // Num Lock gives no key
    return key ? Press(*key, modifiers) : std::nullopt;
  }
  if (readings.ss3PfIsKeypad && final == 'l') return Press(PcKey::KeypadPlus, modifiers);
  if (const auto key = LetterKey(final)) return Press(*key, modifiers);
  if (const auto key = KeypadKey(final)) return Press(*key, modifiers);
  return std::nullopt;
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
  csiPIsDelete_ = is("st") || is("stterm");
  ss3PfIsKeypad_ = is("linux") || is("putty");
  escapeTabIsBackTab_ = is("linux");
  lineFeedIsEnter_ = is("alacritty");
}

void KeyDecoder::Emit(std::optional<KeyPress> key) {
  if (dropArriving_) {
    dropArriving_ = false;
  } else if (key && KeyCount() < kMaxHeldKeys) {
    keys_.push_back(*key);
  }
}

void KeyDecoder::Reply(std::string reply) {
  if (replies_.size() == kMaxReplies) replies_.pop_front();
  replies_.push_back(std::move(reply));
}

void KeyDecoder::EndSequence(bool csi) {
  const std::string_view content(sequence_.data(), sequenceLength_);
  const Readings readings{csiPIsDelete_, ss3PfIsKeypad_};
  const int extra = alt_ ? kAlt : 0;
  const char final = content.empty() ? 0 : content.back();
  const std::string_view body = content.substr(0, content.size() - 1);
  // A modified F3 is `CSI 1 ; m R`: a report of any other row is no key.
  const bool rowOne = body.starts_with("1;") || body.starts_with(";");
  if (csi && (positionExpected_ || !rowOne) && final == 'R' && !private_ && body.find(';') != std::string_view::npos &&
      body.find_first_not_of("0123456789;") == std::string_view::npos) {
    if (rowOne) positionExpected_ = false;
    if (alt_) Emit(Escape());
    Reply("\x1b[" + std::string(content));
    state_ = State::Ground;
    return;
  }
  const auto key = csi ? CsiKey(body, final, extra, readings) : Ss3Key(body, final, extra, readings);
  if (!key && csi && private_) {
    // No key is ESC before a reply: that ESC was the Escape key.
    if (alt_) Emit(Escape());
    Reply("\x1b[" + std::string(content));
  }
  Emit(key);
  state_ = State::Ground;
}

void KeyDecoder::Step(uint8_t b) {
  switch (state_) {
    case State::Ground:
      if (b == kEsc) {
        state_ = State::Escape;
        alt_ = false;
      } else if (b < 0x80) {
        Emit(b == '\n' && lineFeedIsEnter_ ? *CodesOf(PcKey::KeypadEnter).plain : ByteKeyPresses()[b]);
      } else if (b >= 0xC2 && b <= 0xF4) {
        utf8Length_ = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
        utf8Left_ = static_cast<uint8_t>(utf8Length_ - 1);
        utf8Value_ = b & (utf8Length_ == 2 ? 0x1F : utf8Length_ == 3 ? 0x0F : 0x07);
        state_ = State::Utf8;
      } else {
        Emit(std::nullopt);  // not a lead byte
      }
      return;

    case State::Utf8: {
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
      return;
    }

    case State::Escape:
      sequenceLength_ = 0;
      intermediate_ = private_ = false;
      switch (b) {
        case '[': state_ = State::Csi; return;
        case 'O': state_ = State::Ss3; return;
        case kEsc: state_ = State::EscapeEscape; return;
        case ']': state_ = State::OscStart; return;
        case 'P': state_ = State::DcsStart; return;
        case '_': state_ = State::ApcStart; return;
        default: break;
      }
      state_ = State::Ground;
      if (b == '\t' && escapeTabIsBackTab_) {
        Emit(CodesOf(PcKey::Tab).shift);
      } else if (b >= 0x20 && b <= 0x7E) {
        Emit(AltKey(static_cast<char>(b)));
      } else {
        // ESC before a control or a non-ASCII byte: the Escape key, then that key.
        Emit(Escape());
        Step(b);
      }
      return;

    case State::EscapeEscape:
      // ESC before a whole sequence is Alt with that key.
      if (b == '[' || b == 'O') {
        alt_ = true;
        sequenceLength_ = 0;
        intermediate_ = private_ = false;
        state_ = b == '[' ? State::Csi : State::Ss3;
        return;
      }
      Emit(Escape());
      state_ = State::Escape;
      Step(b);
      return;

    case State::Csi:
    case State::Ss3:
    case State::CsiSkip:
    case State::Ss3Skip: {
      const bool csi = state_ == State::Csi || state_ == State::CsiSkip;
      const bool skipping = state_ == State::CsiSkip || state_ == State::Ss3Skip;
      // The Linux console's F1 to F5: ESC [ [ A to E.
      if (state_ == State::Csi && sequenceLength_ == 0 && b == '[') {
        state_ = State::LinuxFunction;
        return;
      }
      // rxvt ends Shift with a key by '$', which is otherwise an intermediate.
      const bool rxvtShift = b == '$' && !intermediate_ && !private_ && (sequenceLength_ > 0 || skipping);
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
        // A byte that fits no part ends a broken sequence before it.
        Emit(std::nullopt);
        state_ = State::Ground;
        Step(b);
        return;
      }
      if (IsIntermediate(b)) intermediate_ = true;
      if (sequenceLength_ == 0 && b >= '<' && b <= '?') private_ = true;
      if (skipping) return;
      // One byte is kept for the final.
      if (sequenceLength_ + 1 >= kMaxSequence) {
        state_ = csi ? State::CsiSkip : State::Ss3Skip;
        return;
      }
      sequence_[sequenceLength_++] = static_cast<char>(b);
      return;
    }

    case State::LinuxFunction:
      state_ = State::Ground;
      if (b >= 'A' && b <= 'E') {
        Emit(Press(FunctionKey(b - 'A' + 1), alt_ ? kAlt : 0));
      } else if (b >= 0x20 && b <= 0x7E) {
        Emit(std::nullopt);
      } else {
        // A byte that cannot end it (ESC, a control, a non-ASCII byte) is the
        // start of what follows, not part of the sequence.
        Emit(std::nullopt);
        Step(b);
      }
      return;

    case State::OscStart:
    case State::DcsStart:
    case State::ApcStart: {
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
      return;
    }

    case State::String:
      if (b == 0x07) {
        state_ = State::Ground;
        if (!stringTooLong_) Reply(std::string{'\x1b', stringIntroducer_} + string_);
        Emit(std::nullopt);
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
      return;

    case State::StringEscape:
      if (b == '\\') {
        state_ = State::Ground;
        if (!stringTooLong_) Reply(std::string{'\x1b', stringIntroducer_} + string_);
        Emit(std::nullopt);
        return;
      }
      // The ESC begins what follows.
      Emit(std::nullopt);
      state_ = State::Escape;
      Step(b);
      return;
  }
}

void KeyDecoder::Settle() {
  const State was = state_;
  state_ = State::Ground;
  switch (was) {
    case State::Ground: return;
    case State::Escape: Emit(Escape()); return;
    case State::EscapeEscape:
      Emit(Escape());
      Emit(Escape());
      return;
    case State::Ss3:
      if (sequenceLength_ == 0) {
        // ESC O alone is Alt-O.
        if (alt_) Emit(Escape());
        Emit(AltKey('O'));
        return;
      }
      break;
    case State::Csi:
      if (sequenceLength_ == 0 && alt_) Emit(Escape());
      break;
    case State::OscStart: Emit(AltKey(']')); return;
    case State::DcsStart: Emit(AltKey('P')); return;
    case State::ApcStart: Emit(AltKey('_')); return;
    default: break;
  }
  Emit(std::nullopt);  // a sequence that never ended
}

void KeyDecoder::Feed(std::string_view bytes, Instant now) {
  if (bytes.empty()) return;
  last_ = now;
  const std::array<KeyPress, 128>& plain = ByteKeyPresses();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    // Text, the bulk of a paste, takes the short road.
    if (state_ == State::Ground && b >= 0x20 && b < 0x7F) {
      Emit(plain[b]);
    } else {
      Step(b);
    }
  }
}

void KeyDecoder::Tick(Instant now) {
  const auto deadline = Deadline();
  if (deadline && now >= *deadline) Settle();
}

std::optional<Instant> KeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  // Only an Escape that might still be a key of its own waits the short time.
  const bool escapeAlone = state_ == State::Escape || state_ == State::EscapeEscape ||
                           (state_ == State::Ss3 && sequenceLength_ == 0 && !alt_);
  return last_ + (escapeAlone ? kEscapeTimeout : kSequenceTimeout);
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
