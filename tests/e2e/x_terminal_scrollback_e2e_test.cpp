// What a real terminal emulator keeps in its scrollback after TovixCFG's
// typical road: the user's own output from before the start, and no line of
// the programs' screens (lines moved or blanked must never leave the
// screen at its top). The emulator's own print of its whole history reads
// the scrollback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/x_terminal.h"
#include "support/configurator_roads.h"

namespace tovix::e2e {
namespace {

std::string Built(const std::string& name) { return std::filesystem::absolute(BuildPath(name)).string(); }

// The user's own output before the start: more lines than the window has,
// so that some are in the scrollback already.
constexpr char kUserLine[] = "the user's own line ";

// The program waits for a key, every frame sent: it sleeps in ppoll(2)
// without a timeout.
bool WaitsForAKey(const std::string& pidFile) {
  std::ifstream pidIn(pidFile);
  std::string pid;
  if (!(pidIn >> pid)) return false;
  std::ifstream in("/proc/" + pid + "/syscall");
  std::string number, fds, count, timeout;
  return in >> number >> fds >> count >> timeout && number == "271" && timeout == "0x0";
}

struct Emulator {
  const char* name;
  const char* tool;
  // The command line up to the command, a dark terminal (where rows are
  // moved); `print` is where the emulator
  // prints its history and screen when `printKey` is typed.
  std::vector<std::string> (*command)(const std::string& print);
  const char* printKey;
};

const Emulator kEmulators[] = {
    {"xterm", "xterm",
     [](const std::string& print) {
       return std::vector<std::string>{"xterm", "-geometry", "80x25", "-bg", "black", "-fg", "grey", "-sl", "1000", "-xrm",
                                       "XTerm.vt100.printerCommand: cat >" + ShellQuote(print), "-xrm",
                                       "XTerm.vt100.printAttributes: 0", "-xrm",
                                       "XTerm.vt100.translations: #override <Key>F12: print-everything()", "-e"};
     },
     "F12"},
    // Shift-Print prints the whole history through the print pipe.
    {"rxvt_unicode", "urxvt",
     [](const std::string& print) {
       return std::vector<std::string>{"urxvt", "-geometry", "80x25", "-bg", "black", "-fg", "grey", "-sl", "1000", "-print-pipe",
                                       "cat >" + ShellQuote(print), "-e"};
     },
     "shift+Print"},
};

class Scrollback : public testing::TestWithParam<Emulator> {
 protected:
  void SetUp() override {
    const std::string missing = MissingTool({"Xvfb", "xdotool", "script", GetParam().tool});
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    if (display_.name().empty()) GTEST_FAIL() << "Xvfb did not start";
  }
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }

  XDisplay display_;
  TempDir dir_;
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
  const std::string print = File("print");
  options.emulator = e.command(print);
  options.workingDirectory = dir_.path();
  options.before = "clear; for i in $(seq 40); do echo " + ShellQuote(kUserLine) + "$i; done";
  const std::string pid = File("pid");
  const std::string command =
      "sh -c " + ShellQuote("echo $$ >" + ShellQuote(pid) + "; exec " + ShellQuote(Built("TovixCFG")));
  XTerminalSession s(display_, command, options);
  if (!s.Started()) GTEST_SKIP() << e.tool << " does not run on this display: " << s.Describe();

  for (std::size_t prompt = 0; prompt < testing_support::kTypicalRoad.size(); ++prompt) {
    SCOPED_TRACE("prompt " + std::to_string(prompt + 1));
    ASSERT_TRUE(WaitFor([&] { return WaitsForAKey(pid); }, std::chrono::seconds(prompt == 0 ? 30 : 10)))
        << s.Describe();
    const char key = testing_support::kTypicalRoad[prompt];
    const std::size_t before = s.Sent().size();
    s.Keys({key == '\r' ? "Return" : std::string(1, key)});
    // The key is taken once the program has sent what it draws for it.
    ASSERT_TRUE(WaitFor([&] { return s.Sent().size() > before; })) << s.Describe();
  }
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();

  // The whole history, then the 25 rows of the screen.
  ASSERT_TRUE(WaitFor([&] {
    if (!std::filesystem::exists(print)) s.Keys({e.printKey});
    return Lines(ReadWhole(print)).size() >= 26;
  })) << "no print of the history";
  // The print may still be on its way: the whole of it once it stays.
  std::string printed;
  ASSERT_TRUE(WaitFor([&] {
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

INSTANTIATE_TEST_SUITE_P(Emulators, Scrollback, testing::ValuesIn(kEmulators),
                         [](const testing::TestParamInfo<Emulator>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovix::e2e
