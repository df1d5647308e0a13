// The key decoder and the terminal's replies: the answers to the questions
// of start-up, told from the keys typed meanwhile and kept whole for the
// platform, and the terminal a reply names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.h"
#include "support/case_names.h"
#include "terminal/decoded_keys.h"

namespace tovix::terminal {
namespace {

using namespace decoded;  // Keys, Scan, Drain, Show, kStart
using std::chrono::milliseconds;

TEST(KeyDecoder, NamesTheTerminalThatAReplyShows) {
  EXPECT_EQ(TerminalNamedIn("\x1b[?64;1;9;15;21;22c"), "zutty");
  for (const char* reply : {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "\x1b[?64;1;9;15;21c", "\x1b[?6c", ""}) {
    EXPECT_EQ(TerminalNamedIn(reply), std::nullopt) << testing::PrintToString(std::string(reply));
  }
}

std::vector<std::string> Replies(KeyDecoder& d) {
  std::vector<std::string> replies;
  while (auto reply = d.TakeReply()) replies.push_back(*reply);
  return replies;
}

TEST(KeyDecoder, KeepsTheRepliesToQueriesForThePlatform) {
  KeyDecoder d;
  d.Feed("\x1b[?1u\x1b]11;rgb:ffff/ffff/ffff\x1b\\x\x1b[?62;22c\x1bP>|xterm(390)\x07", kStart);
  EXPECT_EQ(Show(Drain(d)), Show({{'x', 0x2D}}));
  EXPECT_EQ(Replies(d), (std::vector<std::string>{"\x1b[?1u", "\x1b]11;rgb:ffff/ffff/ffff", "\x1b[?62;22c",
                                                  "\x1bP>|xterm(390)"}));
  // Sequences that are no keys and no replies are dropped without a trace.
  d.Feed("\x1b[200~\x1b[99~", kStart);
  EXPECT_FALSE(d.TakeReply());

  // Only the newest are kept.
  for (int i = 0; i < 20; ++i) d.Feed("\x1b[?" + std::to_string(i) + "u", kStart);
  const auto kept = Replies(d);
  ASSERT_EQ(kept.size(), kMaxReplies);
  EXPECT_EQ(kept.back(), "\x1b[?19u");
}

// The answers to the questions of start-up among keys typed meanwhile, as
// they arrive: the keys in order, each reply whole.
struct ReplyCase {
  const char* name;
  std::vector<std::string> reads;  // a millisecond apart
  Keys keys;
  std::vector<std::string> replies;
  bool positionExpected = false;  // a cursor position report was asked for
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class TellsRepliesFromKeys : public testing::TestWithParam<ReplyCase> {};

TEST_P(TellsRepliesFromKeys, AsTheyArrive) {
  const ReplyCase& c = GetParam();
  KeyDecoder d;
  d.ExpectPositionReport(c.positionExpected);
  TimePoint now = kStart;
  for (const std::string& read : c.reads) {
    d.Feed(read, now);
    now += milliseconds(1);
  }
  d.Tick(now + kSequenceTimeout);
  EXPECT_EQ(Show(Drain(d)), Show(c.keys));
  EXPECT_EQ(Replies(d), c.replies);
  EXPECT_FALSE(d.Arriving());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TellsRepliesFromKeys,
    testing::Values(
        ReplyCase{"NothingAnswered", {"ab"}, {{'a', 0x1E}, {'b', 0x30}}, {}},
        ReplyCase{"AttributesOnly", {"\x1b[?62;22c"}, {}, {"\x1b[?62;22c"}},
        // kitty: flags, background, attributes.
        ReplyCase{"AllThree",
                  {"\x1b[?0u\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;c"},
                  {},
                  {"\x1b[?0u", "\x1b]11;rgb:ffff/ffff/ffff", "\x1b[?62;c"}},
        ReplyCase{"BackgroundEndedByBel",
                  {"\x1b]11;rgb:0000/0000/0000\a\x1b[?6c"},
                  {},
                  {"\x1b]11;rgb:0000/0000/0000", "\x1b[?6c"}},
        ReplyCase{"KeysAroundAndBetween",
                  {"x\x1b[A\x1b[?1u", "\x1bn", "\x1b]11;rgb:00/00/00\a\x1b[3~", "\x1b[?64;1c", "y"},
                  {{'x', 0x2D}, Scan(0x48), Scan(0x31), Scan(0x53), {'y', 0x15}},
                  {"\x1b[?1u", "\x1b]11;rgb:00/00/00", "\x1b[?64;1c"}},
        ReplyCase{"OneByteAtATime",
                  {"\x1b", "[", "?", "5", "u", "\x1b", "]", "1", "1", ";", "r", "g", "b", ":", "f", "/", "f", "/",
                   "f", "\x1b", "\\", "\x1b", "[", "?", "6", "c"},
                  {},
                  {"\x1b[?5u", "\x1b]11;rgb:f/f/f", "\x1b[?6c"}},
        // The private modes' states: an intermediate before the final.
        ReplyCase{"ModeStates",
                  {"\x1b[?1;1$y\x1b[?66;2$y", "\x1b[?1036;4$y"},
                  {},
                  {"\x1b[?1;1$y", "\x1b[?66;2$y", "\x1b[?1036;4$y"}},
        ReplyCase{"AnEscapeKeyLeftAtTheEnd", {"\x1b[?6c\x1b"}, {{27, 0x01}}, {"\x1b[?6c"}},
        ReplyCase{"AnEscapeBeforeAnAnswer", {"\x1b\x1b[?6c"}, {{27, 0x01}}, {"\x1b[?6c"}},
        ReplyCase{"AnEscapeThenAnAnswerInTheNextRead", {"\x1b", "\x1b[?6c"}, {{27, 0x01}}, {"\x1b[?6c"}},
        // ESC [ then a key is a sequence unknown, no reply.
        ReplyCase{"AltBracketThenAKey", {"\x1b[", "x"}, {}, {}},
        // Kept whole: what they answer is the platform's to read.
        ReplyCase{"OtherAnswersAreKeptToo",
                  {"\x1b[?1;2$y\x1b]10;rgb:0/0/0\aq"},
                  {{'q', 0x10}},
                  {"\x1b[?1;2$y", "\x1b]10;rgb:0/0/0"}},
        ReplyCase{"AnUnreadableColourIsKeptToo", {"\x1b]11;blue\a"}, {}, {"\x1b]11;blue"}},
        ReplyCase{"HugeFlagsAreKeptToo", {"\x1b[?99999999999u"}, {}, {"\x1b[?99999999999u"}},
        ReplyCase{"AnAnswerCutShortIsDropped", {"\x1b]11;rgb:ff"}, {}, {}},
        ReplyCase{"ABrokenAnswerLetsTheNextKeyThrough", {"\x1b[?12\x7fz"}, {{8, 0x0E}, {'z', 0x2C}}, {}},
        // A position report on the first row has the bytes of Alt-F3 (and
        // Shift-F3): the first one after the question is the answer, and
        // only that one.
        ReplyCase{"APositionReportAwaited", {"\x1b[1;3R", "\x1b[1;2R"}, {Scan(0x56)}, {"\x1b[1;3R"}, true},
        ReplyCase{"APositionReportNotAwaitedIsAKey", {"\x1b[1;3R"}, {Scan(0x6A)}, {}}),
    testing_support::ByName());

}  // namespace
}  // namespace tovix::terminal
