// Running part of a test in a child process (POSIX): to become another
// user, or to be ended by a signal, without the test program itself.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace tovix::testing_support {

// Starts body in a child, which leaves no core file and ends with what
// body returns; the child's id, or -1 when none could be made.
inline pid_t StartChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::_Exit(body());
  }
  return pid;
}

// Waits for the child to end: its exit status, or 128 + the signal that
// ended it; -1 when there is no such child.
inline int WaitForChild(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a child and gives its end as WaitForChild does.
inline int InChild(const std::function<int()>& body) { return WaitForChild(StartChild(body)); }

}  // namespace tovix::testing_support
