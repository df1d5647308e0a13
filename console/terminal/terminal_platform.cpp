#include "console/terminal/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/terminal/system_extras.h"
#include "console/terminal/terminal_handlers.h"
#include "console/terminal/terminal_signals.h"

namespace tovix::terminal {

namespace {

// The smallest PIPE_BUF that POSIX allows.
constexpr std::size_t kPieceOfReport = 512;

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

timespec ToTimespec(Span span) {
  span = std::max(span, Span::zero());
  timespec t{};
  t.tv_sec = static_cast<time_t>(span.count() / 1000000000);
  t.tv_nsec = static_cast<long>(span.count() % 1000000000);
  return t;
}

// Every HostPlatform of this build is a TerminalPlatform: the terminal is
// the one platform the build compiles the calls of.
TerminalPlatform& Terminal(HostPlatform& host) { return static_cast<TerminalPlatform&>(host); }

// Wraps text into lines of at most `width` characters.
std::vector<std::string> Wrap(const std::string& text, int width) {
  // Words split at white space, as a stream would split them; no stream,
  // whose locale the programs would otherwise carry and set up.
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = text.find_first_not_of(kSpace); at != std::string::npos;
       at = text.find_first_not_of(kSpace, at)) {
    const std::size_t end = std::min(text.find_first_of(kSpace, at), text.size());
    std::string word = text.substr(at, end - at);
    at = end;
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

bool KeyBuffer::Put(KeyPress key) {
  if (count_ == kKeyBufferSize) return false;
  keys_[(first_ + count_) % kKeyBufferSize] = key;
  ++count_;
  return true;
}

KeyPress KeyBuffer::Take() {
  const KeyPress key = keys_[first_];
  first_ = (first_ + 1) % kKeyBufferSize;
  --count_;
  return key;
}

TerminalPlatform::TerminalPlatform(int terminal, int standardOutput) : fd_(terminal), out_(standardOutput) {}

TerminalPlatform::~TerminalPlatform() { Finish(); }

bool TerminalPlatform::Start() {
  if (started_ || g.active) {
    errno = EBUSY;
    return false;
  }
  if (!::isatty(fd_)) return false;
  // A background job (`&`, or `bg` after a stop) waits, stopped, for the
  // foreground before it reads or changes anything: the shell has the
  // terminal meanwhile, in the shell's own settings.
  if (!WaitForForeground(fd_) || ::tcgetattr(fd_, &saved_) != 0) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  int wake[2];
  if (::pipe(wake) != 0) return false;
  for (int end : wake) {
    SetNonBlocking(end);
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  g.fd = fd_;
  g.flags = flags;
  // Reads never wait: a mode change (the shell's, while the program was
  // stopped) cannot leave one waiting for a whole line; nor do the writes
  // at an end, which must not wait on a terminal that does not read.
  SetNonBlocking(fd_);
  g.saved = saved_;
  g.wakeRead = wake[0];
  g.wakeWrite = wake[1];
  g.breakChecking = breakChecking_ ? 1 : 0;
  {
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    g.interruptHeld = false;
    g.interruptHeldBefore = sigismember(&mask, SIGINT) == 1;
  }
  g.shapeSent = 0;
  g.resized = 0;
  g.continued = 0;
  g.suspended = 0;
  g.interrupted = 0;
  giveBack_ = kGiveBack;
  SetGiveBack(giveBack_);
  keyModesOn_.clear();
  modesSet_.clear();
  modesBuilt_ = false;
  otherKeysOn_ = false;
  protocolOn_ = false;
  answers_ = TerminalAnswers{};
  characters_ = TerminalCharacters{};
  answering_ = false;
  g.active = 1;
  InstallAll();
  HoldInterrupt(!breakChecking_);
  started_ = true;
  timerPrecision_ = PreciseTimers();
  // A few forms mean other keys in some terminals.
  const char* term = std::getenv("TERM");
  decoder_.SetTerminalName(term != nullptr ? term : "");
  ApplyModes();
  CheckSize();
  AskTerminal();
  BuildKeyModes();
  modesBuilt_ = true;
  // After a stop during the questions, continuing sets them.
  if (!g.suspended) Send(keyModesOn_);
  if (tooSmall_) ShowTooSmall();
  return true;
}

void TerminalPlatform::Finish() {
  if (!started_) return;
  std::string giveBack = giveBack_;
  // Shown by the last frame, the cursor is not shown again (giveBack_ begins
  // with kGiveBack, which ends with the show). The signal handlers' give-back
  // shows it always: a signal may cut a frame short.
  if (renderer_.CursorShown()) giveBack.erase(sizeof kGiveBack - 1 - kShowCursor.size(), kShowCursor.size());
  if (renderer_.ShapeSent()) giveBack += kDefaultShape;
  {
    SignalsHeld held;
    // Stopped and not taken again, the terminal is the shell's already.
    if (g.active && !InTheBackground(fd_)) {
      WriteGivenBack(fd_, giveBack.data(), giveBack.size());
      written_ += giveBack.size();
      ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    g.active = 0;
  }
  ::fcntl(fd_, F_SETFL, g.flags);
  ReleaseInterrupt();
  UninstallAll();
  HoldStops(false);
  RestoreTimerPrecision(timerPrecision_);
  ::close(g.wakeRead);
  ::close(g.wakeWrite);
  g.wakeRead = g.wakeWrite = -1;
  g.fd = -1;
  started_ = false;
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
    const ScreenModel last = held_ ? *held_ : renderer_.Shown();
    held_.reset();
    Send(renderer_.Frame(last));
  }
}

void TerminalPlatform::HandleSignals(bool woken) {
  // A handler sets its flag, then writes to the wake pipe: the pipe is read
  // empty only where one did, not on every turn.
  if (g.wakeRead >= 0 && (woken || g.continued || g.resized || g.interrupted)) {
    char drain[64];
    while (::read(g.wakeRead, drain, sizeof drain) > 0) {
    }
  }
  bool redraw = false;
  if (g.continued) {
    g.continued = 0;
    // Only a stop gave the key modes back; set again after a plain SIGCONT
    // they would have the terminal keep ours as the user's.
    const bool givenBack = g.suspended;
    if (givenBack) {
      // Continued in the background (`bg`), the job stops again until it
      // is in the foreground: the terminal is the shell's till then.
      if (!WaitForForeground(fd_)) LoseTerminal();
      // The user may have changed the settings while the program was
      // stopped (`stty`); those are the ones to give back at the end.
      SignalsHeld held;
      g.suspended = 0;
      if (::tcgetattr(fd_, &saved_) == 0) g.saved = saved_;
      g.active = 1;
    }
    ApplyModes();
    if (givenBack) Send(keyModesOn_);
    redraw = true;
  }
  if (g.resized) {
    g.resized = 0;
    redraw = true;
  }
  if (g.interrupted) {
    g.interrupted = 0;
    if (!tooSmall_ && !keys_.Put(KeyPress{0, 0})) ++dropped_;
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
    if (ActAsSignalKey(key)) continue;
    // Keys typed while the screen cannot be shown answer nothing; keys
    // beyond a full buffer are dropped, as a PC drops them (silently here:
    // a paste would ring the bell for every key).
    if (!tooSmall_ && !keys_.Put(key)) ++dropped_;
  }
}

void TerminalPlatform::Pump(std::optional<TimePoint> until) {
  HandleSignals();
  TimePoint now = MonotonicNow();
  decoder_.Tick(now);
  CollectKeys();
  // A wait for a key ends with a key that has come.
  if (!until && !keys_.empty()) return;

  if (stopsHeld_ && now >= answersAsked_ + kLateAnswers) HoldStops(false);
  std::optional<TimePoint> wake = until;
  const auto sooner = [&wake](TimePoint t) { wake = wake ? std::min(*wake, t) : t; };
  if (const auto d = decoder_.Deadline()) sooner(*d);
  if (stopsHeld_) sooner(answersAsked_ + kLateAnswers);
  timespec timeout{};
  timespec* timeoutPointer = nullptr;
  if (wake) {
    // One sleep a wait: poll may wake up to a thousandth of its timeout
    // late (a millisecond in a second, which a countdown does not add up,
    // see Wait), and every sleep and wake-up costs the system more than
    // anything the program does between two keys.
    timeout = ToTimespec(*wake - now);
    timeoutPointer = &timeout;
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {g.wakeRead, POLLIN, 0}};
  // A held interrupt is taken here; its handler wakes the poll (the wake
  // pipe), however soon it comes.
  const bool interruptHeld = g.interruptHeld;
  if (interruptHeld) HoldInterrupt(false);
  const int ready = PollUntil(fds, 2, timeoutPointer);
  if (interruptHeld) HoldInterrupt(true);
  now = MonotonicNow();
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      FeedKeys(std::string_view(buffer, static_cast<std::size_t>(n)), now);
    } else if ((n == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) ||
               (n < 0 && errno != EINTR && errno != EAGAIN)) {
      HangUp();
    }
  }
  HandleSignals(ready > 0 && (fds[1].revents & POLLIN));
  decoder_.Tick(now);
  CollectKeys();
}

void TerminalPlatform::LoseTerminal() {
  // A job that can neither wait for the foreground nor take the terminal
  // from the background ends as on a hang-up, leaving the terminal alone.
  g.active = 0;
  Finish();
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

void TerminalPlatform::HangUp() {
  // The terminal is gone: end as a hung-up program does.
  Finish();
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

void TerminalPlatform::FlushKeys() {
  // What has come so far is dropped; a key still arriving is dropped whole
  // once it has come. What comes later is typed after the flush.
  Pump(MonotonicNow());
  keys_.Clear();
  decoder_.DropAll();
}

}  // namespace tovix::terminal

// The calls of the host platform, which is the terminal's in this build.
namespace tovix {

using namespace terminal;  // the calls speak of the terminal's clock, tables and signals

bool HostPlatform::KeyWaiting() {
  TerminalPlatform& self = Terminal(*this);
  const TimePoint now = MonotonicNow();
  self.Pump(now);
  // A key that has begun to arrive is waiting: let it come in whole.
  const TimePoint limit = now + 2 * kSequenceTimeout;
  while (self.keys_.empty() && self.decoder_.Arriving() && MonotonicNow() < limit) self.Pump(limit);
  return !self.keys_.empty();
}

KeyPress HostPlatform::ReadKey() {
  TerminalPlatform& self = Terminal(*this);
  while (self.keys_.empty()) self.Pump(std::nullopt);
  return self.keys_.Take();
}

void HostPlatform::Wait(uint16_t milliseconds) {
  TerminalPlatform& self = Terminal(*this);
  // A deadline on the monotonic clock: signals and redraws meanwhile neither
  // cut the pause short nor stretch it. A pause that follows the last one at
  // once (a countdown: draw, wait, draw, wait) counts from where that one was
  // due to end, so the lateness of each wake-up does not add up.
  const TimePoint now = MonotonicNow();
  TimePoint start = now;
  const std::optional<TimePoint>& last = self.lastDeadline_;
  if (last && now >= *last && now - *last < kCatchUp) start = *last;
  const TimePoint deadline = start + std::chrono::milliseconds(milliseconds);
  while (MonotonicNow() < deadline) self.Pump(deadline);
  self.lastDeadline_ = deadline;
}

void HostPlatform::ReadScreen(ScreenModel& screen) {
  // A terminal cannot be read back: its own colours stand for the start
  // colour (07h), the cursor is visible in the standard shape.
  screen.Fill(Cell{' ', 0x07});
  screen.cursor = CursorState{};
}

void HostPlatform::Present(const ScreenModel& screen) {
  TerminalPlatform& self = Terminal(*this);
  // Back from a stop, the modes come first: the frame assumes them.
  if (g.continued || g.resized) self.HandleSignals();
  self.haveShown_ = true;
  if (self.tooSmall_) {
    self.held_ = screen;
    return;
  }
  self.held_.reset();
  const std::string_view frame = self.renderer_.Frame(screen);
  if (self.renderer_.ShapeSent()) g.shapeSent = 1;
  self.Send(frame);
}

// The console shows what was written before the bell; the bell follows it.
void HostPlatform::Bell() { Terminal(*this).Send("\a"); }

void HostPlatform::SetBreakChecking(bool on) {
  TerminalPlatform& self = Terminal(*this);
  self.breakChecking_ = on;
  g.breakChecking = on ? 1 : 0;
  if (self.started_) {
    HoldInterrupt(!on);
    self.ApplyModes();
  }
}

void HostPlatform::WriteStandardOutput(std::string_view bytes) {
  TerminalPlatform& self = Terminal(*this);
  const bool sameTerminal = SameTerminal(self.out_, self.fd_);
  // On the terminal the report shows at the console's cursor, where the last
  // frame left the terminal's cursor.
  // A reader that went away, or one that reads nothing, costs the report,
  // not the exit status: the writes are bounded by kReportWait. Each piece
  // is written only once the output can take it, and is small enough to go
  // in whole then (PIPE_BUF), so no write blocks and standard output, which
  // others may share, keeps its flags.
  // Nor does a file-size limit (`ulimit -f`) end the program on it: the
  // report is lost, the status kept.
  struct sigaction ignore {}, old {}, oldSize {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  ::sigaction(SIGXFSZ, &ignore, &oldSize);
  const TimePoint deadline = MonotonicNow() + kReportWait;
  while (!bytes.empty()) {
    const TimePoint now = MonotonicNow();
    if (now >= deadline) break;
    const timespec timeout = ToTimespec(deadline - now);
    pollfd p{self.out_, POLLOUT, 0};
    const int ready = PollUntil(&p, 1, &timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    const ssize_t n = ::write(self.out_, bytes.data(), std::min<std::size_t>(bytes.size(), kPieceOfReport));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::sigaction(SIGXFSZ, &oldSize, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  if (sameTerminal) self.renderer_.Invalidate();
}

}  // namespace tovix

namespace tovix::terminal {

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
    if (n <= 0) {
      // What the terminal shows is no longer known: the next frame repaints
      // it, and the end shows the cursor.
      renderer_.Invalidate();
      return;
    }
    written_ += static_cast<uint64_t>(n);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace tovix::terminal
