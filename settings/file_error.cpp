#include "settings/file_error.h"

namespace tovix {

int RunErrorCode(const FileError& error, FileOperation operation) {
  // The codes are the fault's own where it has one (the table in README.md).
  constexpr int kGeneralFailure = 162;
  switch (error.fault) {
    // A failure must never end with status 0, the status of an orderly end.
    case FileFault::None: return kGeneralFailure;
    case FileFault::NotFound: return 2;
    case FileFault::PathNotFound: return 3;
    case FileFault::TooManyOpenFiles: return 4;
    case FileFault::AccessDenied:
    case FileFault::Exists: return 5;
    case FileFault::DiskFull:
    case FileFault::FileTooLarge: return 101;
    case FileFault::WriteProtected: return 150;
    case FileFault::NoSuchUnit: return 151;
    case FileFault::DriveNotReady: return 152;
    case FileFault::UnknownCommand: return 153;
    case FileFault::DataError: return 154;
    case FileFault::BadRequestLength: return 155;
    case FileFault::SeekError: return 156;
    case FileFault::UnknownMedia: return 157;
    case FileFault::SectorNotFound: return 158;
    case FileFault::OutOfPaper: return 159;
    case FileFault::WriteFault: return 160;
    case FileFault::ReadFault: return 161;
    case FileFault::DeviceFault: return operation == FileOperation::Read ? 161 : 160;  // a read or write fault
    case FileFault::GeneralFailure: return kGeneralFailure;
    case FileFault::Other: return error.number != 0 ? error.number : kGeneralFailure;
  }
  return kGeneralFailure;
}

}  // namespace tovix
