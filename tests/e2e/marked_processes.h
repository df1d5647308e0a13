// The processes an end-to-end harness starts carry a mark in their
// environment (NAME=value), which every process below them inherits however
// far down it runs and wherever it is reparented: an emulator that ends
// leaves script(1), the shell and the program under it running, and they
// are found by their mark, not by who their parent is now. Read from /proc;
// where there is none, nothing is found.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tovix::e2e {

// The live processes (not this one) whose environment holds `mark`.
// Processes that have ended but are not yet reaped have no environment
// left, and are not counted.
inline std::vector<pid_t> ProcessesMarked(const std::string& mark) {
  std::vector<pid_t> found;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error); it != std::filesystem::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::ifstream environment(it->path() / "environ", std::ios::binary);
    for (std::string entry; std::getline(environment, entry, '\0');) {
      if (entry == mark) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Each process as its pid and command line, for failure messages.
inline std::string DescribeProcesses(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string command;
    for (std::string word; std::getline(in, word, '\0');) command += (command.empty() ? "" : " ") + word;
    text += std::to_string(pid) + " " + command + "\n";
  }
  return text;
}

// Ends every process with `mark`: SIGTERM, and SIGKILL for those still
// there after a grace of a few seconds. Returns those that outlive both.
inline std::vector<pid_t> EndProcessesMarked(const std::string& mark) {
  std::vector<pid_t> left = ProcessesMarked(mark);
  for (int signal : {SIGTERM, SIGKILL}) {
    if (left.empty()) break;
    for (pid_t pid : left) ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(left = ProcessesMarked(mark)).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return left;
}

}  // namespace tovix::e2e
