// The file calls on POSIX: every name is looked up relative to an open
// directory (openat and its kin), so that a name swapped meanwhile changes
// nothing outside that directory.
#pragma once

#include "settings/file_system.h"

namespace tovix {

// The error numbers of a failed call, as the code table has them.
FileError FileErrorOfErrno(int errnoValue);

}  // namespace tovix
