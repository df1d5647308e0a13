// The I/O-error stop: run-time error codes, the report line, and how the
// host's error numbers map onto the codes.
#pragma once

#include <cstdint>
#include <string>

namespace tovix {

// The place in "Runtime error CCC at XXXX:YYYY." names the failed file
// operation (XXXX) and the line of the file it was about (YYYY, 0000 when the
// operation is not about one line). These numbers are fixed.
enum class FileOperation : uint16_t {
  Create = 0x0001,   // make the new file
  Write = 0x0002,    // write a line (YYYY = line 1-8)
  Close = 0x0003,    // flush, sync and close the new file
  Replace = 0x0004,  // put the new file in place of the old one
  Open = 0x0005,     // open for reading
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

// Maps a POSIX errno from a failed operation onto a run-time error code.
// Numbers without an entry pass on unchanged; EIO is a write fault or a read
// fault by the operation. The table is in README.md.
int RunErrorCode(int errnoValue, FileOperation operation);

// "Runtime error 005 at 0001:0000.\r\n"
std::string FormatRunErrorReport(const IoError& error);

}  // namespace tovix
