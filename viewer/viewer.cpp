#include "viewer/viewer.h"

#include "viewer/display.h"
#include "viewer/loading.h"

namespace tovix {

void RunViewer(Console& console, FileSystem& fs) {
  ModemSettings settings;
  // Stays open for reading until the run is over.
  ConfigHandle file(fs);
  if (!LoadConfiguration(console, fs, file, settings)) return;
  ShowConfiguration(console, settings, kViewerVersion);
}

}  // namespace tovix
