// Steps that the tests in real terminal emulators share (e2e/x_terminal.h):
// their fixture, a private X display and directory; the viewer shown and
// ended by a key; whether the program waits for a key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/x_terminal.h"

// Skips the test, naming the tool, where one is missing.
#define SKIP_WITHOUT(...)                                                                  \
  do {                                                                                     \
    const std::string missing = MissingTool({"Xvfb", "xdotool", "script", __VA_ARGS__}); \
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;                             \
  } while (false)

namespace tovix::e2e {

// A program of the build tree, by an absolute path: the command runs in a
// directory of its own.
inline std::string Built(const std::string& name) { return std::filesystem::absolute(BuildPath(name)).string(); }

class XTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MissingTool({"Xvfb"}).empty()) GTEST_SKIP() << "needs Xvfb";
    if (display_.name().empty()) GTEST_FAIL() << "Xvfb did not start";
  }
  // `command` in the emulator, in the test's directory, after `before`.
  XTerminalSession Run(std::vector<std::string> emulator, const std::string& command, std::string before = ":",
                       std::vector<std::string> environment = {}) {
    XTerminalSession::Options options;
    options.emulator = std::move(emulator);
    options.environment = std::move(environment);
    options.before = std::move(before);
    options.workingDirectory = dir_.path();
    return XTerminalSession(display_, command, options);
  }
  // The typical road's tovix.cfg in the test's directory, for the viewer.
  void PutSoundFile() const {
    std::ofstream(dir_.path() + "/tovix.cfg", std::ios::binary)
        << "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n";
  }
  static std::vector<std::string> Xterm() { return {"xterm", "-geometry", "80x25", "-e"}; }

  XDisplay display_;
  TempDir dir_;
};

// What the platform sends at every end, before the cursor show (left out
// where the last frame showed the cursor) and the key modes it set (the
// terminal's modes are read after the end).
inline constexpr char kGiveBack[] = "\x1b[m\x1b[?7h";

// The viewer once it has sent `shown`, ended by a key: one typed before it
// empties the keyboard buffer is dropped, so a space is typed until
// `ended` is sent. It ends with status 0.
inline void EndTheViewer(const XTerminalSession& s, const std::string& shown, const std::string& ended) {
  if (!s.Wait([&] { return s.Sent().find(shown) != std::string::npos; })) ADD_FAILURE() << s.Describe();
  if (!s.Wait([&] {
        s.Keys({"space"});
        return s.Sent().find(ended) != std::string::npos;
      })) {
    ADD_FAILURE() << s.Describe();
  }
  EXPECT_EQ(s.WaitForExit(), 0) << s.Describe();
}

// Makes an empty file: a sign to the shell in the terminal.
inline void Touch(const std::string& path) { const std::ofstream file(path); }

// Follows an SGR's parameters: whether the text after it stands on the
// terminal's own background (SGR 49, or a reset that leaves it) or on a
// colour of the PC's.
inline void FollowSgr(const std::string& parameters, bool& own) {
  std::size_t at = 0;
  do {
    const std::size_t semicolon = parameters.find(';', at);
    const std::string one = parameters.substr(at, semicolon == std::string::npos ? semicolon : semicolon - at);
    const int v = one.empty() || one.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stoi(one);
    if (v == 0 || v == 49) own = true;
    if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) own = false;
    at = semicolon == std::string::npos ? semicolon : semicolon + 1;
  } while (at != std::string::npos);
}

// Where the escape sequence at `i` ends (CSI to its final byte, OSC to its
// BEL or ST, else its intermediates and final byte), following the colours
// it sets; npos where it is cut short.
inline std::size_t AfterEscape(const std::string& sent, std::size_t i, bool& own) {
  if (i + 1 < sent.size() && sent[i + 1] == '[') {
    std::size_t end = i + 2;
    while (end < sent.size() && !(sent[end] >= 0x40 && sent[end] <= 0x7E)) ++end;
    if (end >= sent.size()) return std::string::npos;
    // A private marker (`CSI > 4 ; 2 m`) makes it no SGR.
    const bool marked = end > i + 2 && sent[i + 2] >= '<' && sent[i + 2] <= '?';
    if (sent[end] == 'm' && !marked) FollowSgr(sent.substr(i + 2, end - i - 2), own);
    return end + 1;
  }
  if (i + 1 < sent.size() && sent[i + 1] == ']') {
    const std::size_t end = sent.find_first_of("\a\x1b", i + 2);
    return end == std::string::npos ? end : end + (sent[end] == '\a' ? 1 : 2);
  }
  ++i;
  while (i < sent.size() && sent[i] >= 0x20 && sent[i] <= 0x2F) ++i;
  return i + 1;
}

// The runs of printed characters of `sent` from `from` on (a glyph beyond
// ASCII too; blanks and controls end a run) that stand on the terminal's
// own background. The colours in effect are followed from the start.
inline std::vector<std::string> TextOnTheOwnBackground(const std::string& sent, std::size_t from = 0) {
  std::vector<std::string> found;
  bool own = true;
  std::string run;
  const auto endRun = [&] {
    if (!run.empty()) found.push_back(run), run.clear();
  };
  for (std::size_t i = 0; i < sent.size();) {
    if (sent[i] == '\x1b') {
      endRun();
      i = AfterEscape(sent, i, own);
      if (i == std::string::npos) break;
      continue;
    }
    const auto c = static_cast<unsigned char>(sent[i]);
    if (c > 0x20 && c != 0x7F && own && i >= from) {
      run += sent[i];
    } else {
      endRun();
    }
    ++i;
  }
  endRun();
  return found;
}

// The program whose process number is in `pidFile` waits for a key, every
// frame sent: it sleeps in ppoll(2) without a timeout, or in poll(2) with -1
// where the system has no ppoll (a Delay or a sequence's wait has one).
inline bool WaitsForAKey(const std::string& pidFile) {
  std::ifstream pidIn(pidFile);
  std::string pid;
  if (!(pidIn >> pid)) return false;
  std::ifstream in("/proc/" + pid + "/syscall");
  std::string number, fds, count, timeout;
  if (!(in >> number >> fds >> count >> timeout)) return false;
  if (number == "271") return timeout == "0x0";
  return number == "7" && (timeout == "0xffffffffffffffff" || timeout == "0xffffffff");
}

}  // namespace tovix::e2e
