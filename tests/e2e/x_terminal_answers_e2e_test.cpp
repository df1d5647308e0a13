// What real terminal emulators answer the platform's start-up questions,
// and what comes of it, on a private X display: a terminal that reads bytes
// (rxvt-unicode under LANG=C), a light xterm seen through GNU screen and
// through tmux (with the user's word), and zutty, which answers no mode
// question, with its Alt as it was after the end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

using TerminalAnswers = XTerminalTest;

// The viewer's report until a key ends it: the text of the report's screen
// on the terminal's own background, up to where the multiplexer said the
// program ended.
std::vector<std::string> ReportOnTheOwnBackground(XTerminalSession& s, const std::string& ended) {
  EndTheViewer(s, "milliseconds", ended);
  const std::string sent = s.Sent();
  const std::string shown = sent.substr(0, sent.find(ended));
  // From the screen that shows the report on: the banner comes before it,
  // drawn before a late answer came.
  const std::size_t report = shown.find("milliseconds");
  EXPECT_NE(report, std::string::npos) << s.Describe();
  return TextOnTheOwnBackground(shown, shown.rfind("\x1b[H", report));
}

// rxvt-unicode under LANG=C shows the two bytes of a UTF-8 no-break space
// as two characters and repeats nothing: it must not be taken for a
// terminal that repeats (every rule drawn as one glyph and a count it drops).
TEST_F(TerminalAnswers, RxvtUnicodeUnderLangCIsNoTerminalThatRepeats) {
  SKIP_WITHOUT("urxvt");
  XTerminalSession s = Run({"urxvt", "-geometry", "80x25", "-e"}, ShellQuote(Built("TovixCFG")), ":",
                           {"LANG=C", "LC_ALL=C", "LC_CTYPE=C"});
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_TRUE(s.Wait([&] {
    if (s.Sent().find("Cmd>") != std::string::npos) return true;
    s.Keys({"Return"});
    return false;
  })) << s.Describe();
  // No repeat (`CSI n b`) anywhere.
  const std::string sent = s.Sent();
  bool repeated = false;
  for (std::size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
    const std::size_t end = sent.find_first_not_of("0123456789", at + 2);
    repeated = repeated || (end != std::string::npos && end > at + 2 && sent[end] == 'b');
  }
  EXPECT_FALSE(repeated) << s.Describe();
}

// A light xterm with GNU screen in it: screen answers the attributes itself
// and passes the background question on; the late answer still draws the
// viewer in the PC's colours, so that no text stands on xterm's white.
TEST_F(TerminalAnswers, ALightXtermThroughGnuScreenShowsTheViewerReadable) {
  SKIP_WITHOUT("xterm", "screen");
  PutSoundFile();
  const std::string screens = dir_.path() + "/screens";
  std::filesystem::create_directory(screens);
  std::filesystem::permissions(screens, std::filesystem::perms::owner_all);
  XTerminalSession s =
      Run(Xterm(), "screen -q -c /dev/null -s /bin/sh " + ShellQuote(Built("TovixRead")), ":", {"SCREENDIR=" + screens});
  ASSERT_TRUE(s.Started()) << s.Describe();
  EXPECT_EQ(ReportOnTheOwnBackground(s, "[screen is terminating]"), std::vector<std::string>{}) << s.Describe();
}

// tmux 3.3a answers no background question: on a light xterm the user says
// so, and the viewer is drawn in the PC's colours.
TEST_F(TerminalAnswers, ALightXtermThroughTmuxWithTheUsersWord) {
  SKIP_WITHOUT("xterm", "tmux");
  PutSoundFile();
  const std::string tmux = "tmux -S " + ShellQuote(dir_.path() + "/tmux.socket") + " -f /dev/null";
  // One row more than the screen: tmux takes one for its status line.
  XTerminalSession s = Run({"xterm", "-geometry", "80x26", "-e"},
                           tmux + " new-session " + ShellQuote(ShellQuote(Built("TovixRead")) + " --colours=pc"));
  ASSERT_TRUE(s.Started()) << s.Describe();
  EXPECT_EQ(ReportOnTheOwnBackground(s, "[exited]"), std::vector<std::string>{}) << s.Describe();
  RunCommand(tmux + " kill-server 2>/dev/null");
}

// zutty answers no mode question and its Alt sends Escape: after the end,
// Alt-a still types ESC a in the shell, not an 8-bit character.
TEST_F(TerminalAnswers, ZuttysAltIsAsItWasAfterTheEnd) {
  SKIP_WITHOUT("zutty");
  const std::string typed = dir_.path() + "/typed";
  XTerminalSession s = Run({"zutty", "-geometry", "80x25", "-e"},
                           ShellQuote(Built("console_probe")) + " keys; stty raw -echo; head -c 2 >" +
                               ShellQuote(typed) + "; stty sane",
                           ":", {"LIBGL_ALWAYS_SOFTWARE=1"});
  if (!s.Started()) GTEST_SKIP() << "zutty does not run on this display: " << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  ASSERT_TRUE(s.TypeUntilSent("ctrl+e")) << s.Describe();
  ASSERT_TRUE(s.Wait([&] { return s.Sent().find("\x1b[?25h") != std::string::npos; })) << s.Describe();
  // The end leaves no Alt mode of its own behind.
  EXPECT_EQ(s.Sent().find("\x1b[?1036l"), std::string::npos) << s.Describe();
  ASSERT_TRUE(s.Wait([&] {
    if (ReadWhole(typed).size() >= 2) return true;
    s.Keys({"alt+a"});
    return false;
  })) << s.Describe();
  EXPECT_EQ(ReadWhole(typed).substr(0, 2), "\x1b" "a") << s.Describe();
}

// In xterm, which offers modifyOtherKeys, the keys it tells apart read as
// the PC reads them (the probe shows a key's character, and its second
// code where the character is 0): Ctrl-Enter as 10, not Enter's 13,
// Alt-Backspace, Ctrl-C as a key; afterwards its state is as before.
TEST_F(TerminalAnswers, XtermsOtherKeysReadAsThePcsAndComeBackAsTheyWere) {
  SKIP_WITHOUT("xterm");
  const std::string after = dir_.path() + "/other-keys";
  XTerminalSession s = Run(Xterm(), ShellQuote(Built("console_probe")) + " keys; stty raw -echo min 0 time 5; " +
                                        "printf '\\033[?4m'; cat >" + ShellQuote(after) + "; stty sane");
  ASSERT_TRUE(s.Started()) << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  s.Keys({"ctrl+Return", "alt+BackSpace", "ctrl+c", "a"});
  ASSERT_TRUE(s.WaitForKeys("10 0 14 3 97 ")) << s.Describe();
  s.Keys({"ctrl+e"});
  ASSERT_TRUE(s.Wait([&] { return ReadWhole(after).find('m') != std::string::npos; })) << s.Describe();
  EXPECT_EQ(ReadWhole(after), "\x1b[>4;0m") << s.Describe();
}

}  // namespace
}  // namespace tovix::e2e
