// The terminal platform in a real terminal emulator (tmux), through a small
// program on the console layer (probe/console_probe.cpp).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tmux_session.h"

namespace tovix::e2e {
namespace {

// The path is quoted but the mode is not, and callers append shell redirections to the result, as
// in Probe("error") + " >report".
std::string Probe(const std::string& mode) { return ShellQuote(BuildPath("console_probe")) + " " + mode; }

// The screen holds the words, however its lines are broken.
std::function<bool(const TmuxSession&)> Says(const std::string& words) {
  // The words are captured by value because the returned function outlives this call. Screen
  // strips trailing blanks, so one space between rows rejoins a message wrapped between words; a
  // word cut in two would not match.
  return [words](const TmuxSession& s) {
    std::string flat;
    for (const std::string& row : s.Screen()) flat += row + " ";
    return flat.find(words) != std::string::npos;
  };
}

// The terminal as the shell had it: line settings, autowrap, a visible
// cursor, the main screen.
void ExpectGivenBack(const TmuxSession& s) {
  // Call this only after WaitForExit has succeeded: the wrapper writes stty.after before the
  // status file, so both settings are complete by then. The flags below come from the live pane,
  // which the wrapper's sleep keeps open.
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_TRUE(s.Autowrap());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_FALSE(s.AlternateScreen());
}

class TerminalE2e : public TmuxTest {};

TEST_F(TerminalE2e, KeysArriveAsPcKeysWhateverStandardInputAndOutputAre) {
  // With both streams on /dev/null, the keys and the screen can only pass through the controlling
  // terminal.
  TmuxSession s(Probe("keys") + " </dev/null >/dev/null");
  ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
  EXPECT_FALSE(s.Autowrap());
  // Keys without a character give two codes, 0 and a second one: Up is 0 72, F1 is 0 59. C-c
  // arrives as plain 3 because this mode turns break checking off. The two UTF-8 bytes of é become
  // the single code 130.
  s.SendKeys({"Up", "F1", "C-c", "Enter", "BSpace", "M-n", "NPage", "C-Up", "F12", "BTab"});
  s.Type("é");
  s.SendKeys({"Escape"});
  // The Escape is told from a sequence by the pause before the next key.
  ASSERT_TRUE(s.WaitForRow(2, "0 72 0 59 3 13 8 0 49 0 81 0 141 0 134 0 15 130 27")) << s.Describe();
  // Ctrl-E is code 5, on which the probe returns before adding it to the row.
  s.SendKeys({"C-e"});
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, ColoursStandOnTheTerminalsOwnBackground) {
  TmuxSession s(Probe("colours"));
  ASSERT_TRUE(s.WaitForRow(6, "Cmd>")) << s.Describe();
  const auto rows = s.ScreenWithColours();
  // Stops the test before rows[5] could be read out of range. These indexes count from 0, while
  // GotoXY and Row count from 1.
  ASSERT_GE(rows.size(), 6u);
  // PC colours order blue and red the other way round from SGR: 1 becomes 34 and 4 becomes 31,
  // while bright 15 becomes 97. Matching the whole row also shows that no background was set.
  EXPECT_EQ(rows[0], "\x1b[34mblue");
  EXPECT_EQ(rows[1], "\x1b[36mcyan");
  EXPECT_EQ(rows[2], "\x1b[31mred");
  EXPECT_EQ(rows[3], "\x1b[97mwhite");
  EXPECT_EQ(rows[5], "\x1b[39mCmd>");  // the start colour is the terminal's default
  s.SendKeys({"Enter"});
  ASSERT_EQ(s.WaitForExit(), 0);
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, EveryCodeShowsAsItsGlyph) {
  TmuxSession s(Probe("glyphs"));
  ASSERT_TRUE(s.WaitForRow(6, "Cmd>")) << s.Describe();
  // The probe skips codes 7, 8, 10 and 13, so 252 glyphs fill three rows of 80 and leave 12 on row
  // 4, which therefore starts at code 244.
  EXPECT_TRUE(s.Row(1).starts_with(" ☺☻♥♦♣♠○♂♀♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#")) << s.Row(1);
  EXPECT_NE(s.Row(2).find("}~⌂ÇüéâäàåçêëèïîìÄÅ"), std::string::npos);
  EXPECT_NE(s.Row(3).find("╔╩╦╠═╬"), std::string::npos);
  EXPECT_TRUE(s.Row(4).starts_with("⌠⌡÷≈°∙·√ⁿ²■")) << s.Row(4);
  EXPECT_EQ(s.Cursor(), std::make_pair(6, 6));  // no code moved the terminal's cursor
  s.SendKeys({"Enter"});
  ASSERT_EQ(s.WaitForExit(), 0);
}

TEST_F(TerminalE2e, CtrlCEndsTheProgramWhileBreakCheckingIsOn) {
  TmuxSession s(Probe("break"));
  ASSERT_TRUE(s.WaitForRow(1, "Waiting")) << s.Describe();
  s.SendKeys({"C-c"});
  // That is 130. The wrapper traps INT, so it survives to record the status.
  ASSERT_EQ(s.WaitForExit(), 128 + SIGINT) << s.Describe();
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, OnceBreakCheckingIsOffAnInterruptIsACtrlBreak) {
  TmuxSession s(Probe("keys"));
  ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
  // No key is typed here, so the first 3 can only come from the signal; the C-c below adds the
  // second.
  ASSERT_TRUE(s.Signal(SIGINT));
  ASSERT_TRUE(s.WaitForRow(2, "3")) << s.Describe();
  s.SendKeys({"C-c"});
  ASSERT_TRUE(s.WaitForRow(2, "3 3")) << s.Describe();
  s.SendKeys({"C-e"});
  ASSERT_EQ(s.WaitForExit(), 0);
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, SignalsThatEndTheProgramGiveTheTerminalBack) {
  // Each signal ends its probe, so each needs a session of its own.
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    TmuxSession s(Probe("keys"));
    ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
    ASSERT_TRUE(s.Signal(signal));
    ASSERT_EQ(s.WaitForExit(), 128 + signal) << signal;
    ExpectGivenBack(s);
    EXPECT_TRUE(s.Row(1).starts_with("Keys:")) << s.Describe();  // the last screen stays
  }
}

TEST_F(TerminalE2e, AStopGivesTheTerminalBackAndContinuingRedraws) {
  TmuxSession s(Probe("keys"));
  ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
  ASSERT_TRUE(s.Signal(SIGTSTP));
  // The probe runs with autowrap off, so its return shows that the terminal has been given back.
  // Clearing the screen before that could race with the stop.
  ASSERT_TRUE(s.WaitUntil([](const TmuxSession& t) { return t.Autowrap(); })) << s.Describe();
  s.Tmux("send-keys -R -t e2e");  // the screen is cleared meanwhile
  ASSERT_TRUE(s.WaitForRow(1, ""));
  // Row 1 has been seen empty, so "Keys:" can only reappear through a redraw.
  ASSERT_TRUE(s.Signal(SIGCONT));
  ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
  EXPECT_FALSE(s.Autowrap());
  s.SendKeys({"Down"});
  ASSERT_TRUE(s.WaitForRow(2, "0 80")) << s.Describe();
  s.SendKeys({"C-e"});
  ASSERT_EQ(s.WaitForExit(), 0);
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, ATerminalTooSmallSaysSoUntilItIsLargeEnough) {
  // One row short of the minimum; the empty directory gives the session a fresh temporary one.
  TmuxSession s(Probe("keys"), {80, 24, ""});
  ASSERT_TRUE(s.WaitUntil(Says("needs a terminal of at least 80 columns and 25 rows"))) << s.Describe();
  EXPECT_TRUE(Says("This one has 80 columns and 24 rows")(s)) << s.Describe();
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
  s.SendKeys({"Left"});
  ASSERT_TRUE(s.WaitForRow(2, "0 75")) << s.Describe();
  // Tall enough but too narrow. At 50 columns the message may wrap, which Says allows for.
  s.Resize(50, 30);
  ASSERT_TRUE(s.WaitUntil(Says("This one has 50 columns and 30 rows"))) << s.Describe();
  s.Resize(120, 40);
  ASSERT_TRUE(s.WaitForRow(2, "0 75")) << s.Describe();  // redrawn whole
  EXPECT_EQ(s.Row(1), "Keys:");
  s.SendKeys({"C-e"});
  ASSERT_EQ(s.WaitForExit(), 0);
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, ALargerTerminalShowsTheScreenInItsTopLeftCorner) {
  TmuxSession s(Probe("farewell"), {132, 43, ""});
  ASSERT_TRUE(s.WaitForRow(25, "Cmd>")) << s.Describe();
  EXPECT_EQ(s.Row(1), std::string(29, ' ') + "Last screen");
  EXPECT_FALSE(s.CursorVisible());
  // Any key would do: the probe ignores the code and writes "Q" itself before it clears the
  // screen.
  s.Type("q");
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  EXPECT_EQ(s.Row(4), std::string(31, ' ') + "Have a nice day!");
  // The prompt stood on this row, so a blank one shows that the last clearing reached the
  // terminal.
  EXPECT_EQ(s.Row(25), "");
  // The shell's prompt comes where the console's cursor stands.
  EXPECT_EQ(s.Cursor(), std::make_pair(1, 5));
  ExpectGivenBack(s);
}

TEST_F(TerminalE2e, TheErrorReportShowsAtTheCursorOrGoesToStandardOutput) {
  {
    TmuxSession s(Probe("error"));
    // The status is the code given to IoErrorStop, the same 5 that the report prints as 005.
    ASSERT_EQ(s.WaitForExit(), 5) << s.Describe();
    ASSERT_TRUE(s.WaitForRow(5, "Runtime error 005 at 0001:0000.")) << s.Describe();
    EXPECT_EQ(s.Row(1), "Before the error");
    ExpectGivenBack(s);
  }
  {
    TmuxSession s(Probe("error") + " >report");
    ASSERT_EQ(s.WaitForExit(), 5) << s.Describe();
    std::ifstream report(s.workingDirectory() + "/report", std::ios::binary);
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_EQ(text.str(), "Runtime error 005 at 0001:0000.\r\n");
    EXPECT_EQ(s.Row(5), "");
    ExpectGivenBack(s);
  }
}

// A file-size limit on standard output costs the report, never the code.
TEST_F(TerminalE2e, UnderAFileSizeLimitTheStatusIsStillTheReportsCode) {
  // The limit is set in the command's own shell, so the wrapper can still write its status files.
  // The redirection creates the report, but not one byte fits in it.
  TmuxSession s("ulimit -f 0; " + Probe("error") + " >report");
  ASSERT_EQ(s.WaitForExit(), 5) << s.Describe();
  EXPECT_EQ(std::filesystem::file_size(s.workingDirectory() + "/report"), 0u);
  ExpectGivenBack(s);
}

// A plain TEST without the tmux fixture, so it also runs where tmux is not installed.
TEST(TerminalE2eWithoutTmux, WithoutAControllingTerminalOneLineOnStandardError) {
  TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();  // a new session has no controlling terminal
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = ::open("/dev/null", O_RDONLY);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    const std::string probe = BuildPath("console_probe");
    ::execl(probe.c_str(), probe.c_str(), "keys", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A failed exec would also give a non-zero status, 127; the message checked below tells the two
  // apart.
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::ifstream errors(err), output(out);
  std::stringstream e, o;
  e << errors.rdbuf();
  o << output.rdbuf();
  EXPECT_EQ(o.str(), "");
  const std::string line = e.str();
  EXPECT_NE(line.find("needs a terminal"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

}  // namespace
}  // namespace tovix::e2e
