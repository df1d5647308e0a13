#include "console/terminal/terminal_signals.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "console/terminal/system_extras.h"

namespace tovix::terminal {

namespace {

// Those POSIX says end the process, SIGINT included.
constexpr int kPosixEnding[] = {SIGABRT, SIGALRM, SIGBUS,  SIGFPE,  SIGHUP,  SIGILL,    SIGINT,
                                SIGPIPE, SIGQUIT, SIGSEGV, SIGTERM, SIGUSR1, SIGUSR2,   SIGPROF,
                                SIGSYS,  SIGTRAP, SIGXCPU, SIGXFSZ, SIGVTALRM};

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

long long NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int HighestSignal() {
  int highest = 0;
  for (int sig : kPosixEnding) highest = std::max(highest, sig);
  std::size_t count = 0;
  const int* more = MoreEndingSignals(count);
  for (std::size_t i = 0; i < count; ++i) highest = std::max(highest, more[i]);
#ifdef SIGRTMAX
  highest = std::max(highest, static_cast<int>(SIGRTMAX));
#endif
  return highest;
}

bool EndsTheProcess(int sig) {
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return true;
#endif
  if (std::find(std::begin(kPosixEnding), std::end(kPosixEnding), sig) != std::end(kPosixEnding)) return true;
  std::size_t count = 0;
  const int* more = MoreEndingSignals(count);
  return std::find(more, more + count, sig) != more + count;
}

bool RaisedByAFault(int sig) { return std::find(std::begin(kFaults), std::end(kFaults), sig) != std::end(kFaults); }

bool InTheBackground(int terminal) {
  const pid_t foreground = ::tcgetpgrp(terminal);
  return foreground > 0 && foreground != ::getpgrp();
}

bool SameTerminal(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || !S_ISCHR(sa.st_mode) || !S_ISCHR(sb.st_mode)) return false;
  if (sa.st_rdev == sb.st_rdev) return true;
  const pid_t session = ::tcgetsid(a);
  return session != -1 && session == ::tcgetsid(b);
}

bool WaitForForeground(int terminal) {
  if (!InTheBackground(terminal)) return true;
  // Setting the terminal's own settings again changes nothing, but from the
  // background the system stops the job for it until the shell brings it to
  // the foreground (and again after each `bg`); it fails in an orphaned
  // process group, and passes when SIGTTOU is ignored: such a job cannot
  // wait, so it does not take the terminal.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_UNBLOCK, &ttou, &old);
  termios settings{};
  int result = ::tcgetattr(terminal, &settings);
  while (result == 0 && InTheBackground(terminal)) {
    result = ::tcsetattr(terminal, TCSANOW, &settings);
    if (result != 0 && errno == EINTR) result = 0;
    if (result == 0 && InTheBackground(terminal)) {
      // Not stopped: SIGTTOU is ignored.
      struct sigaction now {};
      ::sigaction(SIGTTOU, nullptr, &now);
      if (now.sa_handler == SIG_IGN) result = -1;
    }
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (result == 0) return true;
  errno = EIO;
  return false;
}

bool WriteUnlessStalled(int terminal, const char* data, std::size_t size, std::chrono::milliseconds stall) {
  // A terminal that takes a byte now and then has twice as long in all.
  const long long end = NowMilliseconds() + 2 * stall.count();
  long long deadline = end - stall.count();
  while (size > 0) {
    const ssize_t n = ::write(terminal, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      deadline = std::min(end, NowMilliseconds() + stall.count());
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // the terminal is gone
    const long long left = deadline - NowMilliseconds();
    if (left <= 0) return false;
    pollfd p{terminal, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

void WriteGivenBack(int terminal, const char* data, std::size_t size) {
  const int saved = errno;
  if (!WriteUnlessStalled(terminal, data, size, kGiveBackStall)) {
    ::tcflush(terminal, TCOFLUSH);
    WriteUnlessStalled(terminal, data, size, kGiveBackStall);
  }
  errno = saved;
}

}  // namespace tovix::terminal
