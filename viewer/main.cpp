#include "console/host.h"
#include "settings/file_system.h"
#include "viewer/viewer.h"

int main() {
  const auto fs = tovix::MakeHostFileSystem();
  return tovix::RunOnHostConsole([&](tovix::Console& console) { tovix::RunViewer(console, *fs); });
}
