// The I/O-error stop: error codes, the report line and how a run ends.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/io_error.h"
#include "console/virtual/virtual_pc.h"
#include "support/case_names.h"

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
      {FileFault::NotFound, Op::Read, 2},          {FileFault::PathNotFound, Op::Create, 3},
      {FileFault::TooManyOpenFiles, Op::Create, 4}, {FileFault::AccessDenied, Op::Replace, 5},
      {FileFault::Exists, Op::Create, 5},          {FileFault::DiskFull, Op::Write, 101},
      {FileFault::FileTooLarge, Op::Write, 101},   {FileFault::WriteProtected, Op::Create, 150},
      {FileFault::NoSuchUnit, Op::Read, 151},      {FileFault::DriveNotReady, Op::Read, 152},
      {FileFault::UnknownCommand, Op::Close, 153}, {FileFault::DataError, Op::Read, 154},
      {FileFault::BadRequestLength, Op::Write, 155}, {FileFault::SeekError, Op::Read, 156},
      {FileFault::UnknownMedia, Op::Create, 157},  {FileFault::SectorNotFound, Op::Read, 158},
      {FileFault::OutOfPaper, Op::Write, 159},     {FileFault::WriteFault, Op::Read, 160},
      {FileFault::ReadFault, Op::Write, 161},      {FileFault::GeneralFailure, Op::Write, 162},
      // An input/output error is a fault of the operation's kind.
      {FileFault::DeviceFault, Op::Create, 160},   {FileFault::DeviceFault, Op::Write, 160},
      {FileFault::DeviceFault, Op::Close, 160},    {FileFault::DeviceFault, Op::Replace, 160},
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

struct ReportCase {
  IoError error;
  const char* line;
};
void PrintTo(const ReportCase& c, std::ostream* os) {
  const std::string_view line = c.line;
  *os << line.substr(0, line.find('\r'));
}

class ReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, CodeInThreeDigitsAndThePlaceInHex) {
  EXPECT_EQ(FormatRunErrorReport(GetParam().error), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    IoError, ReportLine,
    testing::Values(ReportCase{{5, Op::Create, 0}, "Runtime error 005 at 0001:0000.\r\n"},
                    ReportCase{{101, Op::Write, 6}, "Runtime error 101 at 0002:0006.\r\n"},
                    ReportCase{{150, Op::Close, 0}, "Runtime error 150 at 0003:0000.\r\n"},
                    ReportCase{{160, Op::Replace, 0}, "Runtime error 160 at 0004:0000.\r\n"},
                    ReportCase{{2, Op::Create, 0}, "Runtime error 002 at 0001:0000.\r\n"},
                    ReportCase{{161, Op::Read, 8}, "Runtime error 161 at 0006:0008.\r\n"},
                    ReportCase{{22, Op::Write, 0x0A}, "Runtime error 022 at 0002:000A.\r\n"}),
    testing_support::ByPrintout());

TEST(IoErrorStop, ReportsOnStandardOutputEndsWithTheCodeAndLeavesTheScreen) {
  VirtualPc pc;
  bool ranOn = false;
  ScreenModel before;
  const auto status = pc.Run([&](Console& console) {
    console.SetBreakChecking(false);
    console.SetCursorShape(0x20, 0x20);  // hidden, as the configurator's is
    console.ClearScreen();
    console.GotoXY(1, 3);
    console.WriteText("written before the failure");
    before = console.screen();
    console.IoErrorStop(IoError{5, Op::Create, 0});
    ranOn = true;
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 5);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(pc.standardOutput(), "Runtime error 005 at 0001:0000.\r\n");
  EXPECT_EQ(pc.screen(), before);  // not cleared; the cursor stays hidden where it was
  EXPECT_FALSE(pc.screen().cursor.Visible());
}

TEST(IoErrorStop, AnOrderlyEndWritesNothingOnStandardOutput) {
  VirtualPc pc;
  const auto status = pc.Run([](Console& console) { console.WriteText("done"); });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(pc.standardOutput(), "");
  EXPECT_EQ(pc.Row(1).substr(0, 4), "done");
}

}  // namespace
}  // namespace tovix
