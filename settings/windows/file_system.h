// The file calls on Windows, behind the same seam: CreateFileW and its
// kin.
#pragma once

#include "settings/file_system.h"

namespace tovix {

// A Windows error number (GetLastError) as the code table has it.
FileError FileErrorOfWindowsError(unsigned long error);

}  // namespace tovix
