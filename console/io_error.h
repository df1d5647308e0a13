// The I/O-error stop: run-time error codes, the report line, and the one
// table from a failed file operation's fault onto the codes.
#pragma once

#include <cstdint>
#include <string>

namespace tovix {

// The place in "Runtime error CCC at XXXX:YYYY." names the failed file
// operation (XXXX) and the line of the file it was about (YYYY, 0000 when the
// operation is not about one line). These numbers are fixed; 0005 was the
// viewer's open, which never stops a program, and stays unused.
enum class FileOperation : uint16_t {
  Create = 0x0001,   // look up tovix.cfg, make the new file or open the old one
  Write = 0x0002,    // write a line (YYYY = line 1-8)
  Close = 0x0003,    // cut, sync and close the written file
  Replace = 0x0004,  // put the new file in place of the old one
  Read = 0x0006,     // read a line (YYYY = line 1-8)
};

struct IoError {
  int code = 0;  // run-time error code, also the exit status
  FileOperation operation = FileOperation::Create;
  uint16_t line = 0;
};

// Run-time error codes of the table.
namespace runerror {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kWriteProtected = 150;
inline constexpr int kNoSuchUnit = 151;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kUnknownCommand = 153;
inline constexpr int kDataError = 154;
inline constexpr int kBadRequestLength = 155;
inline constexpr int kSeekError = 156;
inline constexpr int kUnknownMedia = 157;
inline constexpr int kSectorNotFound = 158;
inline constexpr int kOutOfPaper = 159;
inline constexpr int kWriteFault = 160;
inline constexpr int kReadFault = 161;
inline constexpr int kGeneralFailure = 162;
}  // namespace runerror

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

// "Runtime error 005 at 0001:0000.\r\n"
std::string FormatRunErrorReport(const IoError& error);

}  // namespace tovix
