// A pseudo-terminal for the terminal platform's tests and benchmarks: the
// program gets the terminal side, the caller plays the terminal emulator on
// the other (the master). Both ends are closed on exec; a child that runs
// another program takes the terminal as its controlling terminal first.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace tovix::testing_support {

class Pty {
 public:
  explicit Pty(unsigned short columns = 80, unsigned short rows = 25) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    name_ = ::ptsname(master_);
    terminal_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Resize(columns, rows);
  }
  ~Pty() {
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Both sides are open.
  bool ok() const { return master_ >= 0 && terminal_ >= 0; }
  int master() const { return master_; }
  int terminal() const { return terminal_; }
  // The terminal side's name, for another writer to open.
  const std::string& name() const { return name_; }

  // The emulator's window, resized (the program is sent SIGWINCH).
  void Resize(unsigned short columns, unsigned short rows) const {
    winsize size{rows, columns, 0, 0};
    ::ioctl(terminal_, TIOCSWINSZ, &size);
  }

  // In a child, after fork and before exec: a session of its own, with the
  // terminal as its controlling terminal and its standard input, output and
  // error. False when the terminal could not be opened.
  bool BecomeControllingTerminal() const {
    ::setsid();
    const int tty = ::open(name_.c_str(), O_RDWR);
    if (tty < 0) return false;
    ::ioctl(tty, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(tty, fd);
    if (tty > 2) ::close(tty);
    return true;
  }

  // Bytes as the emulator sends them: keys, answers.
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
  // What the program sends until `end` has come (or ten seconds passed, or
  // the program closed the terminal); for a program in another process.
  std::string ReceiveUntil(std::string_view end) const {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.find(end) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

  // How many bytes the program has sent that the emulator has not read.
  int Unread() const {
    int n = 0;
    ::ioctl(master_, FIONREAD, &n);
    return n;
  }

  // The terminal side's line settings.
  termios Modes() const {
    termios t{};
    ::tcgetattr(terminal_, &t);
    return t;
  }
  // Line settings as a program that reads keys has them, so that what is
  // typed before the program starts (the terminal's answers) is neither
  // echoed nor held for a line's end.
  void MakeRaw() const {
    termios t = Modes();
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(terminal_, TCSANOW, &t);
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string name_;
};

// A pseudo-terminal whose line settings are a key reader's (MakeRaw) from
// the start, as a program that is already running has them.
class RawPty : public Pty {
 public:
  explicit RawPty(unsigned short columns = 80, unsigned short rows = 25) : Pty(columns, rows) { MakeRaw(); }
};

// An emulator that reads and drops whatever the program sends, on a thread
// of its own, for as long as it lives.
class PtyDrain {
 public:
  explicit PtyDrain(const Pty& pty)
      : reader_([this, master = pty.master()] {
          char buffer[65536];
          while (!stop_) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::read(master, buffer, sizeof buffer) <= 0) break;
          }
        }) {}
  ~PtyDrain() {
    stop_ = true;
    reader_.join();
  }
  PtyDrain(const PtyDrain&) = delete;
  PtyDrain& operator=(const PtyDrain&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace tovix::testing_support
