#include "console/terminal/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <sstream>
#include <vector>

namespace tovix::terminal {

namespace {

// What the signal handlers need, set up by Start and cleared by Finish. Only
// one platform holds the terminal at a time.
struct SignalShared {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios saved{};
  int wakeRead = -1;
  int wakeWrite = -1;
  volatile sig_atomic_t breakChecking = 1;
  volatile sig_atomic_t shapeSent = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t interrupted = 0;
  struct sigaction old[NSIG]{};
  bool installed[NSIG]{};
};
SignalShared g;

// Signals whose default ends the process: the terminal is given back first.
constexpr int kEnding[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU,
                           SIGXFSZ, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT,
                           SIGTRAP, SIGSYS};

constexpr char kGiveBack[] = "\x1b[m\x1b[?7h\x1b[?25h";
constexpr char kDefaultShape[] = "\x1b[0 q";

void WriteRaw(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Gives the terminal back; safe in a signal handler. CAN first ends any
// control sequence that a write cut in two.
void GiveBackInHandler() {
  WriteRaw(g.fd, "\x18", 1);
  WriteRaw(g.fd, kGiveBack, sizeof kGiveBack - 1);
  if (g.shapeSent) WriteRaw(g.fd, kDefaultShape, sizeof kDefaultShape - 1);
  ::tcsetattr(g.fd, TCSADRAIN, &g.saved);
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
  ::sigaction(sig, &g.old[sig], nullptr);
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
  struct sigaction old;
  if (::sigaction(sig, nullptr, &old) != 0) return;
  // A signal ignored when the program started (nohup) stays ignored.
  if (old.sa_handler == SIG_IGN && sig != SIGWINCH && sig != SIGCONT) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  g.old[sig] = old;
  g.installed[sig] = true;
  ::sigaction(sig, &action, nullptr);
}

void InstallAll() {
  for (int sig : kEnding) Install(sig, OnEnding);
  Install(SIGINT, OnInterrupt);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
}

void UninstallAll() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g.installed[sig]) ::sigaction(sig, &g.old[sig], nullptr);
    g.installed[sig] = false;
  }
}

// Wraps text into lines of at most `width` characters.
std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    while (static_cast<int>(word.size()) > width) {
      if (!line.empty()) lines.push_back(line), line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (line.empty()) {
      line = word;
    } else if (static_cast<int>(line.size() + 1 + word.size()) <= width) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

Instant MonotonicNow() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TerminalPlatform::TerminalPlatform(int terminal, int standardOutput) : fd_(terminal), out_(standardOutput) {}

TerminalPlatform::~TerminalPlatform() { Finish(); }

bool TerminalPlatform::Start() {
  if (started_ || g.active) {
    errno = EBUSY;
    return false;
  }
  if (!::isatty(fd_) || ::tcgetattr(fd_, &saved_) != 0) return false;
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g.fd = fd_;
  g.saved = saved_;
  g.wakeRead = wake[0];
  g.wakeWrite = wake[1];
  g.breakChecking = breakChecking_ ? 1 : 0;
  g.shapeSent = 0;
  g.resized = 0;
  g.continued = 0;
  g.suspended = 0;
  g.interrupted = 0;
  g.active = 1;
  InstallAll();
  started_ = true;
  // Wake-ups on time, not up to the default 50 microseconds late.
  oldTimerSlack_ = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  ApplyModes();
  CheckSize();
  if (tooSmall_) ShowTooSmall();
  return true;
}

void TerminalPlatform::Finish() {
  if (!started_) return;
  std::string giveBack = kGiveBack;
  if (renderer_.ShapeSent()) giveBack += kDefaultShape;
  Send(giveBack);
  ::tcsetattr(fd_, TCSADRAIN, &saved_);
  g.active = 0;
  UninstallAll();
  if (oldTimerSlack_ > 0) ::prctl(PR_SET_TIMERSLACK, oldTimerSlack_, 0, 0, 0);
  ::close(g.wakeRead);
  ::close(g.wakeWrite);
  g.wakeRead = g.wakeWrite = -1;
  g.fd = -1;
  started_ = false;
}

void TerminalPlatform::ApplyModes() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  // Ctrl-C (and the other signal keys) act only while Ctrl-Break checking is on.
  if (breakChecking_) raw.c_lflag |= ISIG;
  // Reads return at once with what there is; waiting is done with poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
}

void TerminalPlatform::CheckSize() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    // A line that reports no size (a serial terminal) is taken at its word.
    columns_ = kColumns;
    rows_ = kRows;
  }
  tooSmall_ = columns_ < kColumns || rows_ < kRows;
}

void TerminalPlatform::ShowTooSmall() {
  std::string out = "\x1b[m\x1b[?7l\x1b[?25l\x1b[H\x1b[2J";
  const std::string text = "This program needs a terminal of at least 80 columns and 25 rows. This one has " +
                           std::to_string(columns_) + " columns and " + std::to_string(rows_) +
                           " rows: please make it larger.";
  const auto lines = Wrap(text, columns_);
  for (int i = 0; i < static_cast<int>(lines.size()) && i < rows_; ++i) {
    out += "\x1b[" + std::to_string(i + 1) + "H" + lines[i];
  }
  Send(out);
  renderer_.Invalidate();
}

void TerminalPlatform::Draw() {
  if (tooSmall_) {
    ShowTooSmall();
  } else if (haveShown_) {
    Send(renderer_.Frame(shown_));
  }
}

void TerminalPlatform::HandleSignals() {
  if (g.wakeRead >= 0) {
    char drain[64];
    while (::read(g.wakeRead, drain, sizeof drain) > 0) {
    }
  }
  bool redraw = false;
  if (g.continued) {
    g.continued = 0;
    if (g.suspended) {
      // The shell may have changed the settings while we were stopped; those
      // are the ones to give back at the end.
      sigset_t all, old;
      sigfillset(&all);
      ::sigprocmask(SIG_BLOCK, &all, &old);
      g.suspended = 0;
      if (::tcgetattr(fd_, &saved_) == 0) g.saved = saved_;
      g.active = 1;
      ::sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    ApplyModes();
    redraw = true;
  }
  if (g.resized) {
    g.resized = 0;
    redraw = true;
  }
  if (g.interrupted) {
    g.interrupted = 0;
    if (!tooSmall_) keys_.push_back(KeyPress{0, 0});
  }
  if (redraw) {
    CheckSize();
    renderer_.Invalidate();
    Draw();
  }
}

void TerminalPlatform::CollectKeys() {
  while (decoder_.HasKey()) {
    const KeyPress key = decoder_.TakeKey();
    // Keys typed while the screen cannot be shown answer nothing.
    if (!tooSmall_) keys_.push_back(key);
  }
}

void TerminalPlatform::Pump(Instant until) {
  HandleSignals();
  Instant now = MonotonicNow();
  decoder_.Tick(now);
  CollectKeys();

  Instant wake = until;
  if (const auto d = decoder_.Deadline()) wake = wake < Instant::zero() ? *d : std::min(wake, *d);
  timespec timeout{};
  timespec* timeoutPointer = nullptr;
  if (wake >= Instant::zero()) {
    auto left = std::max(wake - now, Instant::zero());
    // poll may wake up to a thousandth of its timeout late; a long wait
    // wakes a little early and sleeps the rest in a second, short one.
    if (left > std::chrono::milliseconds(2)) left -= left / 500;
    timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    timeoutPointer = &timeout;
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {g.wakeRead, POLLIN, 0}};
  const int ready = ::ppoll(fds, 2, timeoutPointer, nullptr);
  now = MonotonicNow();
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), now);
    } else if ((n == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) ||
               (n < 0 && errno != EINTR && errno != EAGAIN)) {
      HangUp();
    }
  }
  HandleSignals();
  decoder_.Tick(now);
  CollectKeys();
}

void TerminalPlatform::HangUp() {
  // The terminal is gone: end as a hung-up program does.
  Finish();
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

bool TerminalPlatform::KeyWaiting() {
  const Instant now = MonotonicNow();
  Pump(now);
  // A key that has begun to arrive is waiting: let it come in whole.
  const Instant limit = now + 2 * kSequenceTimeout;
  while (keys_.empty() && decoder_.Arriving() && MonotonicNow() < limit) Pump(limit);
  return !keys_.empty();
}

KeyPress TerminalPlatform::ReadKey() {
  while (keys_.empty()) Pump(Instant(-1));
  const KeyPress key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalPlatform::Wait(uint16_t milliseconds) {
  // A deadline on the monotonic clock: signals and redraws meanwhile neither
  // cut the pause short nor stretch it. A pause that follows the last one at
  // once (a countdown: draw, wait, draw, wait) counts from where that one was
  // due to end, so the lateness of each wake-up does not add up.
  const Instant now = MonotonicNow();
  Instant start = now;
  if (lastDeadline_ && now >= *lastDeadline_ && now - *lastDeadline_ < kCatchUp) start = *lastDeadline_;
  const Instant deadline = start + std::chrono::milliseconds(milliseconds);
  while (MonotonicNow() < deadline) Pump(deadline);
  lastDeadline_ = deadline;
}

void TerminalPlatform::ReadScreen(ScreenModel& screen) {
  // A terminal cannot be read back: its own colours stand for the start
  // colour (07h), the cursor is visible in the standard shape.
  screen.cells.fill(Cell{' ', 0x07});
  screen.cursor = CursorState{};
}

void TerminalPlatform::Present(const ScreenModel& screen) {
  // Back from a stop, the modes come first: the frame assumes them.
  if (g.continued || g.resized) HandleSignals();
  shown_ = screen;
  haveShown_ = true;
  if (tooSmall_) return;
  const std::string frame = renderer_.Frame(screen);
  if (renderer_.ShapeSent()) g.shapeSent = 1;
  Send(frame);
}

// The console shows what was written before the bell; the bell follows it.
void TerminalPlatform::Bell() { Send("\a"); }

void TerminalPlatform::SetBreakChecking(bool on) {
  breakChecking_ = on;
  g.breakChecking = on ? 1 : 0;
  if (started_) ApplyModes();
}

void TerminalPlatform::WriteStandardOutput(std::string_view bytes) {
  struct stat out {}, tty {};
  const bool sameTerminal = ::fstat(out_, &out) == 0 && ::fstat(fd_, &tty) == 0 && S_ISCHR(out.st_mode) &&
                            out.st_rdev == tty.st_rdev;
  // On the terminal the report shows at the console's cursor, where the last
  // frame left the terminal's cursor.
  // A reader that went away costs the report, not the exit status.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  WriteRaw(out_, bytes.data(), bytes.size());
  ::sigaction(SIGPIPE, &old, nullptr);
  if (sameTerminal) renderer_.Invalidate();
}

void TerminalPlatform::Send(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return;
    written_ += static_cast<uint64_t>(n);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace tovix::terminal
