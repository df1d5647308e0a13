// The I/O-error stop: the report line and how a run ends.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/io_error.h"
#include "console/virtual/virtual_pc.h"
#include "support/case_names.h"

namespace tovix {
namespace {

using Op = FileOperation;

struct ReportCase {
  IoError error;
  const char* line;
};
void PrintTo(const ReportCase& c, std::ostream* os) {
  // Cuts the line at its "\r", so the line end does not break up the test's printout; without one,
  // find gives npos and the whole line is kept.
  const std::string_view line = c.line;
  *os << line.substr(0, line.find('\r'));
}

class ReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, CodeInThreeDigitsAndThePlaceInHex) {
  EXPECT_EQ(FormatRunErrorReport(GetParam().error), GetParam().line);
}

// The first half of the place follows from the operation: Create 0001, Write 0002, Close 0003,
// Replace 0004, Read 0006. The second half is the third field in hex, so {22, Write, 0x0A} gives
// 0002:000A, while the code itself is decimal, filled with zeros to three digits.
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
  // Stays false only if IoErrorStop does not return to the program that called it.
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
  // Run gives no status when the script runs out of keys, so this must hold before the value is
  // read.
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 5);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(pc.standardOutput(), "Runtime error 005 at 0001:0000.\r\n");
  EXPECT_EQ(pc.screen(), before);  // not cleared; the cursor stays hidden where it was
  EXPECT_FALSE(pc.screen().cursor.Visible());
}

TEST(IoErrorStop, AnOrderlyEndWritesNothingOnStandardOutput) {
  VirtualPc pc;
  // A program that simply returns ends with status 0. Its text goes to the screen, which is kept
  // apart from standard output.
  const auto status = pc.Run([](Console& console) { console.WriteText("done"); });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(pc.standardOutput(), "");
  EXPECT_EQ(pc.Row(1).substr(0, 4), "done");
}

}  // namespace
}  // namespace tovix
