// TovixRead: reads tovix.cfg from the file system, checks it, and shows it.
#pragma once

#include "console/console.h"
#include "settings/file_system.h"

namespace tovix {

// The whole run, start-up to closing screen. Every orderly end returns;
// a failed read ends the program through the I/O-error stop.
void RunViewer(Console& console, FileSystem& fs);

}  // namespace tovix
