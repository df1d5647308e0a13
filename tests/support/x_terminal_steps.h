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
