// Why a file call failed, in the terms of the run-time error codes, and the
// one table from a failed operation's fault onto its code. Each platform's
// file system (settings/<platform>/) maps its own error numbers onto the
// faults.
#pragma once

#include <cstdint>

#include "console/io_error.h"

namespace tovix {

// Why a file call failed, in the terms of the code table. Each platform's
// file system maps its own error numbers onto these; what has no entry
// keeps the platform's number, which passes on unchanged as the code.
enum class FileFault : uint8_t {
  None,
  NotFound,
  PathNotFound,
  TooManyOpenFiles,
  AccessDenied,
  Exists,  // a new file's name is taken
  DiskFull,
  WriteProtected,
  NoSuchUnit,
  DriveNotReady,
  UnknownCommand,
  DataError,
  BadRequestLength,
  SeekError,
  UnknownMedia,
  SectorNotFound,
  OutOfPaper,
  WriteFault,
  ReadFault,
  DeviceFault,  // an input/output error: a write or read fault by the operation
  GeneralFailure,
  FileTooLarge,  // beyond the size the process may write: a disk write error
  Other,
};

struct FileError {
  FileFault fault = FileFault::None;
  int number = 0;  // the platform's own error number, for Other

  explicit operator bool() const { return fault != FileFault::None; }
  bool operator==(FileFault f) const { return fault == f; }
};

inline constexpr FileError kNoFileError{};

// The run-time error code of a failed operation; an input/output error is a
// write fault or a read fault by the operation. The table is in README.md.
int RunErrorCode(const FileError& error, FileOperation operation);

}  // namespace tovix
