// TovixCFG.exe and TovixRead.exe, the Windows programs, under wine in a real
// terminal (tmux): wine makes the terminal the programs' Windows console.
// The programs come from the Windows build tree named by
// TOVIX_WINDOWS_BUILD_DIR; its wine prefix lives there too (wine/).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/configurator_road.h"
#include "e2e/tmux_session.h"

namespace tovix::e2e {
namespace {

using namespace std::chrono_literals;

// Wine's start, then the six-second countdown.
constexpr auto kFirstScreen = 60s;
constexpr auto kNextScreen = 15s;

const std::string kTypicalFile = "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n";

std::string WindowsBuildDir() {
  const char* dir = std::getenv("TOVIX_WINDOWS_BUILD_DIR");
  return dir != nullptr ? std::filesystem::absolute(dir).string() : "";
}

class WineE2e : public TmuxTest, protected ProgramsDirectory {
 protected:
  static void SetUpTestSuite() {
    const std::string build = WindowsBuildDir();
    if (build.empty() || !std::filesystem::exists(build + "/TovixCFG.exe")) return;
    // The prefix is made once, and its wine server kept for the whole
    // suite; both with a bound, so that a wine that hangs fails the suite.
    const std::string env = WineEnvironment();
    ready_ = RunCommand(env + " timeout 300 wineboot -i >/dev/null 2>&1 && " + env +
                        " timeout 10 wineserver -p60 >/dev/null 2>&1; echo ok")
                 .has_value();
  }
  static void TearDownTestSuite() {
    if (!WindowsBuildDir().empty()) RunCommand(WineEnvironment() + " timeout 30 wineserver -k >/dev/null 2>&1; true");
  }

  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    if (WindowsBuildDir().empty()) GTEST_SKIP() << "TOVIX_WINDOWS_BUILD_DIR names no Windows build";
    if (!OnPath("wine")) GTEST_SKIP() << "needs wine";
    ASSERT_TRUE(ready_) << "wine could not set up its prefix";
  }

  static std::string WineEnvironment() {
    return "WINEPREFIX=" + ShellQuote(WindowsBuildDir() + "/wine") + " WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d";
  }
  // The command line that starts a program under wine. The terminal sends
  // Ctrl-C to the job in the foreground as a signal, which wine hands to the
  // program as its Ctrl-C; with job control on, as in an interactive shell,
  // wine is that job alone and the shells around it are left alone.
  static std::string Wine(const std::string& program, const std::string& redirect = "") {
    return "set -m\nenv " + WineEnvironment() + " wine " + ShellQuote(WindowsBuildDir() + "/" + program) + redirect;
  }

  ConfiguratorRoad Road(TmuxSession& session) { return ConfiguratorRoad(session, kFirstScreen, kNextScreen); }

  void ThroughTheTypicalRoad(TmuxSession& session) { Road(session).TypicalRoad(); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static inline bool ready_ = false;
};

TEST_F(WineE2e, TypicalRoadWritesTheFileThatTheViewerShows) {
  {
    TmuxSession session(Wine("TovixCFG.exe"), options);
    ASSERT_NO_FATAL_FAILURE(Road(session).AtTheTitle());
    ThroughTheTypicalRoad(session);
    ASSERT_NO_FATAL_FAILURE(Road(session).AtTheBanner());
    EXPECT_EQ(ReadFile(cfgFile), kTypicalFile);
    EXPECT_EQ(Names(), std::vector<std::string>{"tovix.cfg"});
    session.SendKeys({"Enter"});

    Road(session).EndsAtTheTerminalOptions();
  }
  TmuxSession viewer(Wine("TovixRead.exe"), options);
  ASSERT_TRUE(viewer.WaitForText("V32 Mode", kFirstScreen)) << viewer.Describe();
  EXPECT_NE(viewer.Text().find("70 milliseconds"), std::string::npos) << viewer.Describe();
  viewer.SendKeys({"Enter"});
  EXPECT_EQ(viewer.WaitForExit(kNextScreen), 0) << viewer.Describe();
  EXPECT_EQ(ReadFile(cfgFile), kTypicalFile);
}

// Page Down has no character: it answers 0 at the last switch question, and
// its scan code 81, the letter Q, answers the quit prompt under the chart at
// once. Ctrl-C on the way is the answer 3, not a stop.
TEST_F(WineE2e, ACursorKeyHeldOverAnswersTheNextPrompt) {
  TmuxSession session(Wine("TovixCFG.exe"), options);
  Road(session).ToTheChart({"C-c", "Enter", "Enter", "Enter", "NPage"});
  EXPECT_EQ(session.WaitForExit(kNextScreen), 0) << session.Describe();
  EXPECT_EQ(session.Row(1), std::string(17, ' ') + "Thank you for using Tovix Configuration v2.17");
  EXPECT_EQ(session.Row(4), std::string(31, ' ') + "Have a nice day!");
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_FALSE(std::filesystem::exists(cfgFile));
}

// Escape is a key with its character, 27: it answers the last switch
// question alone, and the quit prompt under the chart waits for its own key.
TEST_F(WineE2e, EscapeAnswersOneQuestion) {
  TmuxSession session(Wine("TovixCFG.exe"), options);
  Road(session).ToTheChart({"Enter", "Enter", "Enter", "Enter", "Escape"});
  ASSERT_TRUE(session.WaitForRow(24, "Press <Q> to Quit or Any Other Key to Continue:", kNextScreen))
      << session.Describe();
  session.SendKeys({"q"});
  EXPECT_EQ(session.WaitForExit(kNextScreen), 0) << session.Describe();
  EXPECT_EQ(session.Row(4), std::string(31, ' ') + "Have a nice day!");
  EXPECT_FALSE(std::filesystem::exists(cfgFile));
}

// A read-only tovix.cfg stops the configurator with the run-time error
// report on standard output, here a file: the screens still go to the
// console, and the old file stays as it was.
TEST_F(WineE2e, AReadOnlyFileStopsWithTheReportOnStandardOutput) {
  const std::string old = "an old file\r\n";
  std::ofstream(cfgFile, std::ios::binary) << old;
  std::filesystem::permissions(cfgFile, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  TempDir outDir;
  const std::string report = outDir.path() + "/stdout";
  TmuxSession session(Wine("TovixCFG.exe", " >" + ShellQuote(report)), options);
  ThroughTheTypicalRoad(session);
  EXPECT_EQ(session.WaitForExit(kNextScreen), 5) << session.Describe();
  EXPECT_EQ(ReadFile(report), "Runtime error 005 at 0001:0000.\r\n");
  EXPECT_EQ(session.Text().find("Runtime error"), std::string::npos) << session.Describe();
  EXPECT_EQ(ReadFile(cfgFile), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"tovix.cfg"});
}

// Standard output left on the console: the report shows where the cursor
// stands, at the top of the screen that was cleared for the write.
TEST_F(WineE2e, TheReportShowsOnTheConsoleAtTheCursor) {
  std::ofstream(cfgFile, std::ios::binary) << "old\r\n";
  std::filesystem::permissions(cfgFile, std::filesystem::perms::owner_read);
  TmuxSession session(Wine("TovixCFG.exe"), options);
  ThroughTheTypicalRoad(session);
  EXPECT_EQ(session.WaitForExit(kNextScreen), 5) << session.Describe();
  EXPECT_EQ(session.Row(1), "Runtime error 005 at 0001:0000.") << session.Describe();
  EXPECT_EQ(ReadFile(cfgFile), "old\r\n");
}

// The Windows console platform's own tests need a console, which wine
// gives only to a program that runs in a terminal.
TEST_F(WineE2e, ThePlatformTestsPassOnTheConsoleOfATerminal) {
  TmuxSession session(Wine("windows_tests.exe", " --gtest_filter='WindowsConsole*' --gtest_color=no"), options);
  const auto status = session.WaitForExit(kFirstScreen);
  EXPECT_EQ(status, 0) << session.Describe();
  // All but Ctrl-Break raised on request, which wine cannot raise.
  EXPECT_NE(session.Text().find("[  PASSED  ] 6 tests."), std::string::npos) << session.Describe();
  EXPECT_NE(session.Text().find("[  SKIPPED ] 1 test,"), std::string::npos) << session.Describe();
}

// Lines that the shell left on the console are drawn over: the first frame
// puts every cell, whatever the console says it holds.
TEST_F(WineE2e, TheFirstScreenCoversWhatTheShellLeft) {
  std::ofstream(cfgFile, std::ios::binary) << kTypicalFile;
  std::string shellLines;
  for (int line = 1; line <= 30; ++line) {
    shellLines += "echo 'shell line " + std::to_string(line) + " " + std::string(60, '.') + "'\n";
  }
  const auto noShellLine = [](const TmuxSession& session) {
    return session.Text().find("shell line") == std::string::npos;
  };
  {
    TmuxSession configurator(shellLines + Wine("TovixCFG.exe"), options);
    ASSERT_TRUE(configurator.WaitForText("Video Adapter Detected]", kFirstScreen)) << configurator.Describe();
    // The console takes the frame a row at a time: the rows below the one
    // waited for may still be coming.
    EXPECT_TRUE(configurator.WaitUntil(noShellLine, kNextScreen)) << configurator.Describe();
    EXPECT_EQ(configurator.Row(1), std::string(25, ' ') + "TovixHST Configuration v2.17");
  }
  TmuxSession viewer(shellLines + Wine("TovixRead.exe"), options);
  ASSERT_TRUE(viewer.WaitForText("70 milliseconds", kFirstScreen)) << viewer.Describe();
  EXPECT_TRUE(viewer.WaitUntil(noShellLine, kNextScreen)) << viewer.Describe();
  viewer.SendKeys({"Enter"});
  EXPECT_EQ(viewer.WaitForExit(kNextScreen), 0) << viewer.Describe();
}

// With no file the viewer says so and ends with status 0.
TEST_F(WineE2e, TheViewerReportsAMissingFile) {
  TmuxSession viewer(Wine("TovixRead.exe"), options);
  ASSERT_TRUE(viewer.WaitForText("TovixHST Configuration file is missing...", kFirstScreen)) << viewer.Describe();
  EXPECT_EQ(viewer.WaitForExit(kNextScreen), 0) << viewer.Describe();
}

}  // namespace
}  // namespace tovix::e2e
