#include "console/terminal/terminal_handlers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "console/terminal/terminal_signals.h"

namespace tovix::terminal {

SignalShared g;

namespace {

// Every signal whose default ends the process gives the terminal back
// first (EndsTheProcess); these are handled otherwise.
constexpr int kOthers[] = {SIGINT, SIGTSTP, SIGCONT, SIGWINCH};

// Gives the terminal back; safe in a signal handler, and bounded in time
// (WriteGivenBack). CAN first ends any control sequence that a write cut in
// two. A job that the shell put in the background meanwhile leaves the
// terminal to the shell, which has set it as it wants.
void GiveBackInHandler() {
  if (InTheBackground(g.fd)) return;
  char bytes[1 + kGiveBackRoom + sizeof kDefaultShape];
  std::size_t size = 0;
  bytes[size++] = '\x18';
  std::memcpy(bytes + size, g.giveBack, g.giveBackSize);
  size += g.giveBackSize;
  if (g.shapeSent) {
    std::memcpy(bytes + size, kDefaultShape, sizeof kDefaultShape - 1);
    size += sizeof kDefaultShape - 1;
  }
  WriteGivenBack(g.fd, bytes, size);
  ::tcsetattr(g.fd, TCSANOW, &g.saved);
}

void Wake() {
  if (g.wakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g.wakeWrite, &byte, 1);
  }
}

void OnEnding(int sig) {
  const int savedErrno = errno;
  if (g.active) GiveBackInHandler();
  g.active = 0;
  // Then the signal does what it did before: usually, end the process.
  if (sig > 0 && sig < kSignalSlots && g.installed[sig]) ::sigaction(sig, &g.old[sig], nullptr);
  ::raise(sig);
  errno = savedErrno;
}

void OnInterrupt(int sig) {
  if (g.breakChecking) {
    OnEnding(sig);
    return;
  }
  // With Ctrl-Break checking off, an interrupt is a Ctrl-Break key.
  g.interrupted = 1;
  Wake();
}

void OnStop(int sig) {
  const int savedErrno = errno;
  if (g.active) {
    GiveBackInHandler();
    g.suspended = 1;
    // Stopped, the terminal is the shell's: nothing more is given back.
    g.active = 0;
  }
  struct sigaction ours;
  ::sigaction(sig, nullptr, &ours);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  ::sigaction(sig, &stop, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(sig, &ours, nullptr);
  g.continued = 1;
  Wake();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  g.continued = 1;
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  g.resized = 1;
  Wake();
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int)) {
  if (sig <= 0 || sig >= kSignalSlots) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction old;
  if (::sigaction(sig, &action, &old) != 0) return;
  // A signal ignored when the program started (nohup) stays ignored: set
  // back at once, while signals are held (InstallAll).
  if (old.sa_handler == SIG_IGN && sig != SIGWINCH && sig != SIGCONT) {
    ::sigaction(sig, &old, nullptr);
    return;
  }
  g.old[sig] = old;
  g.installed[sig] = true;
}

}  // namespace

void HoldInterrupt(bool hold) {
  if (hold == g.interruptHeld || g.interruptHeldBefore) return;
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &interrupt, nullptr);
  g.interruptHeld = hold;
}

void ReleaseInterrupt() {
  if (!g.interruptHeld) return;
  sigset_t pending;
  if (::sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old);
    HoldInterrupt(false);
    ::sigaction(SIGINT, &old, nullptr);
  }
  HoldInterrupt(false);
}

void SetGiveBack(const std::string& bytes) {
  SignalsHeld held;
  g.giveBackSize = std::min(bytes.size(), sizeof g.giveBack);
  std::memcpy(g.giveBack, bytes.data(), g.giveBackSize);
}

void InstallAll() {
  // Held while the handlers go in: a signal that comes meanwhile waits, and
  // one ignored from the start is dropped as it was.
  SignalsHeld held;
  void (*const others[])(int) = {OnInterrupt, OnStop, OnContinue, OnResize};
  static_assert(std::size(others) == std::size(kOthers));
  for (std::size_t i = 0; i < std::size(kOthers); ++i) Install(kOthers[i], others[i]);
  // A signal that cannot be caught, or one kept by the system, is refused.
  for (int sig = 1; sig <= HighestSignal() && sig < kSignalSlots; ++sig) {
    if (!g.installed[sig] && std::find(std::begin(kOthers), std::end(kOthers), sig) == std::end(kOthers) &&
        EndsTheProcess(sig)) {
      Install(sig, OnEnding);
    }
  }
}

void UninstallAll() {
  for (int sig = 1; sig < kSignalSlots; ++sig) {
    if (g.installed[sig]) ::sigaction(sig, &g.old[sig], nullptr);
    g.installed[sig] = false;
  }
}

}  // namespace tovix::terminal
