// What the programs leave on the screen of a real terminal emulator on a
// private X display: everything they sent, read by the terminal model at
// the window's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/x_terminal.h"
#include "support/terminal_model.h"

namespace tovix::e2e {
namespace {

namespace model = terminal_model;

std::string Built(const std::string& name) { return std::filesystem::absolute(BuildPath(name)).string(); }

// What the platform sends at every end.
constexpr char kGiveBack[] = "\x1b[m\x1b[?7h\x1b[?25h";

class WindowLargerThanTheScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingTool({"Xvfb", "xdotool", "script", "xterm"});
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    if (display_.name().empty()) GTEST_FAIL() << "Xvfb did not start";
    std::ofstream(dir_.path() + "/tovix.cfg", std::ios::binary)
        << "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n";
  }

  // Everything the viewer sent in the emulator, from its start to its end.
  std::string ViewerRun(const std::vector<std::string>& emulator) {
    XTerminalSession::Options options;
    options.emulator = emulator;
    options.workingDirectory = dir_.path();
    options.before = ":";
    XTerminalSession s(display_, ShellQuote(Built("TovixRead")), options);
    if (!s.Started()) ADD_FAILURE() << s.Describe();
    if (!WaitFor([&] { return s.Sent().find("Continue") != std::string::npos; })) ADD_FAILURE() << s.Describe();
    // A key typed before the viewer empties the keyboard buffer is dropped.
    if (!WaitFor([&] {
          s.Keys({"space"});
          return s.Sent().find(kGiveBack) != std::string::npos;
        })) {
      ADD_FAILURE() << s.Describe();
    }
    EXPECT_EQ(s.WaitForExit(), 0) << s.Describe();
    // After script(1)'s own first line, which the terminal never got.
    const std::string sent = s.Sent();
    return sent.substr(sent.find('\n') + 1);
  }

  XDisplay display_;
  TempDir dir_;
};

// xterm's background is white by default: the programs draw the PC's
// colours, a black block of 80 x 25, and the rest of a larger window keeps
// xterm's own colours while they run and after they end (xterm erases in the
// colour set).
TEST_F(WindowLargerThanTheScreen, ALightXtermKeepsItsOwnColoursAroundTheBlock) {
  const std::string sent = ViewerRun({"xterm", "-geometry", "100x30", "-e"});
  model::TerminalModel terminal({100, 30, true, true});  // xterm erases in the colour set and repeats
  std::size_t blackInside = 0;
  // Fed a piece at a time, so that every state between is looked at.
  for (std::size_t at = 0; at < sent.size(); at += 64) {
    terminal.Feed(std::string_view(sent).substr(at, 64));
    for (int row = 1; row <= 30; ++row) {
      for (int column = row > 25 ? 1 : 81; column <= 100; ++column) {
        ASSERT_EQ(terminal.At(column, row).bg, model::kDefaultColour)
            << "at " << column << "," << row << " after " << at << " bytes";
      }
    }
  }
  // The block itself is drawn in the PC's colours, cell by cell.
  std::size_t ownInside = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      blackInside += terminal.At(column, row).bg == 0 ? 1 : 0;
      ownInside += terminal.At(column, row).bg == model::kDefaultColour ? 1 : 0;
    }
  }
  EXPECT_GT(blackInside, 0u);
  EXPECT_EQ(ownInside, 0u);
}

}  // namespace
}  // namespace tovix::e2e
