// What the programs leave on the screen of a real terminal emulator on a
// private X display: everything they sent, read by the terminal model at
// the window's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/terminal_model.h"
#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

namespace model = terminal_model;

class WindowLargerThanTheScreen : public XTerminalTest {
 protected:
  void SetUp() override {
    SKIP_WITHOUT("xterm");
    XTerminalTest::SetUp();
    PutSoundFile();
  }

  // Everything the viewer sent in the emulator, from its start to its end.
  std::string ViewerRun(const std::vector<std::string>& emulator) {
    XTerminalSession s = Run(emulator, ShellQuote(Built("TovixRead")));
    if (!s.Started()) ADD_FAILURE() << s.Describe();
    EndTheViewer(s, "Continue", kGiveBack);
    // After script(1)'s own first line, which the terminal never got.
    const std::string sent = s.Sent();
    return sent.substr(sent.find('\n') + 1);
  }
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
