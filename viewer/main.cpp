/*
 * Starts the viewer on the host's console and file system, unless handling the command line
 * already gives an exit status.
 */
#include "console/command_line.h"
#include "console/host.h"
#include "settings/file_system.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  if (const auto status = tovix::TakeCommandLine(argc, argv, "TovixRead", "Show the modem settings in tovix.cfg.")) {
    return *status;
  }
  const auto fs = tovix::MakeHostFileSystem();
  return tovix::RunOnHostConsole([&](tovix::Console& console) { tovix::RunViewer(console, *fs); });
}
