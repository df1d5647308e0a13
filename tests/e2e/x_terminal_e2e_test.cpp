// The terminal platform in real terminal emulators at their default
// settings (xterm, st, kitty) on a private X display: keys typed as a user
// types them, read in the modes the platform sets; the modes given back as
// the user had them; colours readable on xterm's white background.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

std::string Probe(const std::string& mode) { return ShellQuote(Built("console_probe")) + " " + mode; }

using XTerminals = XTerminalTest;

// Answers to `CSI ? n $ p`: `CSI ? n ; s $ y`, s = 1 set, 2 reset.
std::string ModeAnswer(int mode, int state) {
  return "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
}

TEST_F(XTerminals, XtermReadsAltAndCursorKeysAsThePcAndGetsItsModesBack) {
  SKIP_WITHOUT("xterm");
  XTerminalSession s = Run(Xterm(), Probe("keys"));
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  // Alt-N with Alt as an Escape prefix (xterm's default is 8-bit meta, read
  // as a character); Up and Home in application cursor mode.
  s.Keys({"alt+n", "Up", "Home", "Delete", "F1", "shift+F3"});
  ASSERT_TRUE(s.WaitForKeys("0 49 0 72 0 71 0 83 0 59 0 86 ")) << s.Describe();
  s.Keys({"ctrl+e"});
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_NE(s.Sent().find(kGiveBack), std::string::npos) << s.Describe();
  // Back as xterm starts: cursor keys, keypad and metaSendsEscape all reset.
  const std::string modes = s.Modes();
  EXPECT_NE(modes.find(ModeAnswer(1, 2)), std::string::npos) << s.Describe();
  EXPECT_NE(modes.find(ModeAnswer(66, 2)), std::string::npos) << s.Describe();
  EXPECT_NE(modes.find(ModeAnswer(1036, 2)), std::string::npos) << s.Describe();
}

TEST_F(XTerminals, AUsersOwnSettingsOfTheModesComeBackAsTheyWere) {
  SKIP_WITHOUT("xterm");
  // A user who has application cursor keys, keypad transmit and
  // metaSendsEscape on already.
  XTerminalSession s = Run(Xterm(), Probe("keys"), "printf '\\033[?1h\\033=\\033[?1036h'");
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  s.Keys({"alt+q"});
  ASSERT_TRUE(s.WaitForKeys("0 16 ")) << s.Describe();
  s.Keys({"ctrl+e"});
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  const std::string modes = s.Modes();
  EXPECT_NE(modes.find(ModeAnswer(1, 1)), std::string::npos) << s.Describe();
  EXPECT_NE(modes.find(ModeAnswer(66, 1)), std::string::npos) << s.Describe();
  EXPECT_NE(modes.find(ModeAnswer(1036, 1)), std::string::npos) << s.Describe();
}

TEST_F(XTerminals, TheErrorStopGivesTheModesBackToo) {
  SKIP_WITHOUT("xterm");
  XTerminalSession s = Run(Xterm(), Probe("error"));
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_EQ(s.WaitForExit(), 5) << s.Describe();
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  const std::string sent = s.Sent();
  const std::size_t report = sent.find("Runtime error 005 at 0001:0000.\r\n");
  ASSERT_NE(report, std::string::npos) << s.Describe();
  EXPECT_NE(sent.find(kGiveBack, report), std::string::npos) << s.Describe();
  const std::string modes = s.Modes();
  EXPECT_NE(modes.find(ModeAnswer(1, 2)), std::string::npos) << s.Describe();
  EXPECT_NE(modes.find(ModeAnswer(1036, 2)), std::string::npos) << s.Describe();
}

TEST_F(XTerminals, StSendsItsEditingKeysInKeypadTransmitMode) {
  SKIP_WITHOUT("st");
  XTerminalSession s = Run({"st", "-g", "80x25", "-e"}, Probe("keys"));
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  // Outside keypad transmit st sends Delete as ESC [ P (F1's form) and
  // Insert as ESC [ 4 h.
  s.Keys({"Delete", "Insert", "End", "Up"});
  ASSERT_TRUE(s.WaitForKeys("0 83 0 82 0 79 0 72 ")) << s.Describe();
  s.Keys({"ctrl+e"});
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_NE(s.Sent().find(kGiveBack), std::string::npos) << s.Describe();
}

TEST_F(XTerminals, KittyHasTheKeyboardProtocolPushedAndPoppedAgain) {
  SKIP_WITHOUT("kitty");
  // Without a GPU kitty draws with the software OpenGL of Mesa.
  // The probe ends by a signal: with the protocol on, kitty sends Ctrl-E as
  // `CSI 101 ; 5 u`.
  const std::string pidFile = dir_.path() + "/kitty-probe.pid";
  XTerminalSession s = Run({"kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
                            "-o", "remember_window_size=no"},
                           "sh -c " + ShellQuote("echo $$ >" + ShellQuote(pidFile) + "; exec " + Probe("keys")), ":",
                           {"LIBGL_ALWAYS_SOFTWARE=1"});
  if (!s.Started()) GTEST_SKIP() << "kitty does not run on this display: " << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  s.Keys({"a", "Up", "F1"});
  ASSERT_TRUE(s.WaitForKeys("97 0 72 0 59 ")) << s.Describe();
  ASSERT_EQ(::kill(std::stoi(ReadWhole(pidFile)), SIGTERM), 0);
  ASSERT_EQ(s.WaitForExit(), 128 + SIGTERM) << s.Describe();
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  const std::string sent = s.Sent();
  EXPECT_NE(sent.find("\x1b[>1u"), std::string::npos) << s.Describe();
  EXPECT_NE(sent.find("\x1b[m\x1b[?7h\x1b[?25h\x1b[<u"), std::string::npos)
      << s.Describe();
  // The protocol's stack is as it was: no flags.
  EXPECT_NE(s.Modes().find("\x1b[?0u"), std::string::npos) << s.Describe();
}

// An emulator that crashes ends every wait of the session at once, and the
// session says so: nothing it would show can come any more.
TEST_F(XTerminals, AnEmulatorsEndEndsTheWaitsAndIsNamed) {
  SKIP_WITHOUT("xterm");
  XTerminalSession s = Run(Xterm(), Probe("keys"));
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  ASSERT_EQ(::kill(s.EmulatorPid(), SIGSEGV), 0);
  EXPECT_FALSE(s.Wait([] { return false; }, std::chrono::minutes(5)));
  EXPECT_FALSE(s.WaitForKeys("0 49 "));
  EXPECT_EQ(s.WaitForExit(), std::nullopt);
  EXPECT_EQ(s.Picture(), std::nullopt);
  EXPECT_NE(s.Describe().find("the emulator has ended: killed by signal 11"), std::string::npos) << s.Describe();
}

// The bytes the viewer sent between its start's questions and the give-back,
// once its report has been shown and a key has ended it.
std::string ViewerRun(XTerminalSession& s) {
  if (!s.Started()) ADD_FAILURE() << s.Describe();
  EndTheViewer(s, "Continue", kGiveBack);
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  const std::string sent = s.Sent();
  const std::size_t start = sent.find("\x1b[c");
  const std::size_t end = sent.find(kGiveBack);
  if (start == std::string::npos || end == std::string::npos || end < start) {
    ADD_FAILURE() << s.Describe();
    return {};
  }
  return sent.substr(start + 3, end - start - 3);
}

// The viewer's report on an emulator whose background is white by default.
void ExpectTheViewerOnThePcsBlack(XTerminalSession& s) {
  const std::string sent = ViewerRun(s);
  EXPECT_NE(sent.find("Continue"), std::string::npos) << s.Describe();
  EXPECT_EQ(TextOnTheOwnBackground(sent), std::vector<std::string>{}) << s.Describe();
}

using ViewerInAnEmulator = XTerminals;
using ViewerOnWhite = ViewerInAnEmulator;
using ViewerOnBlack = ViewerInAnEmulator;

TEST_F(ViewerOnWhite, XtermWhichSaysItsBackgroundWhenAsked) {
  SKIP_WITHOUT("xterm");
  PutSoundFile();
  XTerminalSession s = Run(Xterm(), ShellQuote(Built("TovixRead")));
  ExpectTheViewerOnThePcsBlack(s);
}

TEST_F(ViewerOnWhite, RxvtUnicodeWhichNamesItInTheEnvironment) {
  SKIP_WITHOUT("urxvt");
  PutSoundFile();
  XTerminalSession s = Run({"urxvt", "-geometry", "80x25", "-e"}, ShellQuote(Built("TovixRead")));
  ExpectTheViewerOnThePcsBlack(s);
  // Its modes as it starts.
  const std::string modes = s.Modes();
  EXPECT_NE(modes.find(ModeAnswer(1, 2)), std::string::npos) << s.Describe();
  EXPECT_NE(modes.find(ModeAnswer(66, 2)), std::string::npos) << s.Describe();
}

// On a dark background the start colour stays the terminal's own: every
// text of the report stands on the terminal's background, none on a black
// drawn by the program.
TEST_F(ViewerOnBlack, XtermKeepsItsOwnColoursForTheStartColour) {
  SKIP_WITHOUT("xterm");
  PutSoundFile();
  XTerminalSession s = Run({"xterm", "-geometry", "80x25", "-bg", "black", "-fg", "grey", "-e"},
                           ShellQuote(Built("TovixRead")));
  const std::string sent = ViewerRun(s);
  std::string own;
  for (const std::string& run : TextOnTheOwnBackground(sent)) own += run;
  EXPECT_NE(own.find("Continue"), std::string::npos) << s.Describe();
  EXPECT_NE(own.find("milliseconds"), std::string::npos) << s.Describe();
}

// The first question's rule of 80 double lines: one glyph and a count where
// the terminal repeats a glyph that is not ASCII, 80 glyphs where it does
// not.
struct RepeatCase {
  const char* name;
  std::vector<std::string> emulator;
  bool repeats;
  std::vector<std::string> environment = {};
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class ARule : public XTerminals, public testing::WithParamInterface<RepeatCase> {};

TEST_P(ARule, IsOneGlyphRepeatedWhereTheTerminalRepeats) {
  const RepeatCase& c = GetParam();
  // The emulator, and the program it runs where it runs one (GNU screen).
  const auto e = std::find(c.emulator.begin(), c.emulator.end(), "-e");
  SKIP_WITHOUT(c.emulator.front(), e != c.emulator.end() && e + 1 != c.emulator.end() ? *(e + 1) : "sh");
  XTerminalSession s = Run(c.emulator, ShellQuote(Built("TovixCFG")), ":", c.environment);
  ASSERT_TRUE(s.Started()) << s.Describe();
  // Past the title (a key typed before it empties the keyboard buffer is
  // dropped).
  const std::string rule = "\xe2\x95\x90";
  ASSERT_TRUE(s.Wait([&] {
    if (s.Sent().find(rule) != std::string::npos) return true;
    s.Keys({"Return"});
    return false;
  })) << s.Describe();
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += rule;
  const std::string sent = s.Sent();
  EXPECT_EQ(sent.find(rule + "\x1b[79b") != std::string::npos, c.repeats) << s.Describe();
  EXPECT_EQ(sent.find(eighty) != std::string::npos, !c.repeats) << s.Describe();
}

INSTANTIATE_TEST_SUITE_P(Emulators, ARule,
                         testing::Values(RepeatCase{"Xterm", {"xterm", "-geometry", "80x25", "-e"}, true},
                                         // On a dark background, where the start colour stays the terminal's own.
                                         RepeatCase{"XtermOnBlack",
                                                    {"xterm", "-geometry", "80x25", "-bg", "black", "-fg", "grey",
                                                     "-e"},
                                                    true},
                                         RepeatCase{"St", {"st", "-g", "80x25", "-e"}, true},
                                         RepeatCase{"RxvtUnicode", {"urxvt", "-geometry", "80x25", "-e"}, false},
                                         // It answers the position itself and repeats nothing.
                                         RepeatCase{"GnuScreenInALightXterm",
                                                    {"xterm", "-geometry", "80x25", "-e", "screen", "-q", "-c",
                                                     "/dev/null"},
                                                    false},
                                         RepeatCase{"Kitty",
                                                    {"kitty", "-o", "initial_window_width=80c", "-o",
                                                     "initial_window_height=25c", "-o", "remember_window_size=no"},
                                                    true,
                                                    {"LIBGL_ALWAYS_SOFTWARE=1"}}),
                         testing_support::ByName());

}  // namespace
}  // namespace tovix::e2e
