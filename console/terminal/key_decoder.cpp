#include "console/terminal/key_decoder.h"

#include "console/cp437.h"
#include "console/pc_keys.h"
#include "console/terminal/key_decoder_forms.h"

namespace tovix::terminal {

namespace {

using key_forms::kAlt;
using key_forms::Press;
using KeypadReading = KeyDecoder::KeypadReading;

constexpr uint8_t kEsc = 0x1B;

KeyPress Escape() { return *CodesOf(PcKey::Escape).plain; }

// Alt with a printable character: the Alt code of the key that types it.
KeyPress AltKey(char c) { return *CodesOf(*KeyOfCharacter(c)).alt; }

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::SetTerminalName(std::string_view name) {
  readings_ = key_forms::ReadingsOf(name);
  numLockOn_ = false;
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
  const auto key = csi ? key_forms::CsiKey(body, final, escapeAlt, readings_)
                       : key_forms::Ss3Key(body, final, escapeAlt, numLockKeyOnKeypad,
                                           key_forms::KeypadCodesOf(readings_.keypad, numLockOn_));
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
