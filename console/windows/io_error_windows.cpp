// On Windows the file calls leave the Windows error number where POSIX
// leaves errno, and those numbers are the run-time codes of the table
// already: 2 to 5 as they are, the device errors 19 to 31 as 150 to 162.
#include <windows.h>

#include "console/io_error.h"

namespace tovix {

int RunErrorCode(int e, FileOperation) {
  using namespace runerror;
  if (e == 0) return kGeneralFailure;  // a failure never ends with status 0
  if (e >= ERROR_WRITE_PROTECT && e <= ERROR_GEN_FAILURE) return kWriteProtected + (e - ERROR_WRITE_PROTECT);
  if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) return kDiskWriteError;
  return e;
}

}  // namespace tovix
