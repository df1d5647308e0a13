#include "configurator/configurator.h"
#include "console/host.h"
#include "settings/file_system.h"

int main() {
  const auto fs = tovix::MakeHostFileSystem();
  return tovix::RunOnHostConsole([&](tovix::Console& console) { tovix::RunConfigurator(console, *fs); });
}
