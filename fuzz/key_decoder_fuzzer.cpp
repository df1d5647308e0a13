// Any byte stream from the terminal, cut into reads at any points and with
// any pauses between them, through the key decoder. What must hold whatever
// the terminal sends:
// - every key is a pair a PC keyboard gives (see WellFormed);
// - how the bytes are cut into reads changes nothing while the pauses stay
//   below the Escape timeout: the same keys as for the bytes in one read;
// - a longer pause splits the stream only where the decoder settled what
//   was pending: the keys are those of each part read on its own;
// - something pending always has a deadline, and the deadline settles it;
// - without an Escape in the stream, every ASCII byte and every whole UTF-8
//   character is a key of its own: nothing is lost and nothing invented;
// - once what is pending has timed out, the next byte is a key of its own;
// - whatever came before, a whole sequence that follows is its key: an ESC
//   is never swallowed by a broken sequence before it;
// - dropping the keys drops those decoded and at most the one arriving.
// - every reply kept is whole and bounded, and reading it as an answer
//   takes whatever it says.
//
// The input: byte 0 is the number n of read descriptors that follow (bytes
// 1 to n); each gives a read's length (1 to 16: the low four bits plus one)
// and the pause before it (high four bits, an index into kPauses). Byte n+1
// picks the read after which the keys are dropped once (low five bits) and the
// terminal (high three). The rest is the byte stream; what the descriptors
// leave of it comes as one last read.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/cp437.h"
#include "console/pc_keys.h"
#include "console/terminal/clock.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/terminal_query.h"

namespace {

using tovix::KeyPress;
using tovix::terminal::KeyDecoder;
using tovix::terminal::kEscapeTimeout;
using tovix::terminal::kSequenceTimeout;
using tovix::terminal::Span;
using tovix::terminal::TimePoint;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

constexpr uint8_t kEsc = 0x1B;

// Pauses around both timeouts, and far beyond them.
const Span kPauses[16] = {
    nanoseconds(0),
    nanoseconds(1000),
    milliseconds(1),
    milliseconds(5),
    kEscapeTimeout - nanoseconds(1),
    kEscapeTimeout,
    kEscapeTimeout + nanoseconds(1),
    milliseconds(20),
    milliseconds(50),
    kSequenceTimeout - nanoseconds(1),
    kSequenceTimeout,
    kSequenceTimeout + nanoseconds(1),
    milliseconds(150),
    milliseconds(1000),
    std::chrono::hours(1),
    std::chrono::hours(24 * 365),
};

struct Read {
  std::string_view bytes;
  Span pause;
};

// Every pair a PC keyboard gives: the PC key table's, in every form.
bool PcGives(const KeyPress& k) {
  static const std::vector<bool> gives = [] {
    std::vector<bool> pairs(1 << 16);
    for (int key = 0; key < static_cast<int>(tovix::PcKey::Count); ++key) {
      const auto& codes = tovix::CodesOf(static_cast<tovix::PcKey>(key));
      for (const auto& pair : {codes.plain, codes.shift, codes.ctrl, codes.alt}) {
        if (pair) pairs[pair->character << 8 | pair->scan] = true;
      }
    }
    return pairs;
  }();
  return gives[k.character << 8 | k.scan];
}

// A pair as a PC keyboard gives it: one of the keyboard's own pairs, or a
// character beyond ASCII typed without a key of its own (scan code 0).
void CheckWellFormed(const KeyPress& k) {
  if (k.character >= 0x80 && k.scan == 0) return;
  Check(PcGives(k), "a pair that no PC key gives");
}

std::vector<KeyPress> TakeAll(KeyDecoder& d) {
  std::vector<KeyPress> keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

void CheckPending(const KeyDecoder& d, TimePoint now) {
  const auto deadline = d.Deadline();
  Check(d.Arriving() == deadline.has_value(), "something pending without a deadline, or a deadline for nothing");
  if (deadline) Check(*deadline > now, "deadline already over when the bytes came");
}

// Lets the time run to `now` as the platform does: it wakes at each
// deadline on the way. Returns whether a deadline settled something.
bool RunClockTo(KeyDecoder& d, TimePoint now) {
  bool settled = false;
  while (const auto deadline = d.Deadline()) {
    if (*deadline > now) break;
    d.Tick(*deadline);
    Check(!d.Arriving(), "the deadline settled nothing");
    settled = true;
  }
  return settled;
}

// The bytes in one read, then all the time in the world.
// The terminals whose forms differ ($TERM as the platform passes it on).
constexpr const char* kTerminals[] = {"xterm-256color", "st-256color", "linux",  "alacritty",
                                      "rxvt-unicode-256color", "putty", "mlterm", "tmux-256color"};

KeyDecoder DecoderFor(const char* terminal) {
  KeyDecoder d;
  d.SetTerminalName(terminal);
  return d;
}

// The replies kept, read as the platform reads them.
void TakeReplies(KeyDecoder& d) {
  tovix::terminal::TerminalAnswers answers;
  std::size_t count = 0;
  while (const auto reply = d.TakeReply()) {
    Check(++count <= tovix::terminal::kMaxReplies, "more replies kept than the bound");
    Check(reply->size() >= 3 && (*reply)[0] == '\x1b', "a reply that is not whole");
    Check(reply->size() <= 2 + std::max(tovix::terminal::kMaxSequence, tovix::terminal::kMaxString),
          "a reply beyond the bound");
    answers.Take(*reply);
  }
}

std::vector<KeyPress> Unsplit(std::string_view bytes, const char* terminal) {
  KeyDecoder d = DecoderFor(terminal);
  d.Feed(bytes, TimePoint{});
  CheckPending(d, TimePoint{});
  RunClockTo(d, TimePoint{} + std::chrono::hours(24 * 365 * 10));
  Check(!d.Arriving() && !d.Deadline(), "bytes left pending for good");
  TakeReplies(d);
  return TakeAll(d);
}

bool Same(const std::vector<KeyPress>& a, std::size_t from, const std::vector<KeyPress>& b) {
  if (a.size() < from || a.size() - from != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!(a[from + i] == b[i])) return false;
  }
  return true;
}

// The characters of a stream without an Escape, by strict UTF-8 decoding:
// every ASCII byte is a key of its own (DEL is Backspace), a well-formed
// UTF-8 character gives its code page 437 code where it has one, and every
// byte of an ill-formed sequence is dropped, never what follows it.
std::vector<uint8_t> CharactersWithoutEscape(std::string_view bytes, uint8_t lineFeed) {
  std::vector<uint8_t> chars;
  std::size_t i = 0;
  auto at = [&](std::size_t j) { return j < bytes.size() ? static_cast<uint8_t>(bytes[j]) : 0; };
  auto in = [](uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; };
  while (i < bytes.size()) {
    const uint8_t b = at(i);
    if (b < 0x80) {
      chars.push_back(b == 0x7F ? 8 : b == '\n' ? lineFeed : b);
      ++i;
      continue;
    }
    // The well-formed byte sequences of the Unicode standard.
    std::size_t length = 0;
    if (in(b, 0xC2, 0xDF)) {
      length = in(at(i + 1), 0x80, 0xBF) ? 2 : 0;
    } else if (b >= 0xE0 && b <= 0xEF) {
      const uint8_t low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
      length = in(at(i + 1), low, high) && in(at(i + 2), 0x80, 0xBF) ? 3 : 0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      const uint8_t low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
      length = in(at(i + 1), low, high) && in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) {
      ++i;  // ill-formed: this byte goes
      continue;
    }
    char32_t value = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t j = 1; j < length; ++j) value = (value << 6) | (at(i + j) & 0x3F);
    if (const auto code = tovix::UnicodeToCp437(value)) chars.push_back(*code);
    i += length;
  }
  return chars;
}

void CheckWithoutEscape(std::string_view bytes, const std::vector<KeyPress>& keys, uint8_t lineFeed) {
  const std::vector<uint8_t> chars = CharactersWithoutEscape(bytes, lineFeed);
  Check(keys.size() >= chars.size(), "character lost");
  Check(keys.size() <= chars.size(), "key invented");
  for (std::size_t i = 0; i < chars.size(); ++i) Check(keys[i].character == chars[i], "wrong character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t pos = 0;
  const std::size_t described = data[pos++];
  const std::size_t descriptorsEnd = std::min(size, pos + described);
  const std::size_t descriptorsStart = pos;
  pos = descriptorsEnd;
  // Its low five bits pick the read to drop after, the high three the terminal.
  const std::size_t pick = pos < size ? data[pos++] : 0;
  const std::size_t dropPick = pick & 0x1F;
  const char* terminal = kTerminals[pick >> 5];
  const uint8_t lineFeed = std::string_view(terminal) == "alacritty" ? 13 : 10;
  const std::string_view stream(reinterpret_cast<const char*>(data) + pos, size - pos);

  std::vector<Read> reads;
  std::size_t at = 0;
  for (std::size_t i = descriptorsStart; i < descriptorsEnd && at < stream.size(); ++i) {
    const std::size_t length = std::min<std::size_t>((data[i] & 0x0F) + 1u, stream.size() - at);
    reads.push_back({stream.substr(at, length), kPauses[data[i] >> 4]});
    at += length;
  }
  if (at < stream.size() || reads.empty()) reads.push_back({stream.substr(at), Span::zero()});

  // In one read.
  const std::vector<KeyPress> whole = Unsplit(stream, terminal);
  for (const KeyPress& k : whole) CheckWellFormed(k);
  Check(whole.size() <= stream.size(), "more keys than bytes");
  if (stream.find(static_cast<char>(kEsc)) == std::string_view::npos) CheckWithoutEscape(stream, whole, lineFeed);

  // Cursor up after the stream: Up, or Alt-Up when the stream ended in an
  // ESC that now prefixes it.
  {
    std::string withUp(stream);
    withUp += "\x1b[A";
    const std::vector<KeyPress> keys = Unsplit(withUp, terminal);
    Check(!keys.empty() && (keys.back() == KeyPress{0, 0x48} || keys.back() == KeyPress{0, 0x98}),
          "a whole sequence after the stream was not its key");
  }

  // A letter after the stream and a long pause is that letter alone.
  {
    KeyDecoder d = DecoderFor(terminal);
    d.Feed(stream, TimePoint{});
    RunClockTo(d, TimePoint{} + std::chrono::hours(1));
    TakeAll(d);
    d.Feed("x", TimePoint{} + std::chrono::hours(1));
    const std::vector<KeyPress> keys = TakeAll(d);
    Check(keys.size() == 1 && keys[0] == KeyPress{'x', 0x2D}, "a letter after a pause was not a key of its own");
  }

  // The same reads with short pauses, below the Escape timeout: nothing
  // times out, so the keys are the same. Dropping after one of the reads
  // loses the keys decoded by then and at most the one then arriving.
  {
    const std::size_t dropAfter = dropPick % (reads.size() + 1);
    KeyDecoder d = DecoderFor(terminal), dropped = DecoderFor(terminal);
    TimePoint now{};
    std::size_t before = 0;
    bool arrivingAtDrop = false;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      now += reads[i].pause % kEscapeTimeout;
      Check(!RunClockTo(d, now), "a deadline passed within the Escape timeout");
      RunClockTo(dropped, now);
      d.Feed(reads[i].bytes, now);
      dropped.Feed(reads[i].bytes, now);
      CheckPending(d, now);
      if (i + 1 == dropAfter) {
        before = d.KeyCount();
        arrivingAtDrop = dropped.Arriving();
        dropped.DropAll();
        Check(!dropped.HasKey(), "keys left after dropping");
      }
    }
    RunClockTo(d, now + std::chrono::hours(1));
    RunClockTo(dropped, now + std::chrono::hours(1));
    const std::vector<KeyPress> split = TakeAll(d);
    Check(Same(split, 0, whole), "split reads give other keys than one read");
    if (dropAfter > 0) {
      const std::vector<KeyPress> rest = TakeAll(dropped);
      Check(Same(split, before, rest) || (arrivingAtDrop && Same(split, before + 1, rest)),
            "dropping lost more than the keys decoded and the one arriving, or invented one");
    }
  }

  // The same reads with their own pauses, some beyond the timeouts: where a
  // deadline passed, the decoder settled what was pending, and the stream
  // decodes as its parts between those points, each in one read and long
  // apart (the keyboard's own state, its Num Lock, goes on from part to part).
  {
    KeyDecoder d = DecoderFor(terminal), parts = DecoderFor(terminal);
    TimePoint now{}, partsNow{};
    std::size_t partStart = 0, fed = 0;
    auto decodePart = [&](std::string_view part) {
      parts.Feed(part, partsNow);
      partsNow += std::chrono::hours(1);
      RunClockTo(parts, partsNow);
      Check(!parts.Arriving(), "a part left pending for good");
    };
    for (const Read& r : reads) {
      now += r.pause;
      if (RunClockTo(d, now)) {
        decodePart(stream.substr(partStart, fed - partStart));
        partStart = fed;
      }
      d.Feed(r.bytes, now);
      fed += r.bytes.size();
      CheckPending(d, now);
      d.Tick(now);  // as the platform does after every read: too early to settle anything
    }
    RunClockTo(d, now + std::chrono::hours(1));
    decodePart(stream.substr(partStart));
    Check(Same(TakeAll(d), 0, TakeAll(parts)), "pauses split the stream elsewhere than where the decoder settled");
  }
  return 0;
}
