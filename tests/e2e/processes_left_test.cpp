// No process that the end-to-end tests start outlives them: the harnesses
// end what they started by its mark, even what was left behind by a
// process that had already ended; and after all the tests, CTest runs a
// last one (AfterTheEndToEndTests, a fixture's cleanup) that finds none
// with this build tree's mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/x_terminal.h"

namespace tovix::e2e {
namespace {

TEST(MarkedProcesses, AreEndedEvenWhenTheirParentIsGone) {
  TempDir dir;
  const std::string pidFile = dir.path() + "/orphan.pid";
  const std::string mark = SessionMark(dir.path());
  {
    // A shell that leaves a process of its own session behind, as script(1)
    // is left behind by an emulator, and ends.
    Child shell({"sh", "-c", "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >" + ShellQuote(pidFile)},
                {mark});
    ASSERT_TRUE(WaitFor([&] { return shell.Ended(); }));
  }
  ASSERT_TRUE(WaitFor([&] { return !ProcessesMarked(mark).empty(); }));
  const std::vector<pid_t> found = ProcessesMarked(mark);
  ASSERT_EQ(found.size(), 1u) << DescribeProcesses(found);
  EXPECT_EQ(std::to_string(found.front()) + "\n", ReadWhole(pidFile));

  EXPECT_EQ(EndProcessesMarked(mark), std::vector<pid_t>{});
  EXPECT_EQ(ProcessesMarked(mark), std::vector<pid_t>{});
}

// Run by CTest after every other end-to-end test; left out of the list of
// tests it runs at will. Whatever it finds it ends, so that one leak does
// not fail the runs after it.
TEST(AfterTheEndToEndTests, NoProcessThatTheyStartedIsLeft) {
  const std::vector<pid_t> left = ProcessesMarked(RunMark());
  EXPECT_EQ(left, std::vector<pid_t>{}) << "left running by the end-to-end tests:\n" << DescribeProcesses(left);
  EndProcessesMarked(RunMark());
}

}  // namespace
}  // namespace tovix::e2e
