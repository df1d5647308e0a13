// The one table from why a file call failed onto the run-time error codes.
#include <gtest/gtest.h>

#include "settings/file_error.h"

namespace tovix {
namespace {

using Op = FileOperation;

// The one table from a fault onto the code; each platform's tests map its
// own error numbers onto the faults.
struct FaultCase {
  FileFault fault;
  FileOperation operation;
  int code;
};

TEST(IoError, FaultsMapOntoRunTimeErrorCodes) {
  const FaultCase kCases[] = {
      {FileFault::NotFound, Op::Read, 2},
      {FileFault::PathNotFound, Op::Create, 3},
      {FileFault::TooManyOpenFiles, Op::Create, 4},
      {FileFault::AccessDenied, Op::Replace, 5},
      {FileFault::Exists, Op::Create, 5},
      {FileFault::DiskFull, Op::Write, 101},
      {FileFault::FileTooLarge, Op::Write, 101},
      {FileFault::WriteProtected, Op::Create, 150},
      {FileFault::NoSuchUnit, Op::Read, 151},
      {FileFault::DriveNotReady, Op::Read, 152},
      {FileFault::UnknownCommand, Op::Close, 153},
      {FileFault::DataError, Op::Read, 154},
      {FileFault::BadRequestLength, Op::Write, 155},
      {FileFault::SeekError, Op::Read, 156},
      {FileFault::UnknownMedia, Op::Create, 157},
      {FileFault::SectorNotFound, Op::Read, 158},
      {FileFault::OutOfPaper, Op::Write, 159},
      {FileFault::WriteFault, Op::Read, 160},
      {FileFault::ReadFault, Op::Write, 161},
      {FileFault::GeneralFailure, Op::Write, 162},
      // An input/output error is a fault of the operation's kind.
      {FileFault::DeviceFault, Op::Create, 160},
      {FileFault::DeviceFault, Op::Write, 160},
      {FileFault::DeviceFault, Op::Close, 160},
      {FileFault::DeviceFault, Op::Replace, 160},
      {FileFault::DeviceFault, Op::Read, 161},
      // A failure never ends with the status 0 of an orderly end.
      {FileFault::None, Op::Write, 162},
  };
  for (const FaultCase& c : kCases) {
    EXPECT_EQ(RunErrorCode(FileError{c.fault, 0}, c.operation), c.code) << static_cast<int>(c.fault);
  }
  // What has no entry keeps the platform's number.
  EXPECT_EQ(RunErrorCode(FileError{FileFault::Other, 22}, Op::Write), 22);
  EXPECT_EQ(RunErrorCode(FileError{FileFault::Other, 0}, Op::Write), 162);
}

}  // namespace
}  // namespace tovix
