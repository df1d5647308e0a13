// Whole runs of the configurator on the virtual PC: the screens as they
// stand at every wait, the pauses, the keys, and tovix.cfg.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "configurator/configurator.h"
#include "configurator_screens.h"
#include "configurator_test_support.h"
#include "console/virtual/virtual_pc.h"
#include "settings/file_system.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"

namespace tovix {
namespace {

using namespace testing_support;
using WaitKind = VirtualPc::WaitKind;

// A case that is one character key, by that character.
std::string KeyName(const ::testing::TestParamInfo<char>& info) { return std::string(1, info.param); }

constexpr std::string_view kDefaultFile = "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n";

class ConfiguratorRunTest : public ::testing::Test {
 protected:
  std::optional<int> Run() {
    return pc.Run([&](Console& c) { RunConfigurator(c, fs); });
  }
  const QuestionScreenCase& Question(int i) { return QuestionScreens()[i]; }
  // Enter for each of the given number of prompts.
  void PressEnter(int prompts) {
    for (int i = 0; i < prompts; ++i) pc.Press(keys::Enter());
  }

  ScratchDirectory dir;
  std::unique_ptr<FileSystem> host = MakeHostFileSystem(dir.path());
  FileSystem& fs = *host;
  VirtualPc pc;
};

// The road of a typical use: auto answer on, V.32 mode, 70 ms dialing.
TEST_F(ConfiguratorRunTest, TypicalRoadWritesTheFileAndShowsTerminalOptions) {
  pc.Press({keys::Digit(1), keys::Digit(2), keys::Digit(2), keys::Digit(1), keys::Digit(1)});
  pc.Press(keys::Enter());  // past the chart
  pc.Press({keys::Digit(1), keys::Digit(1), keys::Digit(2), keys::Digit(1), keys::Digit(2), keys::Digit(4),
            keys::Digit(2)});
  pc.Press(keys::Enter());  // exit prompt

  EXPECT_EQ(Run(), 0);
  const auto file = dir.Read("tovix.cfg");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n");
  EXPECT_EQ(file->size(), 42u);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
  EXPECT_TRUE(TerminalOptionsScreen().CursorShape(6, 7).Matches(pc.screen()));
  EXPECT_FALSE(pc.breakChecking());
  EXPECT_EQ(pc.keysLeft(), 0u);
}

// Every wait of a run with default answers: its kind, virtual time, length
// and the whole screen.
TEST_F(ConfiguratorRunTest, EveryScreenStandsAtItsWaitForItsTime) {
  PressEnter(kRunPrompts);
  ASSERT_EQ(Run(), 0);

  struct Wait {
    uint64_t time;
    WaitKind kind;
    uint16_t ms;
    ExpectedScreen screen;
  };
  std::vector<Wait> expected;
  const std::string_view countdown[] = {"[6]", "[5]", "[4]", "[3]", "[2]", "[1]"};
  for (int i = 0; i < 6; ++i) {
    expected.push_back({1000u * i, WaitKind::Delay, 1000, TitleScreen(23, "[VGA-Color Video Adapter Detected]", countdown[i])});
  }
  const char defaultEcho[] = {'2', '2', '1', '1', '1', '2', '1', '2', '1', '2', '2', '2'};
  static_assert(std::size(defaultEcho) == kQuestionCount);
  uint64_t t = 6000;
  for (int q = 0; q < kQuestionCount; ++q) {
    if (q == kSwitchQuestionCount) {
      expected.push_back({t, WaitKind::ReadKey, 0, ChartScreen(kDefaultSwitches)});
    }
    expected.push_back({t, WaitKind::ReadKey, 0, QuestionScreen(Question(q))});
    expected.push_back({t, WaitKind::Delay, 250, QuestionScreen(Question(q), defaultEcho[q])});
    t += 250;
  }
  expected.push_back({t, WaitKind::ReadKey, 0, BannerScreen()});

  const auto& frames = pc.frames();
  ASSERT_EQ(frames.size(), expected.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("wait " + std::to_string(i));
    EXPECT_EQ(frames[i].time, expected[i].time);
    EXPECT_EQ(frames[i].kind, expected[i].kind);
    if (frames[i].kind == WaitKind::Delay) {
      EXPECT_EQ(frames[i].milliseconds, expected[i].ms);
    }
    EXPECT_TRUE(expected[i].screen.Matches(frames[i].screen));
  }
  EXPECT_EQ(*dir.Read("tovix.cfg"), kDefaultFile);
}

TEST_F(ConfiguratorRunTest, TitleScreenNamesTheDetectedAdapterCentred) {
  struct Case {
    DisplayCombination dcc;
    int column;
    std::string_view line;
  };
  const Case cases[] = {
      {{0x1A, 0x01, 0}, 26, "[MDA Video Adapter Detected]"},
      {{0x1A, 0x0C, 0}, 23, "[MCGA-Color Video Adapter Detected]"},
      {{0x00, 0x00, 0}, 23, "[EGA-Color Video Adapter Detected]"},
  };
  for (const Case& c : cases) {
    VirtualPc machine;
    machine.bios().displayCombination = c.dcc;
    machine.Run([&](Console& console) { RunConfigurator(console, fs); });
    ASSERT_FALSE(machine.frames().empty());
    EXPECT_TRUE(TitleScreen(c.column, c.line, "[6]").Matches(machine.frames().front().screen)) << c.line;
  }
}

TEST_F(ConfiguratorRunTest, ChartShowsTheSwitchesOfTheAnswers) {
  struct Case {
    std::vector<KeyPress> answers;
    Switches chart;
  };
  const Case cases[] = {
      {{keys::Enter(), keys::Enter(), keys::Enter(), keys::Enter(), keys::Enter()}, kDefaultSwitches},
      {{keys::Digit(2), keys::Digit(2), keys::Digit(1), keys::Digit(1), keys::Digit(1)}, kDefaultSwitches},
      {{keys::Digit(1), keys::Digit(1), keys::Digit(2), keys::Digit(2), keys::Digit(2)},
       {"UP", "DN", "UP", "DN", "UP", "UP", "UP", "DN", "DN", "UP"}},
  };
  for (const Case& c : cases) {
    VirtualPc machine;
    for (const KeyPress& k : c.answers) machine.Press(k);
    EXPECT_FALSE(machine.Run([&](Console& console) { RunConfigurator(console, fs); }));
    EXPECT_TRUE(ChartScreen(c.chart).Matches(machine.screen()));
  }
}

// Keys typed during the countdown, a pause or the drawing of a screen
// answer nothing; each prompt waits for a new key.
TEST_F(ConfiguratorRunTest, KeysTypedBeforeAPromptAreDiscarded) {
  // Question q (from 0) asks at 6000 + 250 q: the countdown, then a pause after every answer.
  const auto asked = [](int q) { return static_cast<uint64_t>(6000 + 250 * q); };
  pc.PressAt(500, keys::Digit(1));
  pc.PressAt(5999, keys::Digit(1));
  pc.Press(keys::Enter());             // question 1, at 6000
  pc.PressAt(6100, keys::Digit(1));    // during the pause before question 2
  pc.PressAt(6250, keys::Digit(1));    // as question 2 is drawn
  PressEnter(kSwitchQuestionCount - 1);                                 // questions 2 to 5
  pc.PressAt(asked(kSwitchQuestionCount - 1) + 100, keys::Char('Q'));  // during the pause before the chart
  PressEnter(1);                                                        // the chart
  PressEnter(kCommandQuestionCount);                                    // the command questions
  pc.PressAt(asked(kQuestionCount - 1) + 50, keys::Char('Q'));         // during the pause before the banner
  pc.PressAt(asked(kQuestionCount), keys::Char('Q'));                  // as the banner is drawn
  pc.Press(keys::Enter());                                              // exit prompt

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(*dir.Read("tovix.cfg"), kDefaultFile);
  const auto prompts = PromptScreens(pc);
  ASSERT_EQ(prompts.size(), std::size_t{kRunPrompts});  // every prompt waited
  EXPECT_TRUE(ChartScreen(kDefaultSwitches).Matches(prompts[kChartPrompt]));
  EXPECT_TRUE(TerminalOptionsScreen().Matches(pc.screen()));
}

// A key without a character answers 0; its held code answers the next
// prompt at once.
TEST_F(ConfiguratorRunTest, PageDownAtTheLastSwitchQuestionQuitsAtTheChart) {
  dir.Put("tovix.cfg", "old");
  constexpr int kLast = kSwitchQuestionCount - 1;
  PressEnter(kLast);
  pc.Press(keys::PageDown());

  EXPECT_EQ(Run(), 0);
  const auto* echo = FrameAfterPrompt(pc, "Would you like +++ to:");
  ASSERT_TRUE(echo);
  EXPECT_TRUE(QuestionScreen(Question(kLast), '1').Matches(echo->screen));
  // The chart never waited for a key: it stood only in the pause before the quit screen.
  const auto& last = pc.frames().back();
  EXPECT_EQ(last.kind, WaitKind::Delay);
  EXPECT_EQ(last.milliseconds, 250);
  EXPECT_TRUE(ChartScreen(kDefaultSwitches, 'Q').Matches(last.screen));
  EXPECT_EQ(PromptScreens(pc).size(), std::size_t{kSwitchQuestionCount});
  EXPECT_TRUE(QuitScreen().Matches(pc.screen()));
  EXPECT_EQ(*dir.Read("tovix.cfg"), "old");
}

TEST_F(ConfiguratorRunTest, AltNAtGuardToneAnswersDataCompressionWithOne) {
  PressEnter(PromptOf(Field::GuardTone));
  pc.Press(keys::Alt('N'));
  PressEnter(kRunPrompts - PromptOf(Field::Compression) - 1);  // the prompts after compression

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(*dir.Read("tovix.cfg"), "2.17\r\nB1\r\n&G0\r\n&K1\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n");
  const auto* guardEcho = FrameAfterPrompt(pc, "What kind of Guard Tone");
  ASSERT_TRUE(guardEcho);
  EXPECT_TRUE(QuestionScreen(Question(QuestionOf(Field::GuardTone)), '1').Matches(guardEcho->screen));
  // The compression screen never waited: it shows only with its echo, in the pause after it.
  for (const auto& screen : PromptScreens(pc)) EXPECT_FALSE(screen.RowText(1).starts_with("If data compression"));
  const auto compressionEcho = std::find_if(pc.frames().begin(), pc.frames().end(), [](const auto& f) {
    return f.screen.RowText(1).starts_with("If data compression");
  });
  ASSERT_NE(compressionEcho, pc.frames().end());
  EXPECT_EQ(compressionEcho->kind, WaitKind::Delay);
  EXPECT_TRUE(QuestionScreen(Question(QuestionOf(Field::Compression)), '1').Matches(compressionEcho->screen));
}

// The held code of the last answer is the exit answer: Page Down reads as Q.
TEST_F(ConfiguratorRunTest, PageDownAtTheLastQuestionTakesTheFarewellAtOnce) {
  PressEnter(kExitPrompt - 1);
  pc.Press(keys::PageDown());

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(*dir.Read("tovix.cfg"), kDefaultFile);
  EXPECT_EQ(PromptScreens(pc).size(), std::size_t{kQuestionnairePrompts});  // the exit prompt did not wait
  EXPECT_TRUE(BannerScreen('Q').Matches(pc.frames().back().screen));
  EXPECT_TRUE(FarewellScreen().Matches(pc.screen()));
}

// Ctrl-Break checking is off: both keys read as 3 at every prompt, an
// answer that is no option; the chart goes on and the exit prompt shows the
// terminal options.
TEST_F(ConfiguratorRunTest, CtrlCAndCtrlBreakStopNothing) {
  for (const KeyPress& key : {keys::CtrlC(), keys::CtrlBreak()}) {
    VirtualPc machine;
    for (int i = 0; i < kRunPrompts; ++i) machine.Press(key);
    ScratchDirectory own;
    const auto ownHost = MakeHostFileSystem(own.path());
    FileSystem& ownFs = *ownHost;
    EXPECT_EQ(machine.Run([&](Console& c) { RunConfigurator(c, ownFs); }), 0);
    EXPECT_FALSE(machine.breakChecking());
    EXPECT_EQ(*own.Read("tovix.cfg"), kDefaultFile);
    EXPECT_EQ(PromptScreens(machine).size(), std::size_t{kRunPrompts});
    EXPECT_TRUE(TerminalOptionsScreen().Matches(machine.screen()));
  }
}

class QuitAtTheChart : public ConfiguratorRunTest, public ::testing::WithParamInterface<char> {};

TEST_P(QuitAtTheChart, LeavesAnOldFileByteForByte) {
  const std::string old = "1.00\nsomething else\r\n\x1a\xff and more than 42 bytes of it, to be sure\n";
  dir.Put("tovix.cfg", old);
  PressEnter(kChartPrompt);
  pc.Press(keys::Char(GetParam()));

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(*dir.Read("tovix.cfg"), old);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
  const auto& last = pc.frames().back();
  EXPECT_EQ(last.kind, WaitKind::Delay);
  EXPECT_EQ(last.milliseconds, 250);
  EXPECT_TRUE(ChartScreen(kDefaultSwitches, 'Q').Matches(last.screen));
  EXPECT_TRUE(QuitScreen().CursorShape(6, 7).Matches(pc.screen()));
}

TEST_P(QuitAtTheChart, CreatesNoFile) {
  pc.bios().videoMode = 7;
  PressEnter(kChartPrompt);
  pc.Press(keys::Char(GetParam()));

  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_TRUE(QuitScreen().CursorShape(12, 13).Matches(pc.screen()));
}

INSTANTIATE_TEST_SUITE_P(QOrq, QuitAtTheChart, ::testing::Values('Q', 'q'), KeyName);

TEST_F(ConfiguratorRunTest, AnyOtherKeyAtTheChartGoesOnWithoutEchoOrPause) {
  for (const KeyPress& key : {keys::Enter(), keys::Digit(1), keys::Escape(), keys::Char('x'), keys::CursorDown()}) {
    VirtualPc machine;
    for (int i = 0; i < kChartPrompt; ++i) machine.Press(keys::Enter());
    machine.Press(key);
    EXPECT_FALSE(machine.Run([&](Console& c) { RunConfigurator(c, fs); }));
    // Cursor down holds 'P', which answers the modem-mode question at once.
    const auto& frames = machine.frames();
    const auto chart = std::find_if(frames.begin(), frames.end(), [](const auto& f) {
      return f.screen.RowText(1).find("Be sure that your dipswitches") != std::string::npos;
    });
    ASSERT_NE(chart, frames.end());
    ASSERT_NE(chart + 1, frames.end());
    EXPECT_EQ((chart + 1)->time, chart->time);
    EXPECT_TRUE(QuestionScreen(Question(kSwitchQuestionCount), key == keys::CursorDown() ? std::optional<char>('2') : std::nullopt)
                    .Matches((chart + 1)->screen));
  }
}

class FarewellKey : public ConfiguratorRunTest, public ::testing::WithParamInterface<char> {};

TEST_P(FarewellKey, EchoesQPausesAndSaysGoodbye) {
  pc.bios().videoMode = 7;
  PressEnter(kExitPrompt);
  pc.Press(keys::Char(GetParam()));

  EXPECT_EQ(Run(), 0);
  const auto& last = pc.frames().back();
  EXPECT_EQ(last.kind, WaitKind::Delay);
  EXPECT_EQ(last.milliseconds, 1000);
  EXPECT_TRUE(BannerScreen('Q').Matches(last.screen));
  EXPECT_TRUE(FarewellScreen().CursorShape(12, 13).Matches(pc.screen()));
  EXPECT_EQ(*dir.Read("tovix.cfg"), kDefaultFile);
}

INSTANTIATE_TEST_SUITE_P(QOrq, FarewellKey, ::testing::Values('Q', 'q'), KeyName);

TEST_F(ConfiguratorRunTest, AnyOtherExitKeyShowsTerminalOptionsAtOnce) {
  const KeyPress exitKeys[] = {keys::Enter(), keys::Escape(), keys::Digit(1), keys::Char('x'),
                               keys::F(1),    keys::CtrlC(),  keys::CtrlBreak()};
  for (const KeyPress& key : exitKeys) {
    VirtualPc machine;
    for (int i = 0; i < kExitPrompt; ++i) machine.Press(keys::Enter());
    machine.Press(key);
    ScratchDirectory own;
    const auto ownHost = MakeHostFileSystem(own.path());
    FileSystem& ownFs = *ownHost;
    EXPECT_EQ(machine.Run([&](Console& c) { RunConfigurator(c, ownFs); }), 0);
    // No echo and no pause: the banner's wait for the key was the last one.
    EXPECT_EQ(machine.frames().back().kind, WaitKind::ReadKey);
    EXPECT_TRUE(BannerScreen().Matches(machine.frames().back().screen));
    EXPECT_TRUE(TerminalOptionsScreen().CursorShape(6, 7).Matches(machine.screen()));
    EXPECT_EQ(*own.Read("tovix.cfg"), kDefaultFile);
    EXPECT_EQ(machine.keysLeft(), 0u);  // the F1 held code was never read
  }
}

TEST_F(ConfiguratorRunTest, TheFileIsCompleteWhenTheBannerAsks) {
  PressEnter(kExitPrompt);  // the run stops at the exit prompt
  EXPECT_FALSE(Run());
  EXPECT_EQ(*dir.Read("tovix.cfg"), kDefaultFile);
  EXPECT_TRUE(BannerScreen().Matches(pc.screen()));
}

// A failure writing tovix.cfg ends the run through the I/O-error stop: no
// closing screen, the report on standard output, the code as status.
TEST_F(ConfiguratorRunTest, WriteFailureStopsWithTheRunTimeError) {
  struct Case {
    Fault fault;
    int code;
  };
  for (const Case& c : {Case{{Call::CreateNew, 1, FileError{FileFault::WriteProtected, 0}}, 150},
                        Case{{Call::OpenToWrite, 1, FileError{FileFault::AccessDenied, 0}}, 5},
                        Case{{Call::Write, 0, FileError{FileFault::DiskFull, 0}}, 101}}) {
    SCOPED_TRACE(c.code);
    ScratchDirectory own;
    const std::string old = "2.17\r\nB0\r\n&G2\r\n&K2\r\nM3\r\nS11=90\r\n&A2\r\n&P1\r\n";
    own.Put("tovix.cfg", old);
    FaultFileSystem failing(own.path());
    failing.Fail(c.fault);
    VirtualPc machine;
    for (int i = 0; i < kRunPrompts; ++i) machine.Press(keys::Enter());

    EXPECT_EQ(machine.Run([&](Console& con) { RunConfigurator(con, failing); }), c.code);
    char pattern[80];
    std::snprintf(pattern, sizeof pattern, "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", c.code);
    EXPECT_TRUE(std::regex_match(machine.standardOutput(), std::regex(pattern))) << machine.standardOutput();
    ExpectedScreen blank;
    EXPECT_TRUE(blank.Cursor(1, 1, false).Matches(machine.screen()));
    EXPECT_EQ(PromptScreens(machine).size(), std::size_t{kQuestionnairePrompts});  // the exit prompt never came
    EXPECT_EQ(machine.keysLeft(), 1u);
    EXPECT_EQ(*own.Read("tovix.cfg"), old);
  }
}

}  // namespace
}  // namespace tovix
