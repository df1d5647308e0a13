#include "console/terminal/key_decoder.h"

#include <array>
#include <cstdint>
#include <vector>

#include "console/cp437.h"

namespace tovix::terminal {

namespace {

constexpr char kEsc = 0x1B;

// Scan code of the PC key that types a printable ASCII character.
uint8_t ScanOfChar(char c) {
  static constexpr const char* kPlain[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; kPlain[r][i] != 0; ++i) {
      if (kPlain[r][i] == c || kShifted[r][i] == c) return static_cast<uint8_t>(kFirst[r] + i);
    }
  }
  return 0;
}

// The key of one byte below 128 other than ESC.
KeyPress SingleByteKey(uint8_t b) {
  switch (b) {
    case 0: return {0, 0x03};  // Ctrl-@ (Ctrl-2)
    case 8:
    case 127: return {8, 0x0E};  // Backspace, whichever the terminal sends
    case 9: return {9, 0x0F};
    case 13: return {13, 0x1C};
    case 28: return {28, 0x2B};  // Ctrl-backslash
    case 29: return {29, 0x1B};  // Ctrl-]
    case 30: return {30, 0x07};  // Ctrl-^ (Ctrl-6)
    case 31: return {31, 0x0C};  // Ctrl-_ (Ctrl-minus)
    default: break;
  }
  if (b >= 1 && b <= 26) return {b, ScanOfChar(static_cast<char>('a' + b - 1))};  // Ctrl with a letter
  return {b, ScanOfChar(static_cast<char>(b))};
}

// Keys without a character, with their scan codes alone, with Shift, with
// Ctrl and with Alt. (The PC gives Shift with these keys no code of its own.)
struct Named {
  uint8_t plain, shift, ctrl, alt;
};
enum Key : uint8_t { Up, Down, Right, Left, Home, End, PageUp, PageDown, Insert, Delete, F1 };
constexpr Named kNamed[] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71},  // F1 to F10
    {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},  // F11, F12
};
constexpr int kNoKey = -1;

// Modifier bits as terminals send them in "CSI 1;m X": m - 1.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

KeyPress MakeNamed(int key, int modifiers) {
  const Named& n = kNamed[key];
  // The BIOS looks at Alt first, then Ctrl, then Shift.
  if (modifiers & (kAlt | kMeta)) return {0, n.alt};
  if (modifiers & kCtrl) return {0, n.ctrl};
  if (modifiers & kShift) return {0, n.shift};
  return {0, n.plain};
}

// Alt with a printable character: the PC gives the key's scan code without a
// character, the digit row its own codes (Alt-1 78h ... Alt-= 83h).
std::optional<KeyPress> AltKey(char c) {
  const uint8_t scan = ScanOfChar(c);
  if (scan == 0x39) return KeyPress{0x20, 0x39};  // Alt-Space types a blank
  if (scan >= 0x02 && scan <= 0x0D) return KeyPress{0, static_cast<uint8_t>(scan + 0x76)};
  if (scan == 0) return std::nullopt;
  return KeyPress{0, scan};
}

// "CSI n ~" forms: n to the key.
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return Home;
    case 2: return Insert;
    case 3: return Delete;
    case 4: case 8: return End;
    case 5: return PageUp;
    case 6: return PageDown;
    case 11: case 12: case 13: case 14: case 15: return F1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return F1 + 5 + (n - 17);
    case 23: case 24: return F1 + 10 + (n - 23);
    default: return kNoKey;
  }
}

// Final bytes of "CSI X", "CSI 1;m X" and "SS3 X" for keys without a character.
int LetterKey(char final) {
  switch (final) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'P': case 'Q': case 'R': case 'S': return F1 + (final - 'P');
    default: return kNoKey;
  }
}

// The keypad in application mode sends SS3 with these finals.
std::optional<KeyPress> KeypadKey(char final) {
  if (final == 'M') return KeyPress{13, 0x1C};
  static constexpr std::string_view kFinals = "jklmnopqrstuvwxyX";
  static constexpr std::string_view kChars = "*+,-./0123456789=";
  const auto at = kFinals.find(final);
  if (at == std::string_view::npos) return std::nullopt;
  return SingleByteKey(static_cast<uint8_t>(kChars[at]));
}

// What one step of decoding did: bytes consumed and the key they gave (none
// for a dropped sequence).
struct Step {
  std::size_t consumed;
  std::optional<KeyPress> key;
};

struct Sequence {
  std::string_view params;
  std::string_view intermediates;
  char final;
};

// Reads a control sequence's parameter and intermediate bytes and its final
// byte, from `start`. nullopt: more bytes are needed. A byte that fits no
// part ends a broken sequence before it (final 0).
std::optional<std::pair<std::size_t, Sequence>> ScanSequence(std::string_view buf, std::size_t start) {
  std::size_t i = start;
  while (i < buf.size() && buf[i] >= 0x30 && buf[i] <= 0x3F) ++i;
  const std::size_t paramsEnd = i;
  // rxvt ends Shift with a key by '$', which is otherwise an intermediate.
  if (i < buf.size() && buf[i] == '$' && i > start) {
    return std::pair{i + 1, Sequence{buf.substr(start, i - start), {}, '$'}};
  }
  while (i < buf.size() && buf[i] >= 0x20 && buf[i] <= 0x2F) ++i;
  if (i == buf.size()) return std::nullopt;
  Sequence s{buf.substr(start, paramsEnd - start), buf.substr(paramsEnd, i - paramsEnd), 0};
  const char c = buf[i];
  if (c < 0x40 || c > 0x7E) return std::pair{i, s};
  s.final = c;
  return std::pair{i + 1, s};
}

// Numeric parameters "a;b;c"; nullopt for private or sub-parameter forms.
std::optional<std::vector<int>> Numbers(std::string_view params) {
  std::vector<int> numbers;
  if (params.empty()) return numbers;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
      any = true;
    } else if (c == ';') {
      numbers.push_back(any ? value : 1);
      value = 0;
      any = false;
    } else {
      return std::nullopt;
    }
  }
  numbers.push_back(any ? value : 1);
  return numbers;
}

int ModifiersOf(int parameter) { return parameter > 1 ? (parameter - 1) & 0x0F : 0; }

// A key from a CSI sequence; nullopt: not a key we know (dropped).
std::optional<KeyPress> CsiKey(const Sequence& s, int extra) {
  if (!s.intermediates.empty()) return std::nullopt;
  const auto numbers = Numbers(s.params);
  if (!numbers) return std::nullopt;
  const std::vector<int>& p = *numbers;
  auto param = [&](std::size_t i, int otherwise) { return i < p.size() ? p[i] : otherwise; };
  switch (s.final) {
    case '~': case '^': case '$': case '@': {
      const int key = TildeKey(param(0, 0));
      if (key == kNoKey || p.size() > 2) return std::nullopt;
      // rxvt marks Ctrl and Shift by the final byte instead.
      int modifiers = s.final == '^' ? kCtrl : s.final == '$' ? kShift : s.final == '@' ? (kCtrl | kShift)
                                                                                       : ModifiersOf(param(1, 1));
      return MakeNamed(key, modifiers | extra);
    }
    case 'Z':
      return KeyPress{0, 0x0F};  // Shift-Tab
    case 'a': case 'b': case 'c': case 'd':
      if (!p.empty()) return std::nullopt;
      return MakeNamed(LetterKey(static_cast<char>(s.final - 'a' + 'A')), kShift | extra);  // rxvt
    default: {
      const int key = LetterKey(s.final);
      if (key == kNoKey || p.size() > 2) return std::nullopt;
      // "CSI 1;5A", and the older "CSI 5A".
      const int modifiers = p.size() == 2 ? ModifiersOf(p[1]) : ModifiersOf(param(0, 1));
      return MakeNamed(key, modifiers | extra);
    }
  }
}

std::optional<KeyPress> Ss3Key(const Sequence& s, int extra) {
  if (!s.intermediates.empty()) return std::nullopt;
  const auto numbers = Numbers(s.params);
  if (!numbers || numbers->size() > 2) return std::nullopt;
  const std::vector<int>& p = *numbers;
  if (s.final >= 'a' && s.final <= 'd' && p.empty()) {
    return MakeNamed(LetterKey(static_cast<char>(s.final - 'a' + 'A')), kCtrl | extra);  // rxvt
  }
  const int key = LetterKey(s.final);
  if (key != kNoKey) {
    // "SS3 5P" and "SS3 1;5P" from some terminals for modified F1 to F4.
    const int modifiers = p.size() == 2 ? ModifiersOf(p[1]) : p.empty() ? 0 : ModifiersOf(p[0]);
    return MakeNamed(key, modifiers | extra);
  }
  if (p.empty() && extra == 0) return KeypadKey(s.final);
  return std::nullopt;
}

// A sequence after its introducer (ESC [ or ESC O) at `start`.
std::optional<Step> DecodeSequence(std::string_view buf, std::size_t start, bool csi, int extra, bool timedOut) {
  if (csi && start < buf.size() && buf[start] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (start + 1 >= buf.size()) return timedOut ? std::optional<Step>(Step{buf.size(), {}}) : std::nullopt;
    const char f = buf[start + 1];
    if (f >= 'A' && f <= 'E') return Step{start + 2, MakeNamed(F1 + (f - 'A'), extra)};
    // A byte that cannot end it (ESC, a control, a non-ASCII byte) is the
    // start of what follows, not part of the sequence.
    if (f < 0x20 || f > 0x7E) return Step{start + 1, {}};
    return Step{start + 2, {}};
  }
  const auto scanned = ScanSequence(buf, start);
  if (!scanned) return timedOut ? std::optional<Step>(Step{buf.size(), {}}) : std::nullopt;
  const auto& [end, s] = *scanned;
  if (s.final == 0) return Step{end, {}};  // broken: drop up to the byte that broke it
  return Step{end, csi ? CsiKey(s, extra) : Ss3Key(s, extra)};
}

std::optional<Step> DecodeEscape(std::string_view buf, bool timedOut) {
  const KeyPress escape{27, 0x01};
  if (buf.size() == 1) return timedOut ? std::optional<Step>(Step{1, escape}) : std::nullopt;
  const char c = buf[1];
  if (c == '[') return DecodeSequence(buf, 2, true, 0, timedOut);
  if (c == 'O') {
    // ESC O alone is Alt-O; with more it is SS3.
    if (buf.size() == 2) return timedOut ? std::optional<Step>(Step{2, AltKey('O')}) : std::nullopt;
    return DecodeSequence(buf, 2, false, 0, timedOut);
  }
  if (c == kEsc) {
    // ESC before a whole sequence is Alt with that key.
    if (buf.size() == 2) return timedOut ? std::optional<Step>(Step{1, escape}) : std::nullopt;
    if (buf[2] == '[' || buf[2] == 'O') {
      if (buf.size() == 3) return timedOut ? std::optional<Step>(Step{1, escape}) : std::nullopt;
      return DecodeSequence(buf, 3, buf[2] == '[', kAlt, timedOut);
    }
    return Step{1, escape};
  }
  if (c >= 0x20 && c <= 0x7E) return Step{2, AltKey(c)};
  // ESC before a control or a non-ASCII byte: the Escape key, then that key.
  return Step{1, escape};
}

std::optional<Step> DecodeUtf8(std::string_view buf, bool timedOut) {
  const auto lead = static_cast<uint8_t>(buf[0]);
  std::size_t length;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return Step{1, {}};  // not a lead byte
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= buf.size()) return timedOut ? std::optional<Step>(Step{buf.size(), {}}) : std::nullopt;
    const auto b = static_cast<uint8_t>(buf[i]);
    if ((b & 0xC0) != 0x80) return Step{i, {}};  // cut short: drop what came
    value = (value << 6) | (b & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return Step{length, {}};
  const auto code = UnicodeToCp437(value);
  if (!code) return Step{length, {}};
  return Step{length, KeyPress{*code, 0}};
}

std::optional<Step> DecodeOne(std::string_view buf, bool timedOut) {
  const auto b = static_cast<uint8_t>(buf[0]);
  if (b == static_cast<uint8_t>(kEsc)) return DecodeEscape(buf, timedOut);
  if (b < 0x80) return Step{1, SingleByteKey(b)};
  return DecodeUtf8(buf, timedOut);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Instant now) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_ = now;
  Decode(false);
}

void KeyDecoder::Tick(Instant now) {
  const auto deadline = Deadline();
  if (deadline && now >= *deadline) Decode(true);
}

std::optional<Instant> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  // Only an Escape that might still be a key of its own waits the short time.
  const bool escapeAlone = pending_ == "\x1b" || pending_ == "\x1bO" || pending_ == "\x1b\x1b";
  return last_ + (escapeAlone ? kEscapeTimeout : kSequenceTimeout);
}

void KeyDecoder::Decode(bool timedOut) {
  while (!pending_.empty()) {
    const auto step = DecodeOne(pending_, timedOut);
    if (!step) break;
    if (step->key) {
      if (dropArriving_) {
        dropArriving_ = false;
      } else {
        keys_.push_back(*step->key);
      }
    } else {
      dropArriving_ = false;
    }
    pending_.erase(0, step->consumed);
  }
}

KeyPress KeyDecoder::TakeKey() {
  const KeyPress key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::DropAll() {
  keys_.clear();
  dropArriving_ = !pending_.empty();
}

}  // namespace tovix::terminal
