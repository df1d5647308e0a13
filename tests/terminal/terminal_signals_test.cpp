// The terminal platform against signals and the shell's job control: every
// signal that ends the process gives the terminal back, at once even when
// the terminal does not read; a background job leaves the terminal to the
// shell until it is in the foreground; what the user set while the program
// was stopped is what the end gives back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal/terminal_platform.h"
#include "console/terminal/terminal_signals.h"
#include "settings/stop_hold.h"
#include "support/case_names.h"
#include "support/pty.h"
#include "support/scratch_directory.h"

namespace tovix::terminal {
namespace {

constexpr char kKeyModesOn[] = "\x1b[?1h\x1b=\x1b[?1036h";
// The last of what every end sends: the first key mode set, off again.
constexpr char kLastGivenBack[] = "\x1b[?1l";
constexpr char kGivenBack[] = "\x1b[m\x1b[?7h\x1b[?25h\x1b[?1036l\x1b>\x1b[?1l";
// The terminal's answers: its key modes off (so they are set), and the
// last question's, so that the start does not wait.
constexpr char kAttributes[] = "\x1b[?1;2$y\x1b[?66;2$y\x1b[?1036;2$y\x1b[?62c";

// The shared pseudo-terminal, with line settings as a program that reads
// keys has them (what the test types before the platform starts is neither
// echoed nor held for a line's end).
using Pty = testing_support::RawPty;

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The platform in a child of its own process group on the terminal side of
// `pty`, running `body` (by default: reads keys for ever). No core dumps.
// The child starts as a program does, with the fault signals at their
// default: the address sanitizer's own handlers for them, which the test
// program inherits, would report and exit where the signal itself ends the
// program, and hide whether the platform passes the signal on.
pid_t RunInChild(const Pty& pty, void (*body)(TerminalPlatform&)) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &byDefault, nullptr);
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    if (!platform.Start()) ::_exit(90);
    body(platform);
    platform.Finish();
    ::_exit(0);
  }
  return child;
}

void ReadKeys(TerminalPlatform& platform) {
  platform.SetBreakChecking(false);
  for (;;) platform.ReadKey();
}

// Draws screen after different screen, for ever: a terminal that does not
// read soon has the program waiting to write.
void DrawForEver(TerminalPlatform& platform) {
  platform.SetBreakChecking(false);
  ScreenModel screen;
  platform.ReadScreen(screen);
  for (unsigned frame = 0;; ++frame) {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        screen.At(column, row) = Cell{static_cast<uint8_t>('A' + (frame + row + column) % 26),
                                      static_cast<uint8_t>(1 + (frame + column) % 15)};
      }
    }
    platform.Present(screen);
  }
}

// The child's end: the signal that ended it, or 1000 + its exit status.
int Ending(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// The same, but a child still running after `limit` is killed (SIGKILL).
int EndingWithin(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      return Ending(child) + 2000;
    }
    pollfd none{-1, 0, 0};
    ::poll(&none, 1, 5);
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

struct SignalCase {
  int sig;
  std::string name;
};

std::vector<SignalCase> EndingSignals() {
  std::vector<SignalCase> cases = {
      {SIGHUP, "HUP"},   {SIGQUIT, "QUIT"},     {SIGILL, "ILL"},     {SIGTRAP, "TRAP"},     {SIGABRT, "ABRT"},
      {SIGBUS, "BUS"},   {SIGFPE, "FPE"},       {SIGUSR1, "USR1"},   {SIGSEGV, "SEGV"},     {SIGUSR2, "USR2"},
      {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},     {SIGTERM, "TERM"},   {SIGXCPU, "XCPU"},     {SIGXFSZ, "XFSZ"},
      {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGSYS, "SYS"},
#ifdef TOVIX_LINUX_EXTRAS
      {SIGIO, "IO"},     {SIGPWR, "PWR"},       {SIGSTKFLT, "STKFLT"},
#endif
  };
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) cases.push_back({sig, "RTMIN_" + std::to_string(sig - SIGRTMIN)});
#endif
  return cases;
}

// Each row on a terminal of its own, its answers typed ahead so that the
// start does not wait; `before`: its line settings before the start.
class EveryEndingSignal : public testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override { pty.Type(kAttributes); }
  Pty pty;
  const termios before = pty.Modes();
};

TEST_P(EveryEndingSignal, GivesTheTerminalBack) {
  const int sig = GetParam().sig;
  const pid_t child = RunInChild(pty, ReadKeys);
  ASSERT_NE(pty.ReceiveUntil(kKeyModesOn).find(kKeyModesOn), std::string::npos);
  ::kill(child, sig);
  EXPECT_EQ(Ending(child), sig);
  const std::string end = pty.ReceiveUntil(kLastGivenBack);
  EXPECT_TRUE(end.ends_with(kGivenBack)) << testing::PrintToString(end);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
}

// The terminal reads nothing more once the program has filled what it
// holds; the end must not wait for it, and the terminal finds the modes
// given back when it reads again.
TEST_P(EveryEndingSignal, GivesTheTerminalBackAtOnceWhenTheTerminalDoesNotRead) {
  const int sig = GetParam().sig;
  const pid_t child = RunInChild(pty, DrawForEver);
  // Full: what is unread stops growing.
  int unread = -1;
  int still = 0;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       still < 3 && std::chrono::steady_clock::now() < deadline;) {
    const int now = pty.Unread();
    still = now > 0 && now == unread ? still + 1 : 0;
    unread = now;
    pollfd none{-1, 0, 0};
    ::poll(&none, 1, 20);
  }
  // And whatever room is left taken by another writer.
  const int other = ::open(pty.name().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  const std::string block(4096, '.');
  for (std::size_t size = block.size(); size > 0;) {
    if (::write(other, block.data(), size) < 0) size /= 2;
  }
  ::close(other);
  const auto sent = std::chrono::steady_clock::now();
  ::kill(child, sig);
  EXPECT_EQ(EndingWithin(child, std::chrono::seconds(5)), sig);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  std::string all;
  char buffer[65536];
  for (pollfd p{pty.master(), POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
    const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(all.ends_with(kGivenBack)) << testing::PrintToString(all.substr(all.size() - std::min<std::size_t>(all.size(), 200)));
}

INSTANTIATE_TEST_SUITE_P(Signals, EveryEndingSignal, testing::ValuesIn(EndingSignals()),
                         testing_support::ByName());

TEST(TerminalSignals, TheTableHoldsEverySignalThatEndsTheProcess) {
  // Those that do not end it are handled otherwise or left alone.
  for (int sig : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH}) {
    EXPECT_FALSE(EndsTheProcess(sig)) << sig;
  }
  for (const SignalCase& c : EndingSignals()) EXPECT_TRUE(EndsTheProcess(c.sig)) << c.name;
  EXPECT_TRUE(EndsTheProcess(SIGINT));
}

// In a session of its own on the terminal (a shell's place), a job in a
// process group of its own, not the foreground one: with SIGTTOU ignored it
// cannot wait for the foreground, and does not start; left to its default,
// it waits stopped until the "shell" hands it the terminal. Either way the
// terminal is as the shell has it meanwhile. The child's status says which
// step failed (0: none).
int BackgroundJobs(const Pty& pty) {
  if (!pty.BecomeControllingTerminal()) return 10;
  ::signal(SIGTTOU, SIG_IGN);  // as a shell has it, to hand the terminal over
  const termios before = pty.Modes();
  for (const bool ignoring : {true, false}) {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, ignoring ? SIG_IGN : SIG_DFL);
      TerminalPlatform platform(pty.terminal(), pty.terminal());
      if (ignoring) ::_exit(!platform.Start() && errno == EIO ? 0 : 1);
      if (!platform.Start()) ::_exit(2);
      platform.Finish();
      ::_exit(0);
    }
    ::setpgid(job, job);
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) return 11;
    if (!SameModes(pty.Modes(), before)) return 12;
    if (ignoring) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 13;
      continue;
    }
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTTOU) return 14;
    if (::tcsetpgrp(pty.terminal(), job) != 0) return 15;
    ::kill(job, SIGCONT);
    if (::waitpid(job, &status, 0) != job || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 16;
    ::tcsetpgrp(pty.terminal(), ::getpgrp());
    if (!SameModes(pty.Modes(), before)) return 17;
  }
  return 0;
}

TEST(TerminalSignals, ABackgroundJobTakesTheTerminalOnlyInTheForeground) {
  Pty pty;
  pty.Type(kAttributes);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BackgroundJobs(pty));
  EXPECT_EQ(EndingWithin(child, std::chrono::seconds(10)), 1000);
  // Only the job in the foreground asked and set anything.
  const std::string sent = pty.ReceiveUntil(kLastGivenBack);
  ASSERT_NE(sent.find(kKeyModesOn), std::string::npos) << testing::PrintToString(sent);
  EXPECT_EQ(sent.find(kKeyModesOn), sent.rfind(kKeyModesOn)) << testing::PrintToString(sent);
}

// Stopped (Ctrl-Z), the user changes the line settings (stty); continued,
// the program gives back those, not the ones it found at the start.
void ReadKeysUntilQ(TerminalPlatform& platform) {
  platform.SetBreakChecking(false);
  while (platform.ReadKey() != KeyPress{'q', 0x10}) {
  }
}

TEST(TerminalSignals, SettingsChangedWhileStoppedAreTheOnesGivenBack) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "ended by SIGTERM" : "ended by the program");
    Pty pty;
    pty.Type(kAttributes);
    const pid_t child = RunInChild(pty, ReadKeysUntilQ);
    ASSERT_NE(pty.ReceiveUntil(kKeyModesOn).find(kKeyModesOn), std::string::npos);
    ::kill(child, SIGTSTP);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    pty.ReceiveUntil(kLastGivenBack);
    termios changed = pty.Modes();
    changed.c_lflag ^= ECHOCTL;
    changed.c_cc[VERASE] = 8;
    ASSERT_EQ(::tcsetattr(pty.terminal(), TCSANOW, &changed), 0);
    changed = pty.Modes();
    ::kill(child, SIGCONT);
    ASSERT_NE(pty.ReceiveUntil(kKeyModesOn).find(kKeyModesOn), std::string::npos);
    EXPECT_FALSE(SameModes(pty.Modes(), changed));  // taken again
    if (bySignal) {
      ::kill(child, SIGTERM);
      EXPECT_EQ(Ending(child), SIGTERM);
    } else {
      pty.Type("q");
      EXPECT_EQ(Ending(child), 1000);
    }
    EXPECT_TRUE(SameModes(pty.Modes(), changed));
  }
}

// A signal held while tovix.cfg is replaced acts as soon as the hold ends,
// the terminal given back then; the program does not go on.
void HoldTheEndWhileWriting(TerminalPlatform& platform) {
  platform.SetBreakChecking(false);
  {
    StopHold hold;
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) ::kill(::getpid(), sig);
  }
  ::_exit(7);
}

TEST(TerminalSignals, ASignalHeldDuringTheWriteEndsTheProgramOnceTheHoldEnds) {
  Pty pty;
  const termios before = pty.Modes();
  pty.Type(kAttributes);
  const pid_t child = RunInChild(pty, HoldTheEndWhileWriting);
  const int ending = EndingWithin(child, std::chrono::seconds(5));
  EXPECT_TRUE(ending == SIGTERM || ending == SIGHUP || ending == SIGUSR1) << ending;
  EXPECT_TRUE(pty.ReceiveUntil(kLastGivenBack).ends_with(kGivenBack));
  EXPECT_TRUE(SameModes(pty.Modes(), before));
}

// With Ctrl-Break checking off an interrupt is a key: no request to end
// that the settings' writer gives way to (and begins again for), but a
// Ctrl-Break at the next read. With checking on, it is one.
void InterruptDuringTheWrite(TerminalPlatform& platform) {
  for (const bool checking : {false, true}) {
    platform.SetBreakChecking(checking);
    StopHold hold;
    for (int i = 0; i < 100; ++i) ::kill(::getpid(), SIGINT);
    if (hold.StopRequested() != checking) ::_exit(checking ? 3 : 4);
    if (checking) break;
    if (platform.ReadKey() != KeyPress{0, 0}) ::_exit(5);
    platform.Wait(1);
    if (platform.KeyWaiting()) ::_exit(6);  // one key for all that came together
  }
}

TEST(TerminalSignals, AnInterruptIsARequestToEndOnlyWhileBreakCheckingIsOn) {
  Pty pty;
  const termios before = pty.Modes();
  pty.Type(kAttributes);
  const pid_t child = RunInChild(pty, InterruptDuringTheWrite);
  EXPECT_EQ(EndingWithin(child, std::chrono::seconds(5)), SIGINT);
  EXPECT_TRUE(pty.ReceiveUntil(kLastGivenBack).ends_with(kGivenBack));
  EXPECT_TRUE(SameModes(pty.Modes(), before));
}

// With a file-size limit of 0 and standard output a file, the report's own
// write would raise SIGXFSZ: the program still ends with the report's code.
TEST(TerminalSignals, AFileSizeLimitCostsTheReportNotTheStatus) {
  Pty pty;
  const termios before = pty.Modes();
  testing_support::ScratchDirectory dir;
  const std::string report = dir.path() + "/report";
  pty.Type(kAttributes);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    TerminalPlatform platform(pty.terminal(), out);
    if (!platform.Start()) ::_exit(90);
    const int status = RunProgram(platform, [](Console& console) {
      console.SetBreakChecking(false);
      console.IoErrorStop({101, FileOperation::Write, 1});
    });
    platform.Finish();
    ::_exit(status);
  }
  EXPECT_EQ(Ending(child), 1000 + 101);
  EXPECT_TRUE(pty.ReceiveUntil(kLastGivenBack).ends_with(kGivenBack));
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "");
}

// The programs take their terminal as /dev/tty, a device of its own:
// standard output on that terminal is the same terminal all the same, and a
// report written there changes what the terminal shows.
TEST(TerminalSignals, StandardOutputOnTheControllingTerminalIsThatTerminal) {
  Pty pty, other;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (!pty.BecomeControllingTerminal()) ::_exit(99);
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    int wrong = tty < 0 ? 16 : 0;
    if (!SameTerminal(tty, STDOUT_FILENO)) wrong |= 1;
    if (!SameTerminal(pty.terminal(), STDOUT_FILENO)) wrong |= 2;
    if (SameTerminal(tty, other.terminal())) wrong |= 4;
    if (SameTerminal(tty, pipe[1])) wrong |= 8;
    ::_exit(wrong);
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(EndingWithin(child, std::chrono::seconds(10)), 1000);
}

}  // namespace
}  // namespace tovix::terminal
