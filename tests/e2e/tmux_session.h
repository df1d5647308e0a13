// End-to-end test harness: runs one command in a private tmux server (its own
// socket, a pane of a fixed size, a UTF-8 locale) and lets a test type keys,
// read the screen with or without colours, wait for screen states with a
// deadline, and read the exit status and the terminal settings (`stty -g`)
// before and after the command.
//
// The command runs under a small shell wrapper in the pane:
//   stty -g >before; set -m; sh <command>; status=$?; stty -g >after; then
// the shell sleeps, so the pane keeps showing what the command left behind.
// With job control on (set -m) the command is the foreground job, as it is
// from an interactive shell. Works without a terminal on standard input, as
// root, under CI.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/marked_processes.h"
#include "support/scratch_directory.h"

namespace tovix::e2e {

// The build tree holding the programs (TovixCFG, TovixRead, test programs).
inline std::string BuildDir() {
  const char* dir = std::getenv("TOVIX_BUILD_DIR");
  return dir != nullptr && *dir != 0 ? dir : ".";
}

// A path inside the build tree, e.g. BuildPath("TovixCFG").
inline std::string BuildPath(const std::string& name) { return BuildDir() + "/" + name; }

// The mark (marked_processes.h) of every process that the end-to-end tests
// of this build tree start: once they have all run, none may be left.
inline std::string RunMark() {
  return "TOVIX_E2E_RUN=" + std::filesystem::absolute(BuildDir()).lexically_normal().string();
}
// The mark of the processes that one harness object starts, named by a
// directory of its own.
inline std::string SessionMark(const std::string& directory) { return "TOVIX_E2E_SESSION=" + directory; }

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command line; returns its standard output (nullopt on failure).
inline std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

// A fresh directory under the system's temporary directory, removed with the
// object.
using TempDir = testing_support::ScratchDirectory;

// Whether a program of that name is on the search path.
inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The fixture of the tests that run tmux: without it they are skipped,
// saying so.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tmux")) GTEST_SKIP() << "needs tmux";
  }
};

class TmuxSession {
 public:
  struct Options {
    int columns = 80;
    int rows = 25;
    // Where the command starts; empty: a fresh temporary directory.
    std::string workingDirectory;
  };

  // Starts `command` (a shell script: one command line or several) in a new
  // tmux server.
  explicit TmuxSession(const std::string& command) : TmuxSession(command, Options{}) {}
  TmuxSession(const std::string& command, Options options) : options_(std::move(options)) {
    if (options_.workingDirectory.empty()) {
      ownDir_.emplace();
      options_.workingDirectory = ownDir_->path();
    }
    socket_ = control_.path() + "/socket";
    {
      std::ofstream(Control("command.sh")) << command << "\n";
      std::ofstream script(Control("run.sh"));
      script << "cd " << ShellQuote(options_.workingDirectory) << " || exit 1\n"
             << "stty -g >" << ShellQuote(Control("stty.before")) << "\n"
             // Job control as in an interactive shell: the command is the
             // terminal's foreground process group, so Ctrl-C and Ctrl-Z
             // reach it alone, and a stop is a stop.
             << "set -m\n"
             // The wrapper outlives a Ctrl-C that ends the command.
             << "trap : INT QUIT\n"
             << "sh " << ShellQuote(Control("command.sh")) << "\n"
             << "status=$?\n"
             << "stty -g >" << ShellQuote(Control("stty.after")) << "\n"
             << "echo $status >" << ShellQuote(Control("status.new")) << "\n"
             << "mv " << ShellQuote(Control("status.new")) << " " << ShellQuote(Control("status")) << "\n"
             // Long enough for any test to look; a server left behind by a
             // crashed test goes away by itself.
             << "exec sleep 600\n";
    }
    const std::string start = "new-session -d -s e2e -x " + std::to_string(options_.columns) + " -y " +
                              std::to_string(options_.rows) + " -c " + ShellQuote(options_.workingDirectory) +
                              " " + ShellQuote("exec sh " + ShellQuote(Control("run.sh")));
    if (!Tmux(start)) throw std::runtime_error("tmux new-session failed");
    Tmux("set-option -g remain-on-exit on");
  }

  // The server, and whatever it started that outlives it.
  ~TmuxSession() {
    Tmux("kill-server");
    const std::vector<pid_t> left = EndProcessesMarked(SessionMark(control_.path()));
    if (!left.empty()) ADD_FAILURE() << "still running after the tmux session:\n" << DescribeProcesses(left);
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& workingDirectory() const { return options_.workingDirectory; }

  // Runs a tmux command against this server; returns its output.
  std::optional<std::string> Tmux(const std::string& arguments) const {
    // The server, started by the first command, and everything in its
    // panes carry the marks.
    return RunCommand("env -u TMUX " + ShellQuote(RunMark()) + " " + ShellQuote(SessionMark(control_.path())) +
                      " LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -f /dev/null -S " + ShellQuote(socket_) + " " + arguments +
                      " 2>/dev/null");
  }

  // Keys by tmux name: "Enter", "Escape", "Up", "F1", "C-c", "M-x", "q", ...
  void SendKeys(const std::vector<std::string>& keys) const {
    std::string arguments = "send-keys -t e2e --";
    for (const std::string& key : keys) arguments += " " + ShellQuote(key);
    Tmux(arguments);
  }
  // Literal text, byte for byte (UTF-8 characters included).
  void Type(const std::string& text) const { Tmux("send-keys -t e2e -l -- " + ShellQuote(text)); }
  // Raw bytes as a terminal would send them, e.g. "\x1b[1;5A".
  void SendBytes(const std::string& bytes) const {
    std::string arguments = "send-keys -t e2e -H --";
    char hex[4];
    for (unsigned char b : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      arguments += std::string(" ") + hex;
    }
    Tmux(arguments);
  }

  // The visible screen, one string per row, trailing blanks removed.
  std::vector<std::string> Screen() const { return SplitRows(Tmux("capture-pane -p -t e2e").value_or("")); }
  // Row `row` (from 1) of the screen, trailing blanks removed.
  std::string Row(int row) const {
    const auto rows = Screen();
    return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string();
  }
  // The whole screen as text, rows separated by '\n'.
  std::string Text() const {
    std::string text;
    for (const std::string& row : Screen()) text += row + "\n";
    return text;
  }
  // The screen with its colours as SGR sequences (capture-pane -p -e).
  std::vector<std::string> ScreenWithColours() const {
    return SplitRows(Tmux("capture-pane -p -e -t e2e").value_or(""));
  }

  // A tmux format for the pane, e.g. "#{cursor_flag}", "#{wrap_flag}".
  std::string Format(const std::string& format) const {
    std::string out = Tmux("display-message -p -t e2e " + ShellQuote(format)).value_or("");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The terminal cursor, column and row counted from 1.
  std::pair<int, int> Cursor() const {
    return {std::stoi("0" + Format("#{cursor_x}")) + 1, std::stoi("0" + Format("#{cursor_y}")) + 1};
  }
  bool CursorVisible() const { return Format("#{cursor_flag}") == "1"; }
  bool Autowrap() const { return Format("#{wrap_flag}") == "1"; }
  bool AlternateScreen() const { return Format("#{alternate_on}") == "1"; }

  void Resize(int columns, int rows) const {
    Tmux("resize-window -t e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Polls until the condition holds or the timeout passes.
  bool WaitUntil(const std::function<bool(const TmuxSession&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (condition(*this)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return WaitUntil([&](const TmuxSession& s) { return s.Text().find(text) != std::string::npos; }, timeout);
  }
  bool WaitForRow(int row, const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return WaitUntil([&](const TmuxSession& s) { return s.Row(row) == text; }, timeout);
  }

  // The command's exit status as the shell saw it (128 + n after signal n),
  // once it has ended; nullopt if it is still running at the deadline.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    if (!WaitUntil([&](const TmuxSession&) { return std::filesystem::exists(Control("status")); }, timeout)) {
      return std::nullopt;
    }
    return std::stoi(ReadFile(Control("status")));
  }
  std::optional<int> ExitStatus() const {
    if (!std::filesystem::exists(Control("status"))) return std::nullopt;
    return std::stoi(ReadFile(Control("status")));
  }

  // `stty -g` of the pane before the command and after it ended.
  std::string SttyBefore() const { return ReadFile(Control("stty.before")); }
  std::string SttyAfter() const { return ReadFile(Control("stty.after")); }

  // The processes of the running command that started no others: the
  // program itself, not the shells around it.
  std::vector<pid_t> CommandPids() const {
    std::vector<pid_t> leaves;
    const std::string shell = Format("#{pane_pid}");
    if (shell.empty()) return leaves;
    std::vector<pid_t> open{static_cast<pid_t>(std::stoi(shell))};
    while (!open.empty()) {
      const pid_t parent = open.back();
      open.pop_back();
      const std::string p = std::to_string(parent);
      std::istringstream children(ReadFile("/proc/" + p + "/task/" + p + "/children"));
      pid_t child;
      bool any = false;
      while (children >> child) {
        open.push_back(child);
        any = true;
      }
      if (!any && p != shell) leaves.push_back(parent);
    }
    return leaves;
  }
  // Sends a signal to the running command; false if none runs.
  bool Signal(int signal) const {
    const auto pids = CommandPids();
    for (pid_t pid : pids) ::kill(pid, signal);
    return !pids.empty();
  }

  // For failure messages: the screen, cursor and status.
  std::string Describe() const {
    const auto [column, row] = Cursor();
    std::string text = "screen (cursor at column " + std::to_string(column) + ", row " + std::to_string(row) + "):\n";
    int n = 1;
    for (const std::string& line : Screen()) {
      char label[16];
      std::snprintf(label, sizeof label, "%2d|", n++);
      text += label + line + "\n";
    }
    return text;
  }

 private:
  std::string Control(const std::string& name) const { return control_.path() + "/" + name; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static std::vector<std::string> SplitRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      rows.push_back(line);
    }
    return rows;
  }

  Options options_;
  TempDir control_;
  std::optional<TempDir> ownDir_;
  std::string socket_;
};

}  // namespace tovix::e2e
