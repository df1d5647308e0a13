// The programs on the Windows console they were started from.
#include <cstdio>

#include "console/host.h"
#include "console/windows/windows_console.h"

namespace tovix {

int RunOnHostConsole(const std::function<void(Console&)>& body) {
  int status = 1;
  {
    WindowsConsole platform;
    if (!platform.usable()) {
      std::fputs("This program needs a console to run in.\n", stderr);
      return 1;
    }
    status = RunProgram(platform, body);
  }  // the console gets its modes and cursor back here
  return status;
}

}  // namespace tovix
