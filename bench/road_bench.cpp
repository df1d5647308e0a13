// Figures of whole runs of the real programs on a pseudo-terminal: the bytes
// each road sends, beside the least that could carry its screens, the time
// they take on a serial line, CPU, peak memory and, when valgrind is
// installed, the instructions of the whole run.
//
// The bench plays the terminal: it interprets what the program sends,
// answers its start-up questions as a new xterm on a dark background does
// (the cursor position where the question comes, the key modes and
// modifyOtherKeys off, the background, the device attributes; a terminal
// that repeats a glyph, REP, unless the road says it does not) and
// presses each key of the road 120 ms after the prompt it answers is due,
// that is once the terminal shows the screen that the same road shows at
// that prompt on the virtual PC (and the pauses before it have passed).
// Takes about a minute; twice that with valgrind.
//
//   road_bench [--no-valgrind | --keep-callgrind]
// --keep-callgrind leaves each road's callgrind output in the current
// directory (callgrind.<program>.<n>.out) for callgrind_annotate.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "console/cp437.h"
#include "console/terminal/renderer.h"
#include "console/terminal/terminal_platform.h"
#include "console/terminal/terminal_query.h"
#include "console/virtual/virtual_pc.h"
#include "settings/file_system.h"
#include "support/configurator_roads.h"
#include "support/presented_frames.h"
#include "support/pty.h"
#include "support/scratch_directory.h"
#include "support/terminal_model.h"
#include "viewer/viewer.h"

using namespace tovix;

namespace {

constexpr double kAnswerAfterMs = 120;
// Bytes of the shortest cursor move (CSI C): the lower bound's price of
// reaching each changed run.
constexpr std::size_t kShortMove = 3;

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct RoadKey {
  const char* bytes;  // what the terminal sends
  KeyPress key;       // the same key on the virtual PC
};

RoadKey Enter() { return {"\r", keys::Enter()}; }
RoadKey Char(char c) {
  static char text[256][2];
  text[static_cast<uint8_t>(c)][0] = c;
  return {text[static_cast<uint8_t>(c)], keys::Char(c)};
}

struct Road {
  std::string name;
  std::string program;
  bool viewer;
  std::vector<RoadKey> keys;
  bool repeat = true;  // the terminal repeats a glyph (REP)
};

std::vector<RoadKey> KeysOf(const testing_support::RoadKeys& road) {
  std::vector<RoadKey> keys;
  for (char key : road) keys.push_back(key == '\r' ? Enter() : Char(key));
  return keys;
}

std::vector<Road> Roads() {
  const RoadKey e = Enter();
  // Title to terminal options: 1 at auto answer, 1 at the modem mode, 4 at
  // the dial speed, the defaults elsewhere.
  const Road road{"configurator default road", "TovixCFG", false, KeysOf(testing_support::kTypicalRoad)};
  Road withoutRepeat = road;
  withoutRepeat.name = "the same, no REP";
  withoutRepeat.repeat = false;
  return {
      road,
      withoutRepeat,
      {"viewer report road", "TovixRead", true, {e}},
      // Every default, Q at the closing banner.
      {"configurator farewell road", "TovixCFG", false, KeysOf(testing_support::kFarewellRoad)},
  };
}

struct Prompt {
  ScreenModel screen;
  double leadMs;  // how long the screen stands before the wait for the key
};

struct VirtualRun {
  std::vector<ScreenModel> presented;
  std::vector<Prompt> prompts;
};

VirtualRun RunVirtually(const Road& road, const std::string& directory) {
  terminal_model::PresentedFrames pc;
  for (const RoadKey& k : road.keys) pc.Press(k.key);
  const auto fs = MakeHostFileSystem(directory);
  pc.Run([&](Console& console) { road.viewer ? RunViewer(console, *fs) : RunConfigurator(console, *fs); });
  VirtualRun run;
  run.presented = pc.presented;
  const auto& frames = pc.frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].kind != VirtualPc::WaitKind::ReadKey) continue;
    std::size_t first = i;
    while (first > 0 && frames[first - 1].screen == frames[i].screen) --first;
    run.prompts.push_back({frames[i].screen, static_cast<double>(frames[i].time - frames[first].time)});
  }
  return run;
}

// The UTF-8 bytes of the cells that differ between successive presented
// frames, and a short cursor move to reach each run of them; unchanged cells
// between two runs that take fewer bytes than the move join the runs.
std::size_t LowerBound(const std::vector<ScreenModel>& presented) {
  ScreenModel before;  // the cleared terminal
  std::size_t bytes = 0;
  for (const ScreenModel& frame : presented) {
    for (int row = 1; row <= kRows; ++row) {
      std::size_t gap = 0;  // bytes of the unchanged cells since the last run
      bool anyRun = false;
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& cell = frame.At(column, row);
        const std::size_t glyph = Cp437Utf8(cell.ch).size();
        if (terminal::LooksAlike(before.At(column, row), cell)) {
          gap += glyph;
          continue;
        }
        if (!anyRun || gap >= kShortMove) {
          bytes += kShortMove;
        } else {
          bytes += gap;
        }
        bytes += glyph;
        gap = 0;
        anyRun = true;
      }
    }
    before = frame;
  }
  return bytes;
}

bool Shows(const terminal_model::TerminalModel& terminal, const ScreenModel& screen) {
  // Either way of showing the start colour will do.
  return Differences(terminal, screen, {0x07, false}).empty() || Differences(terminal, screen, {0x07, true}).empty();
}

// What xterm (as it starts, on a dark background) answers to a question
// that `asked` ends with, other than a position report; empty for none.
// It speaks no keyboard protocol, so leaves that question unanswered.
std::string XtermAnswer(const std::string& asked) {
  if (asked.ends_with(terminal::kAskAttributes)) return "\x1b[?64;1;2;6;9;15;18;21;22c";
  if (asked.ends_with(terminal::kAskBackground)) return "\x1b]11;rgb:0000/0000/0000\x1b\\";
  if (asked.ends_with(terminal::kAskOtherKeys)) return "\x1b[>4;0m";
  // Each key mode asked for is reset in a new xterm.
  for (const terminal::KeyMode& mode : terminal::kKeyModes) {
    if (asked.ends_with(terminal::AskMode(mode.number))) return "\x1b[?" + std::to_string(mode.number) + ";2$y";
  }
  return "";
}

struct PtyRun {
  bool finished = false;
  int status = -1;
  uint64_t bytes = 0;
  uint64_t reads = 0;
  double cpuMs = 0;
  long peakKb = 0;
  long faults = 0;    // minor page faults
  long switches = 0;  // voluntary and involuntary context switches
  bool screensShown = true;  // every prompt and the last screen as on the virtual PC
  std::string fault;
};

// The peak resident memory of the program's own image (VmHWM): ru_maxrss
// would also count the bench's pages that the child held before exec.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Runs argv on a new pseudo-terminal of 80 x 25 as its controlling
// terminal. `traced`: stopped at its exit (ptrace) to read its peak memory.
PtyRun RunOnPty(const std::vector<std::string>& argv, const std::string& directory, const Road& road,
                const VirtualRun& expected, double timeoutMs, bool traced) {
  PtyRun run;
  const testing_support::Pty pty(kColumns, kRows);
  if (!pty.ok()) {
    run.fault = "no pseudo-terminal";
    return run;
  }
  const int master = pty.master();

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!pty.BecomeControllingTerminal()) _exit(126);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // The environment of a login on that terminal, nothing of the caller's:
    // the start-up's work grows with the environment's size, and the figures
    // must not depend on who runs the bench.
    const char* home = getenv("HOME");
    std::string homeEntry = std::string("HOME=") + (home != nullptr ? home : "/");
    char term[] = "TERM=xterm-256color", lang[] = "LANG=C.UTF-8", path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {term, lang, path, homeEntry.data(), nullptr};
    if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(args[0], args.data(), environment);
    _exit(127);
  }

  if (traced) {
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  terminal_model::TerminalModel::Options options;
  options.repeat = road.repeat;
  terminal_model::TerminalModel terminal(options);
  // The terminal answers each question as it reads it, from its state at
  // that point: the probe's two position reports come in one write, the
  // first after the repeated glyph, the second after one more. `asked`: the
  // bytes read since the last question ended (a question may come cut in
  // two).
  std::string asked;
  const auto feed = [&](std::string_view bytes) {
    std::size_t fed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      asked += bytes[i];
      const bool position = asked.ends_with(terminal::kAskPosition);
      const std::string reply = position ? "" : XtermAnswer(asked);
      if (!position && reply.empty()) continue;
      terminal.Feed(bytes.substr(fed, i + 1 - fed));
      fed = i + 1;
      asked.clear();
      const std::string answer = position ? "\x1b[" + std::to_string(terminal.cursorRow()) + ";" +
                                                std::to_string(terminal.cursorColumn()) + "R"
                                          : reply;
      [[maybe_unused]] const ssize_t n = write(master, answer.data(), answer.size());
    }
    terminal.Feed(bytes.substr(fed));
    if (asked.size() > 16) asked.erase(0, asked.size() - 16);
  };
  std::size_t next = 0;
  std::optional<double> sendAt;
  const double start = NowMs();
  char buffer[65536];
  rusage usage{};
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        run.bytes += static_cast<uint64_t>(n);
        ++run.reads;
        feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    }
    const double now = NowMs();
    if (next < road.keys.size() && next < expected.prompts.size()) {
      if (!sendAt && Shows(terminal, expected.prompts[next].screen)) {
        sendAt = now + expected.prompts[next].leadMs + kAnswerAfterMs;
      }
      if (sendAt && now >= *sendAt) {
        const char* key = road.keys[next].bytes;
        [[maybe_unused]] const ssize_t n = write(master, key, std::strlen(key));
        ++next;
        sendAt.reset();
      }
    }
    int status = 0;
    const pid_t waited = wait4(pid, &status, WNOHANG, &usage);
    if (waited == pid && WIFSTOPPED(status)) {
      const bool exiting = (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8));
      if (exiting) run.peakKb = PeakKb(pid);
      ptrace(PTRACE_CONT, pid, nullptr, exiting ? 0 : WSTOPSIG(status));
    } else if (waited == pid) {
      run.finished = true;
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (now - start > timeoutMs) {
      kill(pid, SIGKILL);
      wait4(pid, nullptr, 0, &usage);
      run.fault = "stuck at key " + std::to_string(next + 1) + "; the terminal shows:\n";
      for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
          char32_t g = terminal.At(column, row).glyph;
          run.fault += g < 0x80 ? static_cast<char>(g) : '?';
        }
        run.fault += '\n';
      }
      break;
    }
  }
  // What is still on its way.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.bytes += static_cast<uint64_t>(n);
    ++run.reads;
    terminal.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  run.screensShown = next == road.keys.size() && !expected.presented.empty();
  if (run.screensShown) {
    // The cursor is given back visible at the end; the cells must stand.
    ScreenModel last = expected.presented.back();
    last.cursor.column = static_cast<uint8_t>(terminal.cursorColumn());
    last.cursor.row = static_cast<uint8_t>(terminal.cursorRow());
    last.cursor.firstLine = terminal.cursorVisible() ? 6 : 0x20;
    run.screensShown = Shows(terminal, last);
  }
  run.faults = usage.ru_minflt + usage.ru_majflt;
  run.switches = usage.ru_nvcsw + usage.ru_nivcsw;
  run.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  return run;
}

bool HaveValgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// The instruction count of a callgrind run, from its output file.
std::optional<uint64_t> CallgrindTotal(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
      return std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  const bool valgrind = option != "--no-valgrind" && HaveValgrind();
  const bool keep = option == "--keep-callgrind";
  const std::string build = TOVIX_BUILD_DIR;
  const testing_support::ScratchDirectory scratch("tovix-road-bench");
  const std::string& directory = scratch.path();

  std::printf("Whole runs on a pseudo-terminal of 80 x 25, each key 120 ms after its prompt is due\n\n");
  std::printf("%-27s %6s %6s %6s %7s %7s %6s %6s %8s %7s %12s  %s\n", "road", "bytes", "bound", "ratio", "9600 bd",
              "2400 bd", "CPU ms", "faults", "switches", "peak KB", "instructions", "screens");
  bool allShown = true;
  int roadNumber = 0;
  for (const Road& road : Roads()) {
    ++roadNumber;
    const VirtualRun expected = RunVirtually(road, directory);
    const std::string program = build + "/" + road.program;
    const PtyRun run = RunOnPty({program}, directory, road, expected, 60000, true);
    if (!run.fault.empty() || !run.finished) {
      std::printf("%-27s failed: %s\n", road.name.c_str(), run.fault.c_str());
      allShown = false;
      continue;
    }
    std::optional<uint64_t> instructions;
    if (valgrind) {
      const std::string out = keep ? std::filesystem::current_path().string() + "/callgrind." + road.program + "." + std::to_string(roadNumber) + ".out"
                                   : directory + "/callgrind.out";
      const PtyRun counted = RunOnPty({"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program},
                                      directory, road, expected, 180000, false);
      if (counted.finished) instructions = CallgrindTotal(out);
      if (!keep) std::filesystem::remove(out);
    }
    const std::size_t bound = LowerBound(expected.presented);
    const double bytes = static_cast<double>(run.bytes);
    std::printf("%-27s %6llu %6zu %6.2f %6.1fs %6.1fs %6.2f %6ld %8ld %7ld %12s  %s\n", road.name.c_str(),
                static_cast<unsigned long long>(run.bytes), bound, bytes / static_cast<double>(bound),
                bytes * 10 / 9600, bytes * 10 / 2400, run.cpuMs, run.faults, run.switches, run.peakKb,
                instructions ? std::to_string(*instructions).c_str() : "-", run.screensShown ? "as modelled" : "DIFFER");
    allShown = allShown && run.screensShown;
  }
  std::printf("\nbound: UTF-8 bytes of the cells that differ between successive frames, plus %zu per changed run\n"
              "(a gap of fewer bytes joins the runs around it)\n",
              kShortMove);
  std::printf("baud: 10 bits a byte on the line; CPU, page faults, context switches: wait4; instructions: callgrind, "
              "whole run\n");
  std::printf("goals, configurator default road: bytes <= 4850 and ratio <= 1.25, instructions < 800000, "
              "CPU <= 3.2 ms, peak <= 2048 KB\n");
  return allShown ? 0 : 1;
}
