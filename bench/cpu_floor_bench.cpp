// The CPU time that the configurator's default road costs a process on this
// machine whatever the process does between its system calls: a stand-in
// (cpu_floor_standin) starts, writes as often and as much to a
// pseudo-terminal as the road does, waits as often and as long, saves a
// file as the configurator does and ends. The road's CPU figure in
// road_bench cannot come below this one.
//
//   cpu_floor_bench [runs]      (3 runs by default; each takes about 10 s)
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/scratch_directory.h"

namespace {

// One run of the stand-in on a new pseudo-terminal; its CPU in milliseconds,
// or a negative number when it failed.
double Run(const char* standIn, const std::string& directory) {
  const tovix::testing_support::Pty pty;
  if (!pty.ok()) return -1;
  const int master = pty.master();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!pty.BecomeControllingTerminal()) _exit(126);
    char term[] = "TERM=xterm-256color", lang[] = "LANG=C.UTF-8", path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {term, lang, path, nullptr};
    char* args[] = {const_cast<char*>(standIn), const_cast<char*>(directory.c_str()), nullptr};
    execve(standIn, args, environment);
    _exit(127);
  }
  // The terminal's side: take everything written.
  char buffer[4096];
  int status = 0;
  rusage usage{};
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(master, buffer, sizeof buffer) > 0) continue;
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
  }
  std::filesystem::remove(directory + "/tovix.cfg");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const tovix::testing_support::ScratchDirectory scratch("tovix-floor");
  // The stand-in stands beside this program.
  std::error_code error;
  const std::string standIn =
      (std::filesystem::canonical(argv[0], error).parent_path() / "cpu_floor_standin").string();
  if (error || access(standIn.c_str(), X_OK) != 0) return 1;
  std::printf("A stand-in for the configurator's default road: its writes, waits and file save alone\n");
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const double ms = Run(standIn.c_str(), scratch.path());
    if (ms < 0) {
      std::printf("run %d failed\n", i + 1);
      continue;
    }
    cpu.push_back(ms);
    std::printf("run %d: CPU %.2f ms\n", i + 1, ms);
  }
  if (cpu.empty()) return 1;
  std::sort(cpu.begin(), cpu.end());
  std::printf("median %.2f ms (CPU: user + system, from wait4)\n", cpu[cpu.size() / 2]);
  return 0;
}
