// End-to-end harness for real terminal emulators: a private X display
// (Xvfb), one emulator window on it running one command, keys typed into
// that window with xdotool (as a user's keyboard types them), and what the
// command sent to the terminal recorded by script(1).
//
// The command runs under a small shell wrapper inside script's pty:
//   stty -g >before; <command>; echo $? >status; stty -g >after;
// then the wrapper asks the terminal for the state of its key modes
// (DECRQM for application cursor keys, keypad, metaSendsEscape; the
// keyboard protocol's flags) and keeps the answers in `modes`. It waits for
// the window to have the keyboard before it starts. Waits poll for states
// with a deadline; none sleeps a fixed time for an outcome, and the
// session's own waits give up at once when the emulator has ended (a
// crash): nothing it would show can come then. The session ends everything
// it started, the command under script(1) as well as the emulator: each
// carries the session's mark (marked_processes.h).
#pragma once

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace tovix::e2e {

// The first of `tools` that is not installed, or "" when all are.
inline std::string MissingTool(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    if (!RunCommand("command -v " + ShellQuote(tool) + " >/dev/null 2>&1")) return tool;
  }
  return "";
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A child process started from an argument list, ended (SIGTERM) with the
// object.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int keepFd = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
      for (int fd = 3; fd < 256; ++fd) {
        if (fd != keepFd) ::close(fd);
      }
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // It has ended (and is reaped).
  bool Ended() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  // How it ended, for a message.
  std::string HowItEnded() const {
    if (WIFSIGNALED(status_)) {
      return "killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + ::strsignal(WTERMSIG(status_)) + ")";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status_));
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// A private X server. Its display number is chosen here, not by the server:
// a server that looks for a free number itself binds other servers' numbers
// on its way and can break their sockets while several start at once. A
// number is given to Xvfb only under its lock, so a taken one fails at once
// and the next is tried.
class XDisplay {
 public:
  XDisplay() {
    const int first = 100 + static_cast<int>(::getpid() % 4000);
    for (int number = first; number < first + 50 && name_.empty(); ++number) Start(number);
  }
  // "" when the server did not start.
  const std::string& name() const { return name_; }

 private:
  void Start(int number) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", ":" + std::to_string(number), "-displayfd",
                                             std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                                             "tcp"},
                    std::vector<std::string>{RunMark()}, fds[1]);
    ::close(fds[1]);
    // The number, once it listens (ten seconds at most); nothing when it
    // could not take it.
    std::string answer;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') answer += c;
    ::close(fds[0]);
    if (answer == std::to_string(number)) {
      name_ = ":" + answer;
    } else {
      server_.reset();
    }
  }

  std::optional<Child> server_;
  std::string name_;
};

class XTerminalSession {
 public:
  struct Options {
    // The emulator's command line up to the command it runs (e.g. xterm
    // -geometry 80x25 -e).
    std::vector<std::string> emulator;
    std::vector<std::string> environment;  // besides DISPLAY
    std::string workingDirectory;
    // Shell commands run in the terminal before the command (a user's own
    // settings).
    std::string before;
    // The window's class (WM_CLASS), where the emulator does not name its
    // process on its window (_NET_WM_PID): the one window of that class on
    // the session's display.
    std::string windowClass;
    // The size the terminal must have before the command starts (0: any):
    // an emulator may size its terminal only after its window shows.
    int columns = 0;
    int rows = 0;
  };

  XTerminalSession(const XDisplay& display, const std::string& command, const Options& options)
      : display_(display.name()) {
    const std::string wrapper = "cd " + ShellQuote(options.workingDirectory.empty() ? dir_.path() : options.workingDirectory) +
                                "; while [ ! -e " + Control("go") + " ]; do sleep 0.02; done; " + AwaitSize(options) + options.before +
                                "; stty -g >" + Control("before") + "; " + command + "; echo $? >" + Control("status") +
                                "; stty -g >" + Control("after") + "; " + AskModes() + "; sleep 600";
    const std::string recorded = "script -q -f -e -I " + Control("input") + " -O " + Control("sent") + " -c " +
                                 ShellQuote("sh -c " + ShellQuote(wrapper));
    std::vector<std::string> argv = options.emulator;
    argv.insert(argv.end(), {"sh", "-c", recorded});
    std::vector<std::string> environment = options.environment;
    environment.push_back("DISPLAY=" + display_);
    environment.push_back("TOVIX_PROBE_KEYS=" + dir_.path() + "/keys");
    environment.push_back(RunMark());
    environment.push_back(SessionMark(dir_.path()));
    // The window, given the keyboard. An emulator now and then fails to open
    // a display that answers while several servers start at once: it is
    // started again.
    for (int attempt = 0; attempt < 3 && window_.empty(); ++attempt) {
      emulator_.emplace(argv, environment);
      const std::string search = options.windowClass.empty() ? "--pid " + std::to_string(emulator_->pid())
                                                             : "--class " + ShellQuote(options.windowClass);
      WaitFor([&] {
        if (emulator_->Ended()) return true;
        const auto id = X("xdotool search --onlyvisible " + search + " 2>/dev/null");
        if (!id || id->empty()) return false;
        window_ = id->substr(0, id->find('\n'));
        return true;
      });
    }
    if (!window_.empty()) {
      X("timeout 10 xdotool windowfocus --sync " + window_);
      std::ofstream(dir_.path() + "/go");
    }
    if (Started() && options.columns > 0 && !Wait([&] { return std::filesystem::exists(Path("sized")); })) {
      ADD_FAILURE() << "the terminal is not " << options.columns << " x " << options.rows << ": " << Describe();
    }
  }

  // The emulator, and what it started that outlives it: script(1) keeps
  // its own terminal, and the command in it, running when the window goes.
  ~XTerminalSession() {
    emulator_.reset();
    const std::vector<pid_t> left = EndProcessesMarked(SessionMark(dir_.path()));
    if (!left.empty()) ADD_FAILURE() << "still running after the session:\n" << DescribeProcesses(left);
  }
  XTerminalSession(const XTerminalSession&) = delete;
  XTerminalSession& operator=(const XTerminalSession&) = delete;

  bool Started() const { return !window_.empty(); }
  pid_t EmulatorPid() const { return emulator_ ? emulator_->pid() : -1; }
  // The emulator has ended: it crashed, or its window was closed.
  bool EmulatorEnded() const { return emulator_ && emulator_->Ended(); }
  // Waits as WaitFor does, but no longer once the emulator has ended.
  bool Wait(const std::function<bool()>& condition,
            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    bool met = false;
    WaitFor(
        [&] {
          if ((met = condition()) || !EmulatorEnded()) return met;
          met = condition();  // what it did up to its end
          return true;
        },
        timeout);
    return met;
  }
  // Types keys by their X names (xdotool key syntax: "alt+n", "Up", "KP_5").
  void Keys(const std::vector<std::string>& keys) const {
    // Through the X server's test extension to the window that has the
    // keyboard: emulators ignore keys sent as events to a window.
    // The focus is given again first: an emulator that is slow to map its
    // window under load may not have taken it at the start.
    std::string line = "timeout 10 xdotool";
    if (!window_.empty()) line += " windowfocus --sync " + window_;
    line += " key --clearmodifiers";
    for (const std::string& k : keys) line += " " + ShellQuote(k);
    X(line);
  }
  // Types one key and waits for the terminal to send something for it.
  // zutty now and then leaves a key event it has taken from the X server
  // unhandled until another event comes: a bare Shift, which sends nothing,
  // wakes it. False: nothing was sent.
  bool TypeUntilSent(const std::string& key) const {
    const std::size_t before = ReadWhole(Path("input")).size();
    const auto sent = [&] { return ReadWhole(Path("input")).size() > before; };
    Keys({key});
    for (int nudge = 0; nudge < 5; ++nudge) {
      if (Wait(sent, std::chrono::seconds(2))) return true;
      Keys({"Shift_L"});
    }
    return sent();
  }
  // The codes the probe has read so far (TOVIX_PROBE_KEYS).
  std::optional<std::string> KeysRead() const {
    if (!std::filesystem::exists(dir_.path() + "/keys")) return std::nullopt;
    return ReadWhole(dir_.path() + "/keys");
  }
  bool WaitForKeys(const std::string& codes) const {
    return Wait([&] { return KeysRead() == codes; });
  }
  // The exit status once the command has ended and the modes were asked
  // about (nullopt: not within the deadline).
  std::optional<int> WaitForExit() const {
    if (!Wait([&] { return std::filesystem::exists(Path("modes-done")); })) return std::nullopt;
    return std::stoi(ReadWhole(Path("status")));
  }
  std::string SttyBefore() const { return ReadWhole(Path("before")); }
  std::string SttyAfter() const { return ReadWhole(Path("after")); }
  // Everything the command (and the wrapper) sent to the terminal.
  std::string Sent() const { return ReadWhole(Path("sent")); }
  // The terminal's answers about its modes after the command.
  std::string Modes() const { return ReadWhole(Path("modes")); }
  std::string Describe() const {
    std::ostringstream d;
    const bool answers = X("timeout 5 xdotool getdisplaygeometry >/dev/null 2>&1").has_value();
    d << "display " << (display_.empty() ? "(none)" : display_) << (answers ? " answers" : " does not answer");
    if (EmulatorEnded()) d << "\nthe emulator has ended: " << emulator_->HowItEnded();
    if (std::filesystem::exists(Path("size"))) d << "\nrows and columns: " << ReadWhole(Path("size"));
    d << "\nkeys read: " << KeysRead().value_or("(none)") << "\nsent: " << testing::PrintToString(Sent())
      << "\ninput: " << testing::PrintToString(ReadWhole(Path("input")))
      << "\nmodes: " << testing::PrintToString(Modes());
    return d.str();
  }
  const std::string& directory() const { return dir_.path(); }
  // The window as the X server shows it, as a binary PPM (ImageMagick's
  // import); nullopt when it could not be taken. import waits for ever on a
  // window that has gone.
  std::optional<std::string> Picture() const {
    if (EmulatorEnded()) return std::nullopt;
    return X("timeout 10 import -window " + window_ + " -depth 8 ppm:-");
  }

 private:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string Control(const std::string& name) const { return ShellQuote(Path(name)); }
  std::optional<std::string> X(const std::string& line) const {
    return RunCommand("DISPLAY=" + display_ + " " + line);
  }
  // Shell lines that wait until the terminal has the size asked for,
  // keeping the last size seen.
  std::string AwaitSize(const Options& options) const {
    if (options.columns == 0) return "";
    const std::string want = std::to_string(options.rows) + " " + std::to_string(options.columns);
    return "until stty size >" + Control("size") + " && [ \"$(cat " + Control("size") + ")\" = '" + want +
           "' ]; do sleep 0.02; done; : >" + Control("sized") + "; ";
  }
  std::string AskModes() const {
    // Until half a second passes with no answer.
    return "stty raw -echo min 0 time 5; printf '\\033[?1$p\\033[?66$p\\033[?1036$p\\033[?u\\033[c'; cat >" +
           Control("modes") + "; stty sane; : >" + Control("modes-done");
  }

  TempDir dir_;
  std::string display_;
  mutable std::optional<Child> emulator_;
  std::string window_;
};

}  // namespace tovix::e2e
