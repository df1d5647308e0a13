// The I/O-error stop: error codes, the report line and how a run ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "console/io_error.h"
#include "console/screen_services.h"
#include "console/virtual/virtual_pc.h"
#include "support/case_names.h"

namespace tovix {
namespace {

struct MappingCase {
  int errnoValue;
  FileOperation operation;
  int code;
};
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << "errno " << c.errnoValue << " at " << testing_support::Hex(static_cast<unsigned>(c.operation), 4)
      << ": code " << c.code;
}

class ErrorCodes : public testing::TestWithParam<MappingCase> {};

TEST_P(ErrorCodes, HostErrorNumbersMapOntoRunTimeErrorCodes) {
  const MappingCase& c = GetParam();
  EXPECT_EQ(RunErrorCode(c.errnoValue, c.operation), c.code);
}

using Op = FileOperation;
INSTANTIATE_TEST_SUITE_P(
    IoError, ErrorCodes,
    testing::Values(MappingCase{ENOENT, Op::Open, 2}, MappingCase{ENOTDIR, Op::Create, 3},
                    MappingCase{ENAMETOOLONG, Op::Create, 3}, MappingCase{ELOOP, Op::Open, 3},
                    MappingCase{EMFILE, Op::Open, 4}, MappingCase{ENFILE, Op::Create, 4},
                    MappingCase{EACCES, Op::Create, 5}, MappingCase{EPERM, Op::Replace, 5},
                    MappingCase{EISDIR, Op::Create, 5}, MappingCase{EEXIST, Op::Create, 5},
                    MappingCase{ETXTBSY, Op::Create, 5}, MappingCase{EBUSY, Op::Replace, 5},
                    MappingCase{ENOSPC, Op::Write, 101}, MappingCase{EDQUOT, Op::Close, 101},
                    MappingCase{EFBIG, Op::Write, 101}, MappingCase{EROFS, Op::Create, 150},
                    MappingCase{ENXIO, Op::Open, 151}, MappingCase{ENODEV, Op::Create, 151},
                    MappingCase{ENOMEDIUM, Op::Open, 152}, MappingCase{ENOTTY, Op::Write, 153},
                    MappingCase{EOPNOTSUPP, Op::Close, 153}, MappingCase{EBADMSG, Op::Read, 154},
                    MappingCase{ESPIPE, Op::Read, 156}, MappingCase{EMEDIUMTYPE, Op::Open, 157},
                    MappingCase{EIO, Op::Create, 160}, MappingCase{EIO, Op::Write, 160},
                    MappingCase{EIO, Op::Close, 160}, MappingCase{EIO, Op::Replace, 160},
                    MappingCase{EIO, Op::Open, 161}, MappingCase{EIO, Op::Read, 161},
                    // No entry: the number itself.
                    MappingCase{EINVAL, Op::Write, EINVAL}, MappingCase{EAGAIN, Op::Read, EAGAIN},
                    MappingCase{ESTALE, Op::Open, ESTALE},
                    // No number at all is still a failure.
                    MappingCase{0, Op::Write, 162}),
    testing_support::ByPrintout());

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
                    ReportCase{{2, Op::Open, 0}, "Runtime error 002 at 0005:0000.\r\n"},
                    ReportCase{{161, Op::Read, 8}, "Runtime error 161 at 0006:0008.\r\n"},
                    ReportCase{{22, Op::Write, 0x0A}, "Runtime error 022 at 0002:000A.\r\n"}),
    testing_support::ByPrintout());

TEST(IoErrorStop, ReportsOnStandardOutputEndsWithTheCodeAndLeavesTheScreen) {
  VirtualPc pc;
  bool ranOn = false;
  ScreenModel before;
  const auto status = pc.Run([&](Console& console) {
    console.SetBreakChecking(false);
    HideCursor(console);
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
