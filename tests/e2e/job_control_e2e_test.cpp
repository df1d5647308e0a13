// The terminal platform as a job of an interactive bash in tmux: started in
// the background, or sent there with `bg` after a stop, it leaves the
// shell its terminal as it was, stopped until `fg`; in the foreground again
// it reads the next key at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tmux_session.h"

namespace tovix::e2e {
namespace {

// An interactive bash that tells of a job's stop at once (set -b).
std::string Bash() { return "exec env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"; }

std::string Probe() { return ShellQuote(BuildPath("console_probe")) + " keys"; }

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// What a program that takes the terminal sends first and last: none of it
// may come from a job in the background.
constexpr const char* kTakes[] = {"\x1b[?u", "\x1b[c", "\x1b[?1h", "\x1b=", "\x1b[?7l"};

bool TakesTheTerminal(const std::string& output) {
  return std::any_of(std::begin(kTakes), std::end(kTakes),
                     [&](const char* bytes) { return output.find(bytes) != std::string::npos; });
}

class JobControlE2e : public TmuxTest {
 protected:
  // Everything the pane is sent from now on is kept (Sent).
  void KeepWhatIsSent(const TmuxSession& s) {
    sent_ = s.workingDirectory() + "/sent";
    s.Tmux("pipe-pane -o -t e2e " + ShellQuote("cat >>" + ShellQuote(sent_)));
  }
  std::string Sent() const {
    std::ifstream in(sent_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Runs a command line in the shell and waits for the mark it prints.
  static bool Run(const TmuxSession& s, const std::string& line, const std::string& mark) {
    s.Type(line);
    s.SendKeys({"Enter"});
    return s.WaitForText(mark);
  }
  // Whether the shell's terminal settings now are those it had at the
  // start: `mark`=0 printed (the command line itself shows `mark`=$?).
  static bool Unchanged(const TmuxSession& s, const std::string& mark) {
    s.Type("stty -g >now; cmp -s start now; echo " + mark + "=$?");
    s.SendKeys({"Enter"});
    s.WaitUntil([&](const TmuxSession& t) {
      return t.Text().find(mark + "=0") != std::string::npos || t.Text().find(mark + "=1") != std::string::npos;
    });
    return s.Text().find(mark + "=0") != std::string::npos;
  }

  std::string sent_;
  static void ReadsAKeyAtOnceThenEnds(const TmuxSession& s) {
    ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
    s.SendKeys({"Down"});
    ASSERT_TRUE(s.WaitForRow(2, "0 80")) << s.Describe();
    s.SendKeys({"C-e"});
    ASSERT_TRUE(s.WaitUntil([](const TmuxSession& t) { return t.Autowrap() && t.CursorVisible(); }))
        << s.Describe();
  }
  // Nothing the terminal answered reached the shell as a command; brought
  // to the foreground, the job reads a key and ends, and leaves the shell
  // its settings as they were.
  static void ForegroundEndsIt(const TmuxSession& s) {
    EXPECT_EQ(s.Text().find("not found"), std::string::npos) << s.Describe();
    s.Type("fg");
    s.SendKeys({"Enter"});
    ReadsAKeyAtOnceThenEnds(s);
    EXPECT_TRUE(Unchanged(s, "ended")) << s.Describe();
    s.Type("exit");
    s.SendKeys({"Enter"});
    EXPECT_EQ(s.WaitForExit(), 0) << s.Describe();
  }
};

TEST_F(JobControlE2e, ABackgroundJobLeavesTheShellItsTerminalUntilItIsInTheForeground) {
  TmuxSession s(Bash());
  ASSERT_TRUE(s.WaitForText("$")) << s.Describe();
  ASSERT_TRUE(Run(s, "set -b; stty -g >start; echo ready=$?", "ready=0"));
  KeepWhatIsSent(s);
  ASSERT_TRUE(Run(s, Probe() + " &", "Stopped")) << s.Describe();
  EXPECT_FALSE(TakesTheTerminal(Sent())) << testing::PrintToString(Sent());
  EXPECT_TRUE(Unchanged(s, "background")) << s.Describe();
  ForegroundEndsIt(s);
}

TEST_F(JobControlE2e, AJobSentToTheBackgroundAfterAStopWaitsThereForTheForeground) {
  TmuxSession s(Bash());
  ASSERT_TRUE(s.WaitForText("$")) << s.Describe();
  ASSERT_TRUE(Run(s, "set -b; stty -g >start; echo ready=$?", "ready=0"));
  s.Type(Probe());
  s.SendKeys({"Enter"});
  ASSERT_TRUE(s.WaitForRow(1, "Keys:")) << s.Describe();
  // Ctrl-Z is a key once Ctrl-Break checking is off: the stop comes by kill.
  ASSERT_TRUE(s.Signal(SIGTSTP));
  ASSERT_TRUE(s.WaitForText("Stopped")) << s.Describe();
  KeepWhatIsSent(s);
  s.Type("bg");
  s.SendKeys({"Enter"});
  // Continued in the background, it stops again before it sets anything.
  ASSERT_TRUE(s.WaitUntil([](const TmuxSession& t) { return Count(t.Text(), "Stopped") >= 2; })) << s.Describe();
  EXPECT_FALSE(TakesTheTerminal(Sent())) << testing::PrintToString(Sent());
  EXPECT_EQ(s.Format("#{keypad_cursor_flag}#{keypad_flag}"), "00");
  EXPECT_TRUE(Unchanged(s, "background")) << s.Describe();
  ForegroundEndsIt(s);
}

}  // namespace
}  // namespace tovix::e2e
