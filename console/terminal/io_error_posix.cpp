/*
 * Turns an errno value into the run-time error code the program reports, folding related causes
 * into one code. The operation matters only for EIO; a value without a case is returned unchanged.
 */
#include <cerrno>

#include "console/io_error.h"

namespace tovix {

int RunErrorCode(int e, FileOperation operation) {
  using namespace runerror;
  // Open counts as reading, so EIO while opening gives kReadFault; operations other than Open and
  // Read give kWriteFault.
  const bool reading = operation == FileOperation::Open || operation == FileOperation::Read;
  switch (e) {
    // A failure must never end with status 0, the status of an orderly end.
    case 0: return kGeneralFailure;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY: return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskWriteError;
    case EROFS: return kWriteProtected;
    case ENXIO:
    case ENODEV: return kNoSuchUnit;
#ifdef ENOMEDIUM
    case ENOMEDIUM: return kDriveNotReady;
#endif
    case ENOTTY:
    case EOPNOTSUPP: return kUnknownCommand;
    case EBADMSG: return kDataError;
    case ESPIPE: return kSeekError;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: return kUnknownMedia;
#endif
    case EIO: return reading ? kReadFault : kWriteFault;
    default: return e;
  }
}

}  // namespace tovix
