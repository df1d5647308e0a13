// The I/O-error stop: what a failed operation on tovix.cfg is reported as
// (its code, the operation, the line) and the report line. Why a file call
// failed, and the table onto the codes, are beside the file calls, in
// settings/file_error.h.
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

// "Runtime error 005 at 0001:0000.\r\n"
std::string FormatRunErrorReport(const IoError& error);

}  // namespace tovix
