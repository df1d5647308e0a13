// rxvt-unicode under LANG=C reads bytes, not UTF-8: the configurator draws
// its rules there in DEC line drawing and its text in ASCII, and leaves the
// terminal in ASCII after every frame. What it sent (recorded by script(1))
// is read by the terminal model.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/terminal_model.h"
#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

// A row of the model that is the rule across the screen, in line drawing.
bool ShowsTheRule(const terminal_model::TerminalModel& terminal) {
  for (int row = 1; row <= terminal.rows(); ++row) {
    bool rule = true;
    for (int column = 1; column <= kColumns && rule; ++column) rule = terminal.At(column, row).glyph == U'─';
    if (rule) return true;
  }
  return false;
}

std::string Row(const terminal_model::TerminalModel& terminal, int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    const char32_t glyph = terminal.At(column, row).glyph;
    text += glyph == U'─' ? '-' : glyph < 0x80 ? static_cast<char>(glyph) : '~';
  }
  return text;
}

using XTerminalCharacters = XTerminalTest;

TEST_F(XTerminalCharacters, RxvtUnicodeUnderLangCDrawsTheRulesInLineDrawing) {
  SKIP_WITHOUT("urxvt");
  XTerminalSession s =
      Run({"urxvt", "+sb", "-geometry", "80x25", "-e"}, ShellQuote(Built("TovixCFG")), ":", {"LANG=C", "LC_ALL=C"});
  if (!s.Started()) GTEST_SKIP() << "urxvt does not run on this display: " << s.Describe();

  std::string sent;
  const auto shown = [&] {
    sent = s.Sent();
    terminal_model::TerminalModel terminal({.set = terminal::CharacterSet::kAscii});
    terminal.Feed(sent);
    return terminal;
  };
  ASSERT_TRUE(s.Wait([&] {
    const terminal_model::TerminalModel terminal = shown();
    return ShowsTheRule(terminal) && terminal.inAscii();
  }, std::chrono::seconds(30)))
      << s.Describe();
  const terminal_model::TerminalModel terminal = shown();
  // Text in ASCII alone, boxes in line drawing, designated before them.
  // (Before the first clear: the question whether the terminal reads UTF-8.)
  const std::size_t drawn = sent.find("\x1b[2J");
  ASSERT_NE(drawn, std::string::npos);
  EXPECT_TRUE(std::none_of(sent.begin() + static_cast<std::ptrdiff_t>(drawn), sent.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      << testing::PrintToString(sent.substr(drawn));
  EXPECT_NE(sent.find("\x1b)0"), std::string::npos);
  std::string screen;
  for (int row = 1; row <= kRows; ++row) screen += Row(terminal, row) + "\n";
  EXPECT_EQ(screen.find('~'), std::string::npos) << "a glyph neither ASCII nor the rule:\n" << screen;
}

}  // namespace
}  // namespace tovix::e2e
