#include "console/terminal/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace tovix::terminal {
namespace {

// A pseudo-terminal: the platform gets the terminal side, the test plays the
// terminal emulator on the other.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    winsize size{25, 80, 0, 0};
    ::ioctl(terminal_, TIOCSWINSZ, &size);
  }
  ~Pty() {
    ::close(terminal_);
    ::close(master_);
  }
  int terminal() const { return terminal_; }
  void Type(std::string_view bytes) const { [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size()); }
  // Everything the program has sent so far.
  std::string Received() const {
    std::string all;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  termios Modes() const {
    termios t{};
    ::tcgetattr(terminal_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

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
    EXPECT_EQ(pty.Received(), "\x1b[m\x1b[?7h\x1b[?25h");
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

TEST(TerminalPlatform, AnsweresAsAColourVga) {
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

TEST(TerminalPlatform, SaysPlainlyWhenTheTerminalIsTooSmall) {
  Pty pty;
  winsize small{24, 80, 0, 0};
  ::ioctl(pty.terminal(), TIOCSWINSZ, &small);
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());
  const std::string shown = pty.Received();
  EXPECT_NE(shown.find("needs a terminal of at least 80 columns and 25 rows"), std::string::npos) << shown;
  EXPECT_NE(shown.find("80 columns and 24 rows"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tovix::terminal
