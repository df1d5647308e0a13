// What a real terminal emulator keeps in its scrollback after TovixCFG's
// typical road: the user's own output from before the start, and no line of
// the programs' screens (lines moved or blanked must never leave the
// screen at its top) but whole screens that a clear saves. xterm's and
// rxvt-unicode's own print of their whole history reads their scrollback;
// alacritty's, the grid it writes at its end for a test (--ref-test).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/configurator_roads.h"
#include "support/terminal_model.h"
#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

// The user's own output before the start: more lines than the window has,
// so that some are in the scrollback already.
constexpr char kUserLine[] = "the user's own line ";

// TovixCFG's typical road, each key typed once the program waits for it.
void TypicalRoad(const XTerminalSession& s, const std::string& pid) {
  for (std::size_t prompt = 0; prompt < testing_support::kTypicalRoad.size(); ++prompt) {
    SCOPED_TRACE("prompt " + std::to_string(prompt + 1));
    ASSERT_TRUE(s.Wait([&] { return WaitsForAKey(pid); }, std::chrono::seconds(prompt == 0 ? 30 : 10)))
        << s.Describe();
    const char key = testing_support::kTypicalRoad[prompt];
    const std::size_t before = s.Sent().size();
    s.Keys({key == '\r' ? "Return" : std::string(1, key)});
    // The key is taken once the program has sent what it draws for it.
    ASSERT_TRUE(s.Wait([&] { return s.Sent().size() > before; })) << s.Describe();
  }
}

struct Emulator {
  const char* name;
  const char* tool;
  // The command line up to the command, a dark terminal (where rows are
  // moved), for the test's directory.
  std::vector<std::string> (*command)(const std::string& dir);
  // What prints its history and screen to dir/print: a key typed into it,
  // or else a shell line run beside it.
  const char* printKey;
  std::string (*printLine)(const std::string& dir) = nullptr;
  std::vector<std::string> environment = {};
};

std::string Print(const std::string& dir) { return dir + "/print"; }

const Emulator kEmulators[] = {
    {"xterm", "xterm",
     [](const std::string& dir) {
       return std::vector<std::string>{"xterm", "-geometry", "80x25", "-bg", "black", "-fg", "grey", "-sl", "1000", "-xrm",
                                       "XTerm.vt100.printerCommand: cat >" + ShellQuote(Print(dir)), "-xrm",
                                       "XTerm.vt100.printAttributes: 0", "-xrm",
                                       "XTerm.vt100.translations: #override <Key>F12: print-everything()", "-e"};
     },
     "F12"},
    // Shift-Print prints the whole history through the print pipe.
    {"rxvt_unicode", "urxvt",
     [](const std::string& dir) {
       return std::vector<std::string>{"urxvt", "-geometry", "80x25", "-bg", "black", "-fg", "grey", "-sl", "1000", "-print-pipe",
                                       "cat >" + ShellQuote(Print(dir)), "-e"};
     },
     "shift+Print"},
    // Asked through its remote control, which it listens for on a socket.
    {"kitty", "kitty",
     [](const std::string& dir) {
       return std::vector<std::string>{"kitty", "-o", "allow_remote_control=yes", "--listen-on",
                                       "unix:" + dir + "/kitty.socket", "-o", "initial_window_width=80c", "-o",
                                       "initial_window_height=25c", "-o", "remember_window_size=no", "-o",
                                       "background=#000000", "-o", "foreground=#dddddd", "-o", "scrollback_lines=1000"};
     },
     nullptr,
     [](const std::string& dir) {
       return "kitty @ --to " + ShellQuote("unix:" + dir + "/kitty.socket") + " get-text --extent all";
     },
     {"LIBGL_ALWAYS_SOFTWARE=1"}},
};

class Scrollback : public XTerminalTest, public testing::WithParamInterface<Emulator> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT(GetParam().tool);
    XTerminalTest::SetUp();
  }
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST_P(Scrollback, HoldsNoFragmentOfTheScreensAfterTheRoad) {
  const Emulator& e = GetParam();
  XTerminalSession::Options options;
  const std::string print = Print(dir_.path());
  options.emulator = e.command(dir_.path());
  options.environment = e.environment;
  options.workingDirectory = dir_.path();
  options.before = "clear; for i in $(seq 40); do echo " + ShellQuote(kUserLine) + "$i; done";
  const std::string pid = File("pid");
  const std::string command =
      "sh -c " + ShellQuote("echo $$ >" + ShellQuote(pid) + "; exec " + ShellQuote(Built("TovixCFG")));
  XTerminalSession s(display_, command, options);
  if (!s.Started()) GTEST_SKIP() << e.tool << " does not run on this display: " << s.Describe();

  TypicalRoad(s, pid);
  if (HasFatalFailure()) return;
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();

  // The whole history, then the 25 rows of the screen.
  const std::string printLine = e.printLine != nullptr ? e.printLine(dir_.path()) : "";
  ASSERT_TRUE(s.Wait([&] {
    if (std::filesystem::exists(print)) {
    } else if (e.printKey != nullptr) {
      s.Keys({e.printKey});
    } else {
      RunCommand(printLine + " >" + ShellQuote(print + ".new") + " && mv " + ShellQuote(print + ".new") + " " +
                 ShellQuote(print));
    }
    return Lines(ReadWhole(print)).size() >= 26;
  })) << "no print of the history\n" << s.Describe();
  // The print may still be on its way: the whole of it once it stays.
  std::string printed;
  ASSERT_TRUE(s.Wait([&] {
    const std::string now = ReadWhole(print);
    const bool same = now == printed;
    printed = now;
    return same && !now.empty() && s.WaitForExit().has_value();
  }));
  const std::vector<std::string> lines = Lines(printed);
  std::string kept;
  bool userLine = false;
  for (std::size_t i = 0; i + 25 < lines.size(); ++i) {
    if (lines[i].starts_with(kUserLine)) {
      userLine = true;
    } else if (!lines[i].empty()) {
      kept += "\n  " + lines[i];
    }
  }
  EXPECT_TRUE(userLine) << "the user's own line is not in the scrollback:\n" << printed;
  EXPECT_EQ(kept, "") << "lines of the screens in the scrollback:\n" << printed;
}

// The text of each row of alacritty's grid as --ref-test writes it
// (grid.json), oldest first: the storage holds the rows from the bottom
// of the screen upwards, starting at `zero`, each of `columns` cells.
std::vector<std::string> GridRows(const std::string& json, int columns) {
  std::vector<std::string> cells;
  for (std::size_t at = json.find("\"c\":\""); at != std::string::npos; at = json.find("\"c\":\"", at)) {
    at += 5;
    std::string c;
    for (; at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\') ++at;  // \" and \\ (no other escape in a cell of the programs)
      c += json[at];
    }
    cells.push_back(c);
  }
  const std::size_t zeroAt = json.rfind("\"zero\":");
  const int rows = static_cast<int>(cells.size()) / columns;
  std::vector<std::string> text;
  if (zeroAt == std::string::npos || rows == 0) return text;
  const int zero = std::stoi(json.substr(zeroAt + 7));
  for (int k = rows - 1; k >= 0; --k) {
    const int row = (zero + k) % rows;
    std::string line;
    const auto first = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
    for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column) line += cells[first + column];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text.push_back(line);
  }
  return text;
}

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The user's own line, or what the start-up leaves of it: its question
// about the terminal's characters writes two or three no-break spaces over
// its first columns (as many as the terminal shows, in its own bytes).
bool UsersLine(const std::string& line) { return line.find(std::string(kUserLine).substr(4)) != std::string::npos; }

// The lines of the programs that a terminal which saves what it clears
// keeps: the screen's rows at every clear (ED 2), as the bytes sent left
// them; blank lines and the user's own are left out.
std::vector<std::string> ScreensCleared(const std::string& sent) {
  terminal_model::TerminalModel terminal({80, 25, true, true});
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = sent.find("\x1b[2J"); at != std::string::npos; at = sent.find("\x1b[2J", at + 1)) {
    terminal.Feed(std::string_view(sent).substr(from, at - from));
    from = at;
    for (int row = 1; row <= 25; ++row) {
      std::string line;
      for (int column = 1; column <= 80; ++column) line += Utf8(terminal.At(column, row).glyph);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && !UsersLine(line)) lines.push_back(line);
    }
  }
  return lines;
}

// A terminal that saves the screen it clears, whole, into its history.
struct ClearingTerminal {
  const char* name;
  const char* tool;
  // The command line up to the command, a dark terminal, for the test's
  // directory.
  std::vector<std::string> (*command)(const std::string& dir);
  std::vector<std::string> (*environment)(const std::string& dir);
  // It ends with the program.
  bool endsWithTheProgram;
  // Its history and screen, oldest row first; nothing until they can be
  // read.
  std::vector<std::string> (*rows)(const std::string& dir);
  // They give a character's low byte alone (GNU screen's hardcopy: `═` as
  // P, a no-break space as A0h).
  bool lowBytes = false;
};

// A line of UTF-8 with each character as its low byte.
std::string LowBytes(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    out += static_cast<char>(c & 0xFF);
    i += length;
  }
  return out;
}

std::vector<std::string> LinesOf(const std::optional<std::string>& text) {
  return text ? Lines(*text) : std::vector<std::string>{};
}

const ClearingTerminal kClearingTerminals[] = {
    // Started in the directory where it writes its grid at its end.
    {"alacritty", "alacritty",
     [](const std::string& dir) {
       return std::vector<std::string>{"sh", "-c", "cd " + ShellQuote(dir) + " && exec \"$0\" \"$@\"", "alacritty",
                                       "--ref-test", "-o", "window.dimensions.columns=80", "-o",
                                       "window.dimensions.lines=25", "-o", "colors.primary.background='#000000'", "-o",
                                       "colors.primary.foreground='#dddddd'", "-o", "scrolling.history=10000", "-e"};
     },
     [](const std::string& dir) {
       return std::vector<std::string>{"LIBGL_ALWAYS_SOFTWARE=1", "XDG_CONFIG_HOME=" + dir + "/config"};
     },
     true,
     [](const std::string& dir) {
       const std::string grid = ReadWhole(dir + "/grid.json");
       return !grid.empty() && grid.back() == '}' ? GridRows(grid, 80) : std::vector<std::string>{};
     }},
    // In xterm, a row more for its status line.
    {"tmux", "tmux",
     [](const std::string& dir) {
       return std::vector<std::string>{"xterm", "-geometry", "80x26", "-bg", "black", "-fg", "grey", "-e",
                                       "tmux", "-S", dir + "/tmux.socket", "-f", "/dev/null", "new-session"};
     },
     [](const std::string&) { return std::vector<std::string>{}; }, false,
     [](const std::string& dir) {
       return LinesOf(RunCommand("tmux -S " + ShellQuote(dir + "/tmux.socket") + " capture-pane -p -S - -E -"));
     }},
    // In xterm, with a history longer than its 100 lines.
    {"gnu_screen", "screen",
     [](const std::string&) {
       return std::vector<std::string>{"xterm", "-geometry", "80x25", "-bg", "black", "-fg", "grey", "-e",
                                       "screen", "-q", "-c", "/dev/null", "-h", "10000", "-S", "road"};
     },
     [](const std::string& dir) { return std::vector<std::string>{"SCREENDIR=" + dir + "/screens"}; }, false,
     [](const std::string& dir) {
       const std::string copy = dir + "/hardcopy";
       std::filesystem::remove(copy);
       if (!RunCommand("SCREENDIR=" + ShellQuote(dir + "/screens") + " screen -S road -X hardcopy -h " +
                       ShellQuote(copy))) {
         return std::vector<std::string>{};
       }
       // Written by screen's own process, a moment later.
       return LinesOf(ReadWhole(copy));
     },
     true},
};

class ScrollbackOfClearingTerminals : public XTerminalTest, public testing::WithParamInterface<ClearingTerminal> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT(GetParam().tool);
    XTerminalTest::SetUp();
  }
};

// Their history may hold those screens besides the user's lines, and
// nothing else.
TEST_P(ScrollbackOfClearingTerminals, HoldsWholeScreensAtMostAfterTheRoad) {
  const ClearingTerminal& t = GetParam();
  const std::string pid = dir_.path() + "/pid";
  const std::string command = (t.endsWithTheProgram ? "exec " : "") + std::string("sh -c ") +
                              ShellQuote("echo $$ >" + ShellQuote(pid) + "; exec " + ShellQuote(Built("TovixCFG")));
  XTerminalSession s = Run(t.command(dir_.path()), command,
                           "clear; for i in $(seq 40); do echo " + ShellQuote(kUserLine) + "$i; done",
                           t.environment(dir_.path()));
  if (!s.Started()) GTEST_SKIP() << t.tool << " does not run on this display: " << s.Describe();
  TypicalRoad(s, pid);
  if (HasFatalFailure()) return;
  if (!t.endsWithTheProgram) {
    ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  }
  // The whole of them, once they stay (alacritty has ended by then: not a
  // wait of the session's).
  std::vector<std::string> rows;
  ASSERT_TRUE(WaitFor([&] {
    std::vector<std::string> now = t.rows(dir_.path());
    const bool done = now.size() >= 25 && now == rows;
    rows = std::move(now);
    return done;
  })) << t.name << " showed no history\n"
      << s.Describe();
  std::vector<std::string> history;
  bool userLine = false;
  for (std::size_t i = 0; i + 25 < rows.size(); ++i) {
    userLine = userLine || rows[i].starts_with(kUserLine);
    if (!rows[i].empty() && !UsersLine(rows[i])) history.push_back(rows[i]);
  }
  EXPECT_TRUE(userLine) << "the user's own lines are not in the scrollback";
  const std::string sent = s.Sent();
  std::vector<std::string> cleared = ScreensCleared(sent.substr(sent.find('\n') + 1));
  if (t.lowBytes) std::transform(cleared.begin(), cleared.end(), cleared.begin(), LowBytes);
  EXPECT_EQ(history, cleared) << "the scrollback holds other lines than whole screens cleared";
}

INSTANTIATE_TEST_SUITE_P(Emulators, ScrollbackOfClearingTerminals, testing::ValuesIn(kClearingTerminals),
                         [](const testing::TestParamInfo<ClearingTerminal>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Emulators, Scrollback, testing::ValuesIn(kEmulators),
                         [](const testing::TestParamInfo<Emulator>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovix::e2e
