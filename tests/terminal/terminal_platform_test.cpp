#include "console/terminal/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/case_names.h"
#include "support/pty.h"

namespace tovix::terminal {
namespace {

// A pseudo-terminal: the platform gets the terminal side, the test plays the
// terminal emulator on the other.
using testing_support::Pty;

// What the platform sends at every end: colours, autowrap and cursor, then
// the key modes that the terminal reported off, off again, in the reverse
// of the order they were set. The cursor is left out at a finish after a
// frame that showed it.
constexpr char kGiveBack[] = "\x1b[m\x1b[?7h\x1b[?25h";
constexpr char kGiveBackAfterShown[] = "\x1b[m\x1b[?7h";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr char kKeyModesOff[] = "\x1b[?1036l\x1b>\x1b[?1l";
constexpr char kKeyModesOn[] = "\x1b[?1h\x1b=\x1b[?1036h";
// A terminal's answer that all three modes are off.
constexpr char kModesOff[] = "\x1b[?1;2$y\x1b[?66;2$y\x1b[?1036;2$y";
constexpr char kProtocolOn[] = "\x1b[>1u";
constexpr char kProtocolOff[] = "\x1b[<u";

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(TerminalPlatform, TakesTheTerminalAndGivesItBack) {
  Pty pty;
  const termios before = pty.Modes();
  {
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    ASSERT_TRUE(platform.Start());
    termios raw = pty.Modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-Break checking is on at start
    platform.SetBreakChecking(false);
    EXPECT_EQ(pty.Modes().c_lflag & ISIG, 0u);
    ScreenModel screen;
    platform.ReadScreen(screen);
    screen.At(1, 1).ch = 'A';
    platform.Present(screen);
    EXPECT_NE(pty.Received().find("\x1b[?7l"), std::string::npos);
    platform.Finish();
    EXPECT_TRUE(SameModes(pty.Modes(), before));
    // No mode was known, none was set; the frame showed the cursor.
    EXPECT_EQ(pty.Received(), std::string(kGiveBackAfterShown));
  }
  EXPECT_TRUE(SameModes(pty.Modes(), before));
}

TEST(TerminalPlatform, RefusesWhatIsNoTerminal) {
  const int null = ::open("/dev/null", O_RDWR);
  TerminalPlatform platform(null, null);
  EXPECT_FALSE(platform.Start());
  ::close(null);
}

TEST(TerminalPlatform, KeysTypedDuringAWaitStayInTheBuffer) {
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());
  platform.SetBreakChecking(false);
  pty.Type("\x1b[A\x03\xc3\xa9");
  platform.Wait(20);
  ASSERT_TRUE(platform.KeyWaiting());
  EXPECT_EQ(platform.ReadKey(), (KeyPress{0, 0x48}));
  EXPECT_EQ(platform.ReadKey(), (KeyPress{3, 0x2E}));  // Ctrl-C is a key now
  EXPECT_EQ(platform.ReadKey(), (KeyPress{130, 0}));
  EXPECT_FALSE(platform.KeyWaiting());
}

TEST(TerminalPlatform, AnswersAsAColourVga) {
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  EXPECT_EQ(platform.CurrentVideoMode(), 3);
  EXPECT_EQ(platform.ReadDisplayCombination().al, 0x1A);
  EXPECT_EQ(platform.ReadDisplayCombination().activeCode, 0x08);
}

TEST(TerminalPlatform, StandardOutputCarriesTheReport) {
  Pty pty;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  {
    TerminalPlatform platform(pty.terminal(), pipe[1]);
    ASSERT_TRUE(platform.Start());
    platform.WriteStandardOutput("Runtime error 005 at 0001:0000.\r\n");
  }
  char buffer[64] = {};
  const ssize_t n = ::read(pipe[0], buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "Runtime error 005 at 0001:0000.\r\n");
  ::close(pipe[0]);
  ::close(pipe[1]);
}

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A start screen with one character on it, presented.
void PresentACharacter(TerminalPlatform& platform, bool cursorHidden = false) {
  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'A';
  if (cursorHidden) screen.cursor.firstLine |= 0x20;
  platform.Present(screen);
}

void Resize(TerminalPlatform& platform, Pty& pty, unsigned short rows) {
  pty.Resize(80, rows);
  ::raise(SIGWINCH);
  platform.KeyWaiting();
}

// The cursor that the last frame shows goes out in that frame's own write,
// and the end does not show it again; where the last frame hid it, or what
// the terminal shows is no longer known, the end shows it.
TEST(TerminalPlatform, ShowsTheCursorOnceAtTheEnd) {
  const struct {
    const char* name;
    bool hidden;  // the last screen presented hides the cursor
    void (*between)(TerminalPlatform&, Pty&);
    std::size_t shownBetween;  // after the frame, before the end
    bool shownAtTheEnd;
  } cases[] = {
      {"Finished", false, [](TerminalPlatform&, Pty&) {}, 0, false},
      {"AfterAPause", false, [](TerminalPlatform& p, Pty&) { p.Wait(1); }, 0, false},
      {"AfterALookForKeys", false, [](TerminalPlatform& p, Pty&) { p.KeyWaiting(); }, 0, false},
      {"AfterTheBell", false, [](TerminalPlatform& p, Pty&) { p.Bell(); }, 0, false},
      // The report is not the renderer's: what the terminal shows after it
      // is not known.
      {"AfterTheReport", false,
       [](TerminalPlatform& p, Pty&) { p.WriteStandardOutput("Runtime error 005 at 0001:0000.\r\n"); }, 0, true},
      // Repainted, in a frame that shows the cursor again.
      {"AfterAResize", false, [](TerminalPlatform& p, Pty& t) { Resize(p, t, 30); }, 1, false},
      // The notice hides the cursor, the screen is held.
      {"TooSmall", false, [](TerminalPlatform& p, Pty& t) { Resize(p, t, 24); }, 0, true},
      {"TooSmallThenLargeAgain", false,
       [](TerminalPlatform& p, Pty& t) {
         Resize(p, t, 24);
         Resize(p, t, 25);
       },
       1, false},
      {"Hidden", true, [](TerminalPlatform&, Pty&) {}, 0, true},
      {"HiddenAfterAPause", true, [](TerminalPlatform& p, Pty&) { p.Wait(1); }, 0, true},
      {"HiddenAfterAResize", true, [](TerminalPlatform& p, Pty& t) { Resize(p, t, 30); }, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    ASSERT_TRUE(platform.Start());
    pty.Received();
    PresentACharacter(platform, c.hidden);
    // Nothing but the frame has been sent since the start.
    const std::string frame = pty.Received();
    EXPECT_EQ(Count(frame, kShowCursor), c.hidden ? 0u : 1u) << testing::PrintToString(frame);
    EXPECT_EQ(frame.ends_with(kShowCursor), !c.hidden) << testing::PrintToString(frame);
    c.between(platform, pty);
    const std::string between = pty.Received();
    EXPECT_EQ(Count(between, kShowCursor), c.shownBetween) << testing::PrintToString(between);
    platform.Finish();
    EXPECT_EQ(pty.Received(), c.shownAtTheEnd ? kGiveBack : kGiveBackAfterShown);
  }
}

TEST(TerminalPlatform, SaysPlainlyWhenTheTerminalIsTooSmall) {
  Pty pty;
  pty.Resize(80, 24);
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());
  const std::string shown = pty.Received();
  EXPECT_NE(shown.find("needs a terminal of at least 80 columns and 25 rows"), std::string::npos) << shown;
  EXPECT_NE(shown.find("80 columns and 24 rows"), std::string::npos) << shown;

  // A screen given meanwhile is kept, and shown once the terminal is large
  // enough.
  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'Z';
  platform.Present(screen);
  EXPECT_EQ(pty.Received().find('Z'), std::string::npos);
  pty.Resize(80, 25);
  ::raise(SIGWINCH);
  EXPECT_FALSE(platform.KeyWaiting());
  const std::string grown = pty.Received();
  EXPECT_NE(grown.find("\x1b[2JZ"), std::string::npos) << testing::PrintToString(grown);
  platform.Finish();
}

}  // namespace
}  // namespace tovix::terminal

namespace tovix::terminal {
namespace {

// What a terminal answers the platform's questions, typed before it starts.
struct AnswersCase {
  const char* name;
  std::string answers;  // keys typed meanwhile among them
  bool protocol;        // the keyboard protocol pushed and popped
  bool pcColours;       // the start colour drawn as light grey on black
  std::string modesOn = "";  // the key modes set (those reported off)
  const char* colourFgBg = nullptr;  // COLORFGBG in the environment
  bool repeat = false;               // glyphs repeated (REP)
};

void PrintTo(const AnswersCase& c, std::ostream* os) { *os << c.name; }

class StartAnswers : public testing::TestWithParam<AnswersCase> {};

TEST_P(StartAnswers, SetTheModesAndColoursAndKeepTheKeys) {
  const AnswersCase& c = GetParam();
  if (c.colourFgBg != nullptr) {
    ::setenv("COLORFGBG", c.colourFgBg, 1);
  } else {
    ::unsetenv("COLORFGBG");
  }
  Pty pty;
  pty.MakeRaw();
  const termios before = pty.Modes();
  pty.Type(c.answers);
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());
  const std::string start = pty.Received();
  EXPECT_TRUE(start.starts_with("\x1b[?u\x1b]11;?\x07\x1b[?1$p\x1b[?66$p\x1b[?1036$p\x1b[2;1H\xc2\xa0\x1b[b\x1b[6n\xc2\xa0\x1b[6n\x1b[?4m\x1b[c"))
      << testing::PrintToString(start);
  const std::string modesOn = c.modesOn + (c.protocol ? kProtocolOn : "");
  EXPECT_NE(start.find(modesOn), std::string::npos) << testing::PrintToString(start);
  EXPECT_EQ(platform.answers().keyboardFlags.has_value(), c.protocol);

  platform.SetBreakChecking(false);
  // The keys typed among the answers, in order, and none of the answers.
  EXPECT_EQ(platform.ReadKey(), (KeyPress{'x', 0x2D}));
  EXPECT_EQ(platform.ReadKey(), (KeyPress{0, 0x48}));
  EXPECT_EQ(platform.ReadKey(), (KeyPress{'y', 0x15}));
  EXPECT_FALSE(platform.KeyWaiting());

  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'A';
  for (int column = 1; column <= 10; ++column) screen.At(column, 2).ch = 0xCD;
  platform.Present(screen);
  const std::string frame = pty.Received();
  // The start colour 07h: the terminal's own colours, or set as the PC's.
  EXPECT_EQ(frame.find("37;40m") != std::string::npos, c.pcColours)
      << testing::PrintToString(frame);
  EXPECT_EQ(frame.find("\x1b[9b") != std::string::npos, c.repeat) << testing::PrintToString(frame);

  platform.Finish();
  std::string modesOff;
  for (const char* off : {"\x1b[?1036l", "\x1b>", "\x1b[?1l"}) {
    const std::string on = off == std::string_view("\x1b>") ? "\x1b=" : std::string(off, std::strlen(off) - 1) + "h";
    if (c.modesOn.find(on) != std::string::npos) modesOff += off;
  }
  EXPECT_EQ(pty.Received(), std::string(kGiveBackAfterShown) + (c.protocol ? kProtocolOff : "") + modesOff);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  ::unsetenv("COLORFGBG");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StartAnswers,
    testing::Values(
        // Answers nothing at all: the wait ends at its bound.
        AnswersCase{"NoAnswer", "x\x1b[Ay", false, false},
        // xterm at its defaults: black on white, no keyboard protocol; it
        // repeats a glyph.
        AnswersCase{"XtermLight",
                    std::string("x\x1b]11;rgb:ffff/ffff/ffff\x1b\\") + kModesOff +
                        "\x1b[A\x1b[2;3R\x1b[2;4R\x1b[?64;1;2;6;9;15;18;21;22c" "y",
                    false, true, kKeyModesOn, nullptr, true},
        // A dark background, with the answer ended by BEL; a terminal that
        // does not repeat.
        AnswersCase{"Dark", "\x1b]11;rgb:1c1c/1c1c/1c1c\ax\x1b[A\x1b[2;2R\x1b[2;3R\x1b[?62;c" "y", false, false},
        // kitty: the protocol's flags, then the rest.
        AnswersCase{"Kitty",
                    std::string("\x1b[?0ux\x1b]11;rgb:0000/0000/0000\x1b\\") + kModesOff +
                        "\x1b[A\x1b[2;3R\x1b[2;4R\x1b[?62;c" "y",
                    true, false, kKeyModesOn, nullptr, true},
        // xterm where the user has cursor keys, keypad and Alt as Escape on:
        // nothing to set, nothing to give back.
        AnswersCase{"XtermUserModesOn",
                    "\x1b]11;rgb:0/0/0\a\x1b[?1;1$y\x1b[?66;1$yx\x1b[A\x1b[?1036;1$y\x1b[?64;1c" "y", false, false},
        // Modes reported off are set; permanently so, or not known (zutty
        // answers no mode question, and its Alt sends Escape): left alone.
        AnswersCase{"ModesOffOrFixed", "\x1b[?1;2$y\x1b[?66;3$y\x1b[?1036;0$yx\x1b[A\x1b[?62c" "y", false, false,
                    "\x1b[?1h"},
        // rxvt-unicode answers no background question but names it in
        // COLORFGBG: black on white.
        AnswersCase{"RxvtLightByItsEnvironment", "x\x1b[A\x1b[?1;2c" "y", false, true, "", "0;default;15"},
        // An answer outweighs the environment.
        AnswersCase{"AnswerBeforeEnvironment", "\x1b]11;rgb:0/0/0\ax\x1b[A\x1b[?62c" "y", false, false, "", "0;15"},
        // The Linux console answers only the attributes.
        AnswersCase{"AttributesOnly", "x\x1b[A\x1b[?6c" "y", false, false}),
    testing_support::ByName());

TEST(TerminalPlatform, AnswersThatComeLateAreTakenAndActedOn) {
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());  // nothing answered in time
  platform.SetBreakChecking(false);
  ScreenModel screen;
  platform.ReadScreen(screen);
  platform.Present(screen);
  pty.Received();
  // An Escape typed now is not held back for an answer.
  pty.Type("\x1b");
  EXPECT_EQ(platform.ReadKey(), (KeyPress{27, 0x01}));
  pty.Type(std::string("\x1b[?1u\x1b]11;rgb:ffff/ffff/ffff\a" "k") + kModesOff + "\x1b[?62c");
  EXPECT_EQ(platform.ReadKey(), (KeyPress{'k', 0x25}));
  EXPECT_FALSE(platform.KeyWaiting());
  const std::string late = pty.Received();
  EXPECT_NE(late.find(kProtocolOn), std::string::npos) << testing::PrintToString(late);
  EXPECT_NE(late.find(kKeyModesOn), std::string::npos) << testing::PrintToString(late);
  EXPECT_NE(late.find("37;40m"), std::string::npos) << testing::PrintToString(late);  // repainted
  platform.Finish();
  EXPECT_EQ(pty.Received(), std::string(kGiveBackAfterShown) + kProtocolOff + kKeyModesOff);
}

// The platform in a child process, on the terminal side of `pty`; the child
// reads keys for ever (or runs `body`).
pid_t RunInChild(const Pty& pty, void (*body)(TerminalPlatform&) = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    if (!platform.Start()) ::_exit(90);
    if (body != nullptr) {
      body(platform);
    } else {
      platform.SetBreakChecking(false);
      for (;;) platform.ReadKey();
    }
    platform.Finish();
    ::_exit(0);
  }
  return child;
}

int ExitSignal(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

TEST(TerminalPlatform, SignalsThatEndTheProgramGiveTheModesBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGXFSZ}) {
    Pty pty;
    pty.MakeRaw();
    const termios before = pty.Modes();
    pty.Type(std::string("\x1b[?1u") + kModesOff + "\x1b[?62c");  // a terminal with the keyboard protocol
    const pid_t child = RunInChild(pty);
    ASSERT_NE(pty.ReceiveUntil(std::string(kKeyModesOn) + kProtocolOn), "") << sig;
    ::kill(child, sig);
    EXPECT_EQ(ExitSignal(child), sig);
    const std::string end = pty.ReceiveUntil(kKeyModesOff);
    EXPECT_TRUE(end.ends_with(std::string(kGiveBack) + kProtocolOff + kKeyModesOff)) << testing::PrintToString(end);
    EXPECT_TRUE(SameModes(pty.Modes(), before)) << sig;
  }
}

// Under nohup a hang-up passes the program by, as it did before it started.
TEST(TerminalPlatform, ASignalIgnoredFromTheStartStaysIgnored) {
  Pty pty;
  pty.MakeRaw();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::signal(SIGHUP, SIG_IGN);
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    if (!platform.Start()) ::_exit(90);
    platform.SetBreakChecking(false);
    for (;;) platform.ReadKey();
  }
  ASSERT_NE(pty.ReceiveUntil(kAskAttributes), "");
  // Caught, it would give the terminal back and let the program run on
  // without its modes; so the disposition is what is looked at.
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  std::string line;
  while (std::getline(status, line) && !line.starts_with("SigIgn:")) {
  }
  if (!line.empty()) {
    EXPECT_NE(std::stoull(line.substr(7), nullptr, 16) >> (SIGHUP - 1) & 1, 0u) << line;
  }
  ::kill(child, SIGHUP);
  ::kill(child, SIGTERM);  // after the hang-up, which went first
  EXPECT_EQ(ExitSignal(child), SIGTERM);
}

// Stopped before it has set all its modes, the program sets none of them
// until it continues: set meanwhile, they would be read back as the user's.
void StopThenReadKeys(TerminalPlatform& platform) {
  ::raise(SIGTSTP);
  platform.SetBreakChecking(false);
  for (;;) platform.ReadKey();
}

TEST(TerminalPlatform, AStopGivesTheModesBackAndContinuingSetsThemAgain) {
  for (const bool stopsItself : {false, true}) {
    SCOPED_TRACE(stopsItself ? "stopped while it sets up" : "stopped by the user");
    Pty pty;
    pty.MakeRaw();
    const termios before = pty.Modes();
    pty.Type(std::string("\x1b[?1u") + kModesOff + "\x1b[?62c");
    const pid_t child = RunInChild(pty, stopsItself ? StopThenReadKeys : nullptr);
    if (!stopsItself) {
      ASSERT_NE(pty.ReceiveUntil(std::string(kKeyModesOn) + kProtocolOn), "");
      ::kill(child, SIGTSTP);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string stopped = pty.ReceiveUntil(kKeyModesOff);
    EXPECT_TRUE(stopped.ends_with(std::string(kGiveBack) + kProtocolOff + kKeyModesOff))
        << testing::PrintToString(stopped);
    EXPECT_TRUE(SameModes(pty.Modes(), before));
    ::kill(child, SIGCONT);
    const std::string again = pty.ReceiveUntil(std::string(kKeyModesOn) + kProtocolOn);
    EXPECT_NE(again.find(std::string(kKeyModesOn) + kProtocolOn), std::string::npos)
        << testing::PrintToString(again);
    ::kill(child, SIGTERM);
    EXPECT_EQ(ExitSignal(child), SIGTERM);
    EXPECT_TRUE(pty.ReceiveUntil(kKeyModesOff).ends_with(kKeyModesOff));
    EXPECT_TRUE(SameModes(pty.Modes(), before));
  }
}

void ShowAndReadKeys(TerminalPlatform& platform) {
  platform.SetBreakChecking(false);
  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'A';
  platform.Present(screen);
  for (;;) platform.ReadKey();
}

TEST(TerminalPlatform, AContinueWithoutAStopRedrawsButSetsNoModeAgain) {
  Pty pty;
  pty.MakeRaw();
  pty.Type(std::string(kModesOff) + "\x1b[?62c");
  const pid_t child = RunInChild(pty, ShowAndReadKeys);
  ASSERT_NE(pty.ReceiveUntil("A"), "");
  ::kill(child, SIGCONT);
  // The terminal would keep our modes as the user's if they were set again.
  const std::string redrawn = pty.ReceiveUntil("A");
  EXPECT_NE(redrawn.find('A'), std::string::npos);
  EXPECT_EQ(redrawn.find(kKeyModesOn), std::string::npos) << testing::PrintToString(redrawn);
  ::kill(child, SIGTERM);
  EXPECT_EQ(ExitSignal(child), SIGTERM);
}

TEST(TerminalPlatform, TheReportToAStandardOutputThatNobodyReadsEndsAllTheSame) {
  Pty pty;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Fill the pipe: nobody reads it.
  ::fcntl(pipe[1], F_SETFL, ::fcntl(pipe[1], F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'z');
  while (::write(pipe[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(pipe[1], F_SETFL, ::fcntl(pipe[1], F_GETFL) & ~O_NONBLOCK);
  const termios before = pty.Modes();
  {
    TerminalPlatform platform(pty.terminal(), pipe[1]);
    ASSERT_TRUE(platform.Start());
    platform.WriteStandardOutput("Runtime error 005 at 0001:0000.\r\n");
    // Standard output is as it was: blocking.
    EXPECT_EQ(::fcntl(pipe[1], F_GETFL) & O_NONBLOCK, 0);
    // A long report to a pipe that takes some of it: the rest is dropped.
    char drop[8192];
    ASSERT_GT(::read(pipe[0], drop, sizeof drop), 0);
    platform.WriteStandardOutput(std::string(100000, 'r'));
    platform.Finish();
  }
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  EXPECT_TRUE(pty.Received().ends_with(kGiveBack));
  ::close(pipe[0]);
  ::close(pipe[1]);
}

TEST(KeyBuffer, HoldsFifteenKeysFirstInFirstOut) {
  KeyBuffer buffer;
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(buffer.Put(KeyPress{i, 0}), i < kKeyBufferSize) << int(i);
  EXPECT_EQ(buffer.size(), 15u);
  for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(buffer.Take(), (KeyPress{i, 0}));
  // Round the end of its store.
  for (uint8_t i = 20; i < 30; ++i) EXPECT_EQ(buffer.Put(KeyPress{i, 0}), i < 30) << int(i);
  const uint8_t expected[] = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  for (uint8_t e : expected) EXPECT_EQ(buffer.Take().character, e);
  EXPECT_TRUE(buffer.empty());
}

TEST(TerminalPlatform, APasteOfTenMegabytesKeepsFifteenKeysAndTheNextKeyReadsRight) {
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());
  platform.SetBreakChecking(false);
  pty.Received();
  constexpr std::size_t kPaste = 10 * 1024 * 1024;
  std::atomic<bool> pasted = false;
  std::thread paster([&pty, &pasted] {
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += "abc\x1b[Ad\xc3\xa9\r";
    for (std::size_t sent = 0; sent < kPaste; sent += chunk.size()) pty.Type(chunk);
    pty.Type("\x1b[B");  // typed after the paste
    pasted = true;
  });
  // The countdown goes on while the paste arrives; what is typed ahead
  // fills the buffer and the rest is dropped.
  while (!pasted) platform.Wait(10);
  paster.join();
  // Until the platform has read all of it.
  int waiting = 0;
  while (::ioctl(pty.terminal(), FIONREAD, &waiting) == 0 && waiting > 0) platform.Wait(1);
  EXPECT_EQ(platform.KeyWaiting(), true);
  platform.FlushKeys();
  EXPECT_FALSE(platform.KeyWaiting());
  EXPECT_GT(platform.keysDropped(), kPaste / 16);
  pty.Type("\x1b[A");
  EXPECT_EQ(platform.ReadKey(), (KeyPress{0, 0x48}));
  EXPECT_FALSE(platform.KeyWaiting());
  EXPECT_EQ(pty.Received(), "");  // nothing sent, not even a bell
}

}  // namespace
}  // namespace tovix::terminal
