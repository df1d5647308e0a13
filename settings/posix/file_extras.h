// What the file calls learn from the system beyond POSIX.1-2008 where it
// tells them (Linux: file_extras_linux.cpp), with a plain form elsewhere
// (file_extras_posix.cpp) that learns nothing. The build picks one.
#pragma once

#include <cstddef>

#include "settings/file_system.h"

namespace tovix {

// Adds to `facts` whether the name at `at` (or, with an empty name, the open
// file `at` itself) is a mount point and whether it is append-only. Links
// are not followed.
void AddMountAndAppendFacts(int at, const char* name, FileFacts& facts);

}  // namespace tovix
