#include "configurator/configurator.h"
#include "console/host.h"
#include "settings/file_system.h"

int main() {
  tovix::HostFileSystem fs;
  return tovix::RunOnHostConsole([&](tovix::Console& console) { tovix::RunConfigurator(console, fs); });
}
