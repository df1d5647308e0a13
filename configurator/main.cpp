/*
 * Exits at once with the status if the command line yields one, and otherwise runs the
 * configurator on the host console with the host's files.
 */
#include "configurator/configurator.h"
#include "console/command_line.h"
#include "console/host.h"
#include "settings/file_system.h"

int main(int argc, char** argv) {
  if (const auto status = tovix::TakeCommandLine(
          argc, argv, "TovixCFG", "Set up a USR HST or Dual Standard modem for TovixHST and write tovix.cfg.")) {
    return *status;
  }
  const auto fs = tovix::MakeHostFileSystem();
  return tovix::RunOnHostConsole([&](tovix::Console& console) { tovix::RunConfigurator(console, *fs); });
}
