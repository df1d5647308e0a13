// Windows error numbers as run-time codes: the platform's numbers onto the
// faults, and those through the one table.
#include <windows.h>

#include <gtest/gtest.h>

#include "settings/windows/file_system.h"

namespace tovix {
namespace {

TEST(WindowsErrorCodes, MapOntoTheRunTimeCodes) {
  const struct {
    DWORD error;
    int code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},  {ERROR_PATH_NOT_FOUND, 3}, {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},   {ERROR_WRITE_PROTECT, 150}, {ERROR_BAD_UNIT, 151},
      {ERROR_NOT_READY, 152},     {ERROR_BAD_COMMAND, 153},   {ERROR_CRC, 154},
      {ERROR_BAD_LENGTH, 155},    {ERROR_SEEK, 156},          {ERROR_NOT_DOS_DISK, 157},
      {ERROR_SECTOR_NOT_FOUND, 158}, {ERROR_OUT_OF_PAPER, 159}, {ERROR_WRITE_FAULT, 160},
      {ERROR_READ_FAULT, 161},    {ERROR_GEN_FAILURE, 162},   {ERROR_DISK_FULL, 101},
      {ERROR_HANDLE_DISK_FULL, 101},
      // A new file's name taken, as on POSIX.
      {ERROR_FILE_EXISTS, 5}, {ERROR_ALREADY_EXISTS, 5},
      // Anything else passes on unchanged, but never as the 0 of an orderly end.
      {ERROR_SHARING_VIOLATION, 32}, {ERROR_INVALID_NAME, 123}, {0, 162},
  };
  for (const auto& c : cases) {
    for (FileOperation op : {FileOperation::Create, FileOperation::Write, FileOperation::Read}) {
      EXPECT_EQ(RunErrorCode(FileErrorOfWindowsError(c.error), op), c.code) << "error " << c.error;
    }
  }
}

TEST(WindowsErrorCodes, ReportAsOnEveryHost) {
  EXPECT_EQ(FormatRunErrorReport(IoError{RunErrorCode(FileErrorOfWindowsError(ERROR_WRITE_PROTECT), FileOperation::Create),
                                         FileOperation::Create, 0}),
            "Runtime error 150 at 0001:0000.\r\n");
}

}  // namespace
}  // namespace tovix
