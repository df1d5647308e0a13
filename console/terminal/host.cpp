/*
 * Runs the program on the controlling terminal and returns its exit status, or reports on standard
 * error and returns 1 when that terminal cannot be opened or started.
 */
#include "console/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/terminal/system_extras.h"
#include "console/terminal/terminal_platform.h"

namespace tovix {

namespace {

// The console is the controlling terminal, whatever standard input and
// output are.
constexpr const char* kTerminal = "/dev/tty";

int Refuse(const char* why, int error) {
  if (const char* name = terminal::ProgramShortName()) std::fprintf(stderr, "%s: ", name);
  std::fprintf(stderr, "needs a terminal to run on: %s: %s\n", why, std::strerror(error));
  return 1;
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int RunOnHostConsole(const std::function<void(Console&)>& body) {
  Descriptor tty{::open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (tty.fd < 0) return Refuse(kTerminal, errno);
  // Made after the descriptor's owner and so destroyed before it: the terminal is still open while
  // the platform is torn down.
  terminal::TerminalPlatform platform(tty.fd, STDOUT_FILENO);
  if (!platform.Start()) return Refuse(kTerminal, errno);
  const int status = RunProgram(platform, body);
  platform.Finish();
  return status;
}

}  // namespace tovix
