#include "settings/file_error.h"

namespace tovix {

int RunErrorCode(const FileError& error, FileOperation operation) {
  using namespace runerror;
  switch (error.fault) {
    // A failure must never end with status 0, the status of an orderly end.
    case FileFault::None: return kGeneralFailure;
    case FileFault::NotFound: return kFileNotFound;
    case FileFault::PathNotFound: return kPathNotFound;
    case FileFault::TooManyOpenFiles: return kTooManyOpenFiles;
    case FileFault::AccessDenied:
    case FileFault::Exists: return kAccessDenied;
    case FileFault::DiskFull:
    case FileFault::FileTooLarge: return kDiskWriteError;
    case FileFault::WriteProtected: return kWriteProtected;
    case FileFault::NoSuchUnit: return kNoSuchUnit;
    case FileFault::DriveNotReady: return kDriveNotReady;
    case FileFault::UnknownCommand: return kUnknownCommand;
    case FileFault::DataError: return kDataError;
    case FileFault::BadRequestLength: return kBadRequestLength;
    case FileFault::SeekError: return kSeekError;
    case FileFault::UnknownMedia: return kUnknownMedia;
    case FileFault::SectorNotFound: return kSectorNotFound;
    case FileFault::OutOfPaper: return kOutOfPaper;
    case FileFault::WriteFault: return kWriteFault;
    case FileFault::ReadFault: return kReadFault;
    case FileFault::DeviceFault: return operation == FileOperation::Read ? kReadFault : kWriteFault;
    case FileFault::GeneralFailure: return kGeneralFailure;
    case FileFault::Other: return error.number != 0 ? error.number : kGeneralFailure;
  }
  return kGeneralFailure;
}

}  // namespace tovix
