// build/TovixCFG in a real terminal (tmux): the road of a typical use with
// the viewer showing its file, the quit at the chart, and the farewell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/configurator_road.h"
#include "e2e/tmux_session.h"

namespace tovix::e2e {
namespace {

using namespace std::chrono_literals;

// The countdown alone takes six seconds.
constexpr auto kFirstScreen = 30s;
constexpr auto kNextScreen = 10s;

std::string Rule() {
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2550";
  return rule;
}

class ConfiguratorE2e : public TmuxTest, protected ProgramsDirectory {
 protected:
  ConfiguratorRoad Road(TmuxSession& session) { return ConfiguratorRoad(session, kFirstScreen, kNextScreen); }

  void AtTheBanner(TmuxSession& session) {
    Road(session).AtTheBanner();
    EXPECT_EQ(session.Row(14), Rule());
  }

  // A closing screen once the program has ended: its title, the last words,
  // the cursor shown below them, and the terminal's modes as they were.
  static void ExpectClosingScreen(const TmuxSession& session, const std::string& title) {
    EXPECT_EQ(session.Row(1), title);
    EXPECT_EQ(session.Row(4), std::string(31, ' ') + "Have a nice day!");
    EXPECT_EQ(session.Cursor(), std::make_pair(1, 5));
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_EQ(session.SttyAfter(), session.SttyBefore());
  }

};

TEST_F(ConfiguratorE2e, TypicalRoadWritesTheFileThatTheViewerShows) {
  {
    TmuxSession session(BuildPath("TovixCFG"), options);
    ASSERT_NO_FATAL_FAILURE(Road(session).AtTheTitle());
    EXPECT_FALSE(session.CursorVisible());
    ASSERT_NO_FATAL_FAILURE(Road(session).TypicalRoad());
    AtTheBanner(session);
    EXPECT_EQ(ReadFile(cfgFile), "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n");
    session.SendKeys({"Enter"});

    Road(session).EndsAtTheTerminalOptions();
    EXPECT_EQ(session.Cursor(), std::make_pair(1, 24));
  }
  TmuxSession viewer(BuildPath("TovixRead"), options);
  ASSERT_TRUE(viewer.WaitForText("V32 Mode", kNextScreen)) << viewer.Describe();
  EXPECT_NE(viewer.Text().find("70 milliseconds"), std::string::npos) << viewer.Describe();
  viewer.SendKeys({"Enter"});
  EXPECT_EQ(viewer.WaitForExit(kNextScreen), 0) << viewer.Describe();
}

TEST_F(ConfiguratorE2e, QuitAtTheChartLeavesTheOldFile) {
  const std::string old = "an old file\r\n";
  std::ofstream(cfgFile, std::ios::binary) << old;
  TmuxSession session(BuildPath("TovixCFG"), options);
  Road(session).ToTheChart({"Enter", "Enter", "Enter", "Enter", "Enter"});
  ASSERT_NO_FATAL_FAILURE(Road(session).AnswerTheChart("q"));

  EXPECT_EQ(session.WaitForExit(kNextScreen), 0) << session.Describe();
  ExpectClosingScreen(session, std::string(17, ' ') + "Thank you for using Tovix Configuration v2.17");
  EXPECT_EQ(ReadFile(cfgFile), old);
}

TEST_F(ConfiguratorE2e, FarewellAfterTheLastQuestionWithCtrlCTakenAsAKey) {
  TmuxSession session(BuildPath("TovixCFG"), options);
  Road(session).ToTheChart({"Enter", "Enter", "Enter", "Enter", "Enter"});
  ASSERT_NO_FATAL_FAILURE(Road(session).AnswerTheChart("Enter"));
  // Ctrl-C is a key like any other here: the guard tone keeps its default.
  Road(session).CommandQuestions({"Enter", "C-c", "Enter", "Enter", "Enter", "Enter", "Enter"});
  AtTheBanner(session);
  session.SendKeys({"q"});

  ASSERT_TRUE(session.WaitForRow(25, "Cmd> Q", kNextScreen)) << session.Describe();
  EXPECT_EQ(session.WaitForExit(kNextScreen), 0) << session.Describe();
  ExpectClosingScreen(session, std::string(15, ' ') + "Thank you for using TovixHST Configuration v2.17");
  EXPECT_EQ(ReadFile(cfgFile), "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n");
}

// Under a file-size limit (ulimit -f) the write fails instead of the
// signal ending the program: the report and the code, the old file whole.
TEST_F(ConfiguratorE2e, AFileSizeLimitStopsWithADiskWriteError) {
  const std::string old = "an old file\r\n";
  std::ofstream(cfgFile, std::ios::binary) << old;
  TmuxSession session("ulimit -f 0; exec " + BuildPath("TovixCFG"), options);
  Road(session).ToTheChart({"Enter", "Enter", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(session.WaitForRow(24, "Press <Q> to Quit or Any Other Key to Continue:", kNextScreen))
      << session.Describe();
  session.SendKeys({"Enter"});
  Road(session).CommandQuestions({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});

  EXPECT_EQ(session.WaitForExit(kNextScreen), 101) << session.Describe();
  EXPECT_NE(session.Text().find("Runtime error 101 at 0002:0001."), std::string::npos) << session.Describe();
  EXPECT_EQ(ReadFile(cfgFile), old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tovix.cfg"});
}

}  // namespace
}  // namespace tovix::e2e
