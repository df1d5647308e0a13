// The key decoder over time: keys typed by a hand, sequences that a slow
// line delivers in pieces, the pauses that tell them apart. The clock runs
// as the terminal platform runs it: it wakes at every deadline on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.h"

namespace tovix::terminal {
namespace {

using std::chrono::milliseconds;
using Keys = std::vector<KeyPress>;

constexpr KeyPress Scan(uint8_t scan) { return {0, scan}; }

struct Read {
  int at;  // milliseconds
  std::string bytes;
};

struct TimedCase {
  const char* name;
  std::vector<Read> reads;
  Keys keys;
  const char* terminal = "";
};

void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

std::string Show(const Keys& keys) {
  std::string s;
  char buffer[16];
  for (const KeyPress& k : keys) {
    std::snprintf(buffer, sizeof buffer, "(%u,%02Xh) ", k.character, k.scan);
    s += buffer;
  }
  return s;
}

void RunClockTo(KeyDecoder& d, Instant now) {
  while (const auto deadline = d.Deadline()) {
    if (*deadline > now) break;
    d.Tick(*deadline);
  }
}

Keys Decode(const TimedCase& c) {
  KeyDecoder d;
  d.SetTerminalName(c.terminal);
  for (const Read& r : c.reads) {
    RunClockTo(d, milliseconds(r.at));
    d.Feed(r.bytes, milliseconds(r.at));
  }
  RunClockTo(d, std::chrono::hours(1));
  EXPECT_FALSE(d.Arriving());
  Keys keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

class OverTime : public testing::TestWithParam<TimedCase> {};

TEST_P(OverTime, KeysAsTyped) { EXPECT_EQ(Show(Decode(GetParam())), Show(GetParam().keys)); }

// A sequence or a character that has begun may pause up to 100 ms between
// two bytes (a slow or busy line); an Escape alone, or ESC O alone, is a key
// after 10 ms.
INSTANTIATE_TEST_SUITE_P(
    Pauses, OverTime,
    testing::Values(
        TimedCase{"ASequencePaused99Ms", {{0, "\x1b[1;"}, {99, "5A"}}, {Scan(0x8D)}},
        TimedCase{"ASequenceWithEveryPauseUnder100Ms",
                  {{0, "\x1b["}, {60, "1"}, {120, ";"}, {180, "5"}, {240, "A"}},
                  {Scan(0x8D)}},
        TimedCase{"ASequencePaused100MsIsGivenUp", {{0, "\x1b[1;"}, {100, "5A"}}, {{'5', 0x06}, {'A', 0x1E}}},
        TimedCase{"ACharacterPaused99Ms", {{0, "\xc3"}, {99, "\xa9"}}, {{130, 0}}},
        TimedCase{"ACharacterPaused100MsIsDropped", {{0, "\xc3"}, {100, "\xa9x"}}, {{'x', 0x2D}}},
        TimedCase{"EscapeThenAKeyWithin10MsIsAlt", {{0, "\x1b"}, {9, "x"}}, {Scan(0x2D)}},
        TimedCase{"EscapeAloneAfter10Ms", {{0, "\x1b"}, {10, "x"}}, {{27, 0x01}, {'x', 0x2D}}},
        TimedCase{"EscOThenItsFinalWithin10Ms", {{0, "\x1bO"}, {9, "A"}}, {Scan(0x48)}},
        TimedCase{"EscOAloneIsAltOAfter10Ms", {{0, "\x1bO"}, {10, "x"}}, {Scan(0x18), {'x', 0x2D}}},
        TimedCase{"EscEscOAloneAfter100Ms", {{0, "\x1b\x1bO"}, {99, "A"}}, {Scan(0x98)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Alt with Backspace, Enter, Esc, Tab or a Ctrl letter: the terminal sends
// ESC and the control code at once; the same two keys typed apart are two.
INSTANTIATE_TEST_SUITE_P(
    AltWithControls, OverTime,
    testing::Values(
        TimedCase{"AltBackspace", {{0, "\x1b\x7f"}}, {Scan(0x0E)}},
        TimedCase{"AltBackspaceAsBs", {{0, "\x1b\b"}}, {Scan(0x0E)}},
        TimedCase{"AltEnter", {{0, "\x1b\r"}}, {Scan(0x1C)}},
        TimedCase{"AltEsc", {{0, "\x1b\x1b"}}, {Scan(0x01)}},
        TimedCase{"AltTab", {{0, "\x1b\t"}}, {Scan(0xA5)}},
        TimedCase{"CtrlAltA", {{0, "\x1b\x01"}}, {Scan(0x1E)}},
        TimedCase{"AltWithTheControlInTheNextRead", {{0, "\x1b"}, {1, "\x7f"}}, {Scan(0x0E)}},
        TimedCase{"AltEnterThenEnter", {{0, "\x1b\r"}, {40, "\r"}}, {Scan(0x1C), {13, 0x1C}}},
        TimedCase{"AltEscThenAltBackspace", {{0, "\x1b\x1b"}, {40, "\x1b\x7f"}}, {Scan(0x01), Scan(0x0E)}},
        TimedCase{"EscapeThenBackspaceTypedApart", {{0, "\x1b"}, {40, "\x7f"}}, {{27, 0x01}, {8, 0x0E}}},
        TimedCase{"EscapeThenEnterTypedApart", {{0, "\x1b"}, {40, "\r"}}, {{27, 0x01}, {13, 0x1C}}},
        TimedCase{"EscapeTwiceTypedApart", {{0, "\x1b"}, {40, "\x1b"}}, {{27, 0x01}, {27, 0x01}}},
        TimedCase{"EscapeThenAltEsc", {{0, "\x1b"}, {40, "\x1b\x1b"}}, {{27, 0x01}, Scan(0x01)}},
        TimedCase{"AltKeypadEnterInAlacritty", {{0, "\x1b\n"}}, {Scan(0xA6)}, "alacritty"},
        TimedCase{"AltJElsewhere", {{0, "\x1b\n"}}, {Scan(0x24)}},
        TimedCase{"ShiftTabInTheLinuxConsole", {{0, "\x1b\t"}}, {Scan(0x0F)}, "linux"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoderDeadline, EscapesWaitTenMillisecondsAndSequencesAHundred) {
  struct {
    const char* bytes;
    int wait;
  } cases[] = {{"\x1b", 10}, {"\x1bO", 10}, {"\x1b\x1b", 10}, {"\x1b[", 100}, {"\x1b[1", 100},
               {"\x1bO1", 100}, {"\xe2\x95", 100}, {"\x1b]11;", 100}};
  for (const auto& c : cases) {
    KeyDecoder d;
    d.Feed(c.bytes, milliseconds(1000));
    EXPECT_EQ(d.Deadline(), milliseconds(1000 + c.wait)) << c.bytes + 1;
  }
}

}  // namespace
}  // namespace tovix::terminal
