// The key decoder over time: keys typed by a hand, sequences that a slow
// line delivers in pieces, the pauses that tell them apart. The clock runs
// as the terminal platform runs it: it wakes at every deadline on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/clock.h"
#include "console/terminal/key_decoder.h"
#include "support/case_names.h"
#include "terminal/decoded_keys.h"

namespace tovix::terminal {
namespace {

using namespace decoded;  // Keys, Scan, Drain, Show, kStart, At
using std::chrono::milliseconds;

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

void RunClockTo(KeyDecoder& d, TimePoint now) {
  while (const auto deadline = d.Deadline()) {
    if (*deadline > now) break;
    d.Tick(*deadline);
  }
}

Keys Decode(const TimedCase& c) {
  KeyDecoder d;
  d.SetTerminalName(c.terminal);
  for (const Read& r : c.reads) {
    RunClockTo(d, At(milliseconds(r.at)));
    d.Feed(r.bytes, At(milliseconds(r.at)));
  }
  RunClockTo(d, At(std::chrono::hours(1)));
  EXPECT_FALSE(d.Arriving());
  return Drain(d);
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
    testing_support::ByName());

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
    testing_support::ByName());

// Alt-], Alt-P and Alt-_ begin the strings of replies (OSC, DCS, APC). A
// reply goes on at once, in the same read or within the Escape's pause; a
// key typed after them by hand is a key.
INSTANTIATE_TEST_SUITE_P(
    StringIntroducers, OverTime,
    testing::Values(
        TimedCase{"AltBracketThenADigit", {{0, "\x1b]"}, {40, "1"}}, {Scan(0x1B), {'1', 0x02}}},
        TimedCase{"AltBracketThenADigitAndEnterTypedQuickly",
                  {{0, "\x1b]"}, {30, "1"}, {60, "\r"}},
                  {Scan(0x1B), {'1', 0x02}, {13, 0x1C}}},
        TimedCase{"AltBracketThenADigitJustAfterThePause", {{0, "\x1b]"}, {10, "1"}}, {Scan(0x1B), {'1', 0x02}}},
        TimedCase{"AltPThenADigit", {{0, "\x1bP"}, {40, "1"}}, {Scan(0x19), {'1', 0x02}}},
        TimedCase{"AltUnderscoreThenALetter", {{0, "\x1b_"}, {40, "a"}}, {Scan(0x82), {'a', 0x1E}}},
        TimedCase{"AltBracketTwice", {{0, "\x1b]"}, {40, "\x1b]"}}, {Scan(0x1B), Scan(0x1B)}},
        TimedCase{"AReplyWhoseIntroducerCameAlone", {{0, "\x1b]"}, {9, "11;rgb:0/0/0\a"}, {20, "x"}}, {{'x', 0x2D}}},
        TimedCase{"AReplyBrokenByEnterLetsTheEnterThrough", {{0, "\x1b]1"}, {30, "\r"}}, {{13, 0x1C}}},
        TimedCase{"AReplyBrokenByEnterInOneRead", {{0, "\x1b]1\r"}}, {{13, 0x1C}}},
        TimedCase{"AStringReplyPausedWithin", {{0, "\x1bP>|xt"}, {50, "erm\x1b\\"}, {60, "y"}}, {{'y', 0x15}}}),
    testing_support::ByName());

TEST(KeyDecoderReplies, AltBracketThenTwentyDigitsLoseNoKey) {
  TimedCase c{"", {{0, "\x1b]"}}, {Scan(0x1B)}};
  for (int i = 1; i <= 20; ++i) {
    const char digit = static_cast<char>('0' + i % 10);
    c.reads.push_back({60 * i, std::string(1, digit)});
    c.keys.push_back({static_cast<uint8_t>(digit), static_cast<uint8_t>(digit == '0' ? 0x0B : 0x01 + (digit - '0'))});
  }
  EXPECT_EQ(Show(Decode(c)), Show(c.keys));
}

TEST(KeyDecoderReplies, AReplyThatFollowsItsIntroducerAtOnceIsKept) {
  KeyDecoder d;
  d.Feed("\x1b]", At(milliseconds(0)));
  d.Feed("11;rgb:ffff/ffff/ffff\x1b", At(milliseconds(1)));
  d.Feed("\\", At(milliseconds(2)));
  d.Feed("\x1bP", At(milliseconds(3)));
  d.Feed(">|xterm(390)\x1b\\", At(milliseconds(4)));
  d.Tick(At(std::chrono::hours(1)));
  EXPECT_FALSE(d.HasKey());
  EXPECT_EQ(d.TakeReply(), "\x1b]11;rgb:ffff/ffff/ffff");
  EXPECT_EQ(d.TakeReply(), "\x1bP>|xterm(390)");
}

TEST(KeyDecoderDeadline, WhatMayBeAKeyWaitsTenMillisecondsASequenceAHundred) {
  struct {
    const char* bytes;
    int wait;
  } cases[] = {{"\x1b", 10}, {"\x1bO", 10}, {"\x1b\x1b", 10}, {"\x1b[", 100}, {"\x1b[1", 100},
               {"\x1bO1", 100}, {"\xe2\x95", 100}, {"\x1b]", 10},  {"\x1bP", 10},
               {"\x1b_", 10},  {"\x1b]11;", 100}};
  for (const auto& c : cases) {
    KeyDecoder d;
    d.Feed(c.bytes, At(milliseconds(1000)));
    EXPECT_EQ(d.Deadline(), At(milliseconds(1000 + c.wait))) << c.bytes + 1;
  }
}

}  // namespace
}  // namespace tovix::terminal
