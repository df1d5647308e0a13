#include "console/terminal/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/command_line.h"
#include "console/terminal/glyph_sets.h"
#include "console/terminal/system_extras.h"
#include "console/terminal/terminal_signals.h"

namespace tovix::terminal {

namespace {

// Every signal whose default ends the process gives the terminal back
// first (EndsTheProcess); these are handled otherwise.
constexpr int kOthers[] = {SIGINT, SIGTSTP, SIGCONT, SIGWINCH};
// Room for every signal number there may be.
constexpr int kSignalSlots = 129;

constexpr char kGiveBack[] = "\x1b[m\x1b[?7h\x1b[?25h";
constexpr char kDefaultShape[] = "\x1b[0 q";
// The smallest PIPE_BUF that POSIX allows.
constexpr std::size_t kPieceOfReport = 512;
// Room for kGiveBack and every mode's `off`.
constexpr std::size_t kGiveBackRoom = 128;

// What the signal handlers need, set up by Start and cleared by Finish. Only
// one platform holds the terminal at a time.
struct SignalShared {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios saved{};
  int wakeRead = -1;
  int wakeWrite = -1;
  char giveBack[kGiveBackRoom]{};
  std::size_t giveBackSize = 0;
  volatile sig_atomic_t breakChecking = 1;
  volatile sig_atomic_t shapeSent = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t interrupted = 0;
  int flags = 0;  // the terminal's file status flags before the start
  // SIGINT held by the platform (Ctrl-Break checking off), and whether the
  // program held it before the start.
  bool interruptHeld = false;
  bool interruptHeldBefore = false;
  // Indexed by signal number.
  struct sigaction old[kSignalSlots]{};
  bool installed[kSignalSlots]{};
};
SignalShared g;

// Every signal held while the handlers' shared state changes; but for
// SIGTTOU, which stops a job that sets the terminal from the background.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// With Ctrl-Break checking off an interrupt is a key, taken only while the
// platform waits for the terminal (Pump): held otherwise, it is no request
// to end that the settings' writer would give way to.
void HoldInterrupt(bool hold) {
  if (hold == g.interruptHeld || g.interruptHeldBefore) return;
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &interrupt, nullptr);
  g.interruptHeld = hold;
}

// An interrupt held and not yet taken is a key nobody reads any more: it
// is dropped, not let act once its handler is gone.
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

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The Linux console's colours are the VGA's, its background black; it would
// show the background and mode questions as text.
bool LinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

// Inside tmux (which answers no question of modifyOtherKeys) its extended
// keys are asked for as xterm's are; where its `extended-keys` option is
// off, tmux passes the request by.
bool InsideTmux() {
  const char* tmux = std::getenv("TMUX");
  const char* term = std::getenv("TERM");
  return tmux != nullptr && *tmux != '\0' && term != nullptr &&
         (std::strncmp(term, "tmux", 4) == 0 || std::strncmp(term, "screen", 6) == 0);
}

// Hands the renderer the characters to write in, where it takes them.
template <typename Writer>
void WriteIn(Writer& renderer, const TerminalCharacters& characters) {
  if constexpr (requires { renderer.SetCharacters(characters); }) renderer.SetCharacters(characters);
}

timespec ToTimespec(Span span) {
  span = std::max(span, Span::zero());
  timespec t{};
  t.tv_sec = static_cast<time_t>(span.count() / 1000000000);
  t.tv_nsec = static_cast<long>(span.count() % 1000000000);
  return t;
}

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

void TerminalPlatform::ApplyModes() {
  // Stopped and not yet past the continue, the terminal has the user's
  // settings: set now, they would be read back as the user's. The continue
  // sets them.
  SignalsHeld held;
  if (g.suspended) return;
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

void TerminalPlatform::AskTerminal() {
  std::string questions = kAskKeyboardFlags;
  if (!LinuxConsole()) {
    questions += kAskBackground;
    for (const KeyMode& mode : kKeyModes) {
      if (mode.number != 0) questions += AskMode(mode.number);
    }
  }
  // The Linux console does not repeat: its first report is of the row's
  // start.
  questions += kProbeStart;
  if (!LinuxConsole()) questions = questions + kProbeGlyph + kRepeatOnce;
  questions = questions + kAskPosition + kProbeGlyph + kAskPosition;
  if (!LinuxConsole()) questions += kAskOtherKeys;
  questions += kAskAttributes;
  HoldStops(true);
  Send(questions);
  answersAsked_ = MonotonicNow();
  answering_ = true;
  // Every terminal answers the last question: its answer ends the wait.
  // Keys typed meanwhile are read as ever, and kept.
  const TimePoint deadline = answersAsked_ + kAnswerWait;
  while (!answers_.attributes && MonotonicNow() < deadline) Pump(deadline);
  // Acted on once the wait is over; answers that come later, as they come.
  TakeAnswers();
}

// A stop (Ctrl-Z) while the answers are on their way would give the
// terminal back before they come, and the shell would read them as a
// command: it waits until the last answer has come, or until answers are no
// longer taken.
void TerminalPlatform::HoldStops(bool hold) {
  if (hold == stopsHeld_) return;
  stopsHeld_ = hold;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stop, nullptr);
}

// All the terminal sends goes through the decoder; of the replies it keeps,
// those that come within kLateAnswers of the questions are taken, later ones
// passed over.
void TerminalPlatform::FeedKeys(std::string_view bytes, TimePoint now) {
  decoder_.Feed(bytes, now);
  if (answering_ && now >= answersAsked_ + kLateAnswers) answering_ = false;
  bool took = false;
  while (const auto reply = decoder_.TakeReply()) {
    if (!answering_) continue;
    // zutty says xterm in TERM; its answer names it, and how its keys read.
    if (const auto name = TerminalNamedIn(*reply)) decoder_.SetTerminalName(*name);
    answers_.Take(*reply);
    took = true;
  }
  // Terminals answer in order: after the last question's answer only those
  // passed on to a terminal further away (by GNU screen) are to come.
  if (answers_.attributes || !answering_) HoldStops(false);
  if (took && modesBuilt_) TakeAnswers();
}

// Acts on what the terminal has answered so far.
void TerminalPlatform::TakeAnswers() {
  // A terminal that does not answer may have said it in the environment.
  std::optional<ReportedColour> background = answers_.background;
  if (!background) {
    if (const char* fgbg = std::getenv("COLORFGBG")) background = ColourFgBgBackground(fgbg);
  }
  // What is shown stays right: glyphs are repeated from the next frame on.
  if (answers_.Repeats()) renderer_.SetRepeat(true);
  bool redraw = false;
  // The user's word counts over every answer.
  const char* colours = std::getenv(kColoursVariable);
  const std::optional<bool> pcWord = colours != nullptr ? PcColoursOf(colours) : std::nullopt;
  const bool pcColours = pcWord ? *pcWord : background && IsLight(*background);
  if (pcColours != renderer_.PcColours()) {
    renderer_.DrawPcColours(pcColours);
    redraw = true;
  }
  const TerminalCharacters characters =
      CharactersNamed(std::getenv(kCharactersVariable))
          .value_or(ChooseCharacters(
              answers_, CharactersOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")),
              LinuxConsole()));
  if (characters != characters_) {
    characters_ = characters;
    UseCharacters();
    redraw = true;
  }
  if (redraw && started_ && haveShown_) {
    renderer_.Invalidate();
    Draw();
  }
  if (answers_.keyboardFlags) protocolOn_ = true;
  // At the start the modes are built once all is known; later, anew, and
  // what a late answer allows is set at once.
  if (modesBuilt_) {
    const std::vector<std::string> before = modesSet_;
    BuildKeyModes();
    for (const std::string& on : modesSet_) {
      if (std::find(before.begin(), before.end(), on) == before.end()) Send(on);
    }
  }
}

// The renderer writes in the characters the terminal takes, where it can.
void TerminalPlatform::UseCharacters() { WriteIn(renderer_, characters_); }

void TerminalPlatform::BuildKeyModes() {
  // Only a mode the terminal reported off is set, and given back off: one
  // whose state is not known, or that cannot change, is left as it is (the
  // terminal's own default may be either: zutty's Alt sends Escape).
  std::vector<std::pair<std::string, std::string>> modes;
  for (const KeyMode& mode : kKeyModes) {
    if (answers_.ModeState(mode.number) == 2) modes.emplace_back(mode.on, mode.off);
  }
  // modifyOtherKeys where the keyboard protocol is not spoken (or was set
  // before the protocol's answer came), given back at the state reported
  // (tmux's: off).
  std::optional<unsigned> otherKeys = answers_.otherKeys;
  if (!otherKeys && InsideTmux()) otherKeys = 0;
  otherKeysOn_ = otherKeysOn_ || (otherKeys && *otherKeys != 2 && !protocolOn_);
  if (otherKeysOn_) modes.emplace_back(kOtherKeysOn, "\x1b[>4;" + std::to_string(otherKeys.value_or(0)) + "m");
  if (protocolOn_) modes.emplace_back(kKeyboardProtocol.on, kKeyboardProtocol.off);
  keyModesOn_.clear();
  modesSet_.clear();
  giveBack_ = kGiveBack;
  // A frame cut short by a signal may have left a line-drawing glyph
  // shifted out: the shell gets ASCII back.
  if (ShiftsToLineDrawing(GlyphsFor(characters_))) giveBack_ += kShiftIn;
  for (const auto& [on, off] : modes) {
    keyModesOn_ += on;
    modesSet_.push_back(on);
  }
  for (std::size_t i = modes.size(); i-- > 0;) giveBack_ += modes[i].second;
  // Given back from here on, even by a signal that comes before they are on.
  SetGiveBack(giveBack_);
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

bool TerminalPlatform::KeyWaiting() {
  const TimePoint now = MonotonicNow();
  Pump(now);
  // A key that has begun to arrive is waiting: let it come in whole.
  const TimePoint limit = now + 2 * kSequenceTimeout;
  while (keys_.empty() && decoder_.Arriving() && MonotonicNow() < limit) Pump(limit);
  return !keys_.empty();
}

void TerminalPlatform::FlushKeys() {
  // What has come so far is dropped; a key still arriving is dropped whole
  // once it has come. What comes later is typed after the flush.
  Pump(MonotonicNow());
  keys_.Clear();
  decoder_.DropAll();
}

KeyPress TerminalPlatform::ReadKey() {
  while (keys_.empty()) Pump(std::nullopt);
  return keys_.Take();
}

void TerminalPlatform::Wait(uint16_t milliseconds) {
  // A deadline on the monotonic clock: signals and redraws meanwhile neither
  // cut the pause short nor stretch it. A pause that follows the last one at
  // once (a countdown: draw, wait, draw, wait) counts from where that one was
  // due to end, so the lateness of each wake-up does not add up.
  const TimePoint now = MonotonicNow();
  TimePoint start = now;
  if (lastDeadline_ && now >= *lastDeadline_ && now - *lastDeadline_ < kCatchUp) start = *lastDeadline_;
  const TimePoint deadline = start + std::chrono::milliseconds(milliseconds);
  while (MonotonicNow() < deadline) Pump(deadline);
  lastDeadline_ = deadline;
}

void TerminalPlatform::ReadScreen(ScreenModel& screen) {
  // A terminal cannot be read back: its own colours stand for the start
  // colour (07h), the cursor is visible in the standard shape.
  screen.Fill(Cell{' ', 0x07});
  screen.cursor = CursorState{};
}

void TerminalPlatform::Present(const ScreenModel& screen) {
  // Back from a stop, the modes come first: the frame assumes them.
  if (g.continued || g.resized) HandleSignals();
  haveShown_ = true;
  if (tooSmall_) {
    held_ = screen;
    return;
  }
  held_.reset();
  const std::string_view frame = renderer_.Frame(screen);
  if (renderer_.ShapeSent()) g.shapeSent = 1;
  Send(frame);
}

// The console shows what was written before the bell; the bell follows it.
void TerminalPlatform::Bell() { Send("\a"); }

void TerminalPlatform::SetBreakChecking(bool on) {
  breakChecking_ = on;
  g.breakChecking = on ? 1 : 0;
  if (started_) {
    HoldInterrupt(!on);
    ApplyModes();
  }
}

void TerminalPlatform::WriteStandardOutput(std::string_view bytes) {
  struct stat out {}, tty {};
  const bool sameTerminal = ::fstat(out_, &out) == 0 && ::fstat(fd_, &tty) == 0 && S_ISCHR(out.st_mode) &&
                            out.st_rdev == tty.st_rdev;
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
    pollfd p{out_, POLLOUT, 0};
    const int ready = PollUntil(&p, 1, &timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    const ssize_t n = ::write(out_, bytes.data(), std::min<std::size_t>(bytes.size(), kPieceOfReport));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::sigaction(SIGXFSZ, &oldSize, nullptr);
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
