// Shared by the configurator's tests: expected screens written row by row,
// a directory of the test's own, a file system that fails on demand, and a
// way to pick out the screens that stood at the prompts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "console/virtual/virtual_pc.h"

namespace tovix::testing_support {

inline const std::string kRule(80, '\xCD');

// The screen a test expects: rows of 80 characters, blank unless given.
// Credit rows, whose wording is the program's own, are checked for their
// placing only.
class ExpectedScreen {
 public:
  ExpectedScreen();
  ExpectedScreen& At(int column, int row, std::string_view text);
  // A credit line centred on the row (start column 40 - length div 2, shorter than 80).
  ExpectedScreen& CentredCredit(int row);
  // A credit line from column 1 whose first character is a blank.
  ExpectedScreen& LeftCredit(int row);
  // "*" in columns 1 and 54, a credit line centred between them.
  ExpectedScreen& BoxCredit(int row);
  // The cursor as it should stand; left unchecked if never given.
  ExpectedScreen& Cursor(int column, int row, bool visible);
  ExpectedScreen& CursorShape(uint8_t first, uint8_t last);

  ::testing::AssertionResult Matches(const ScreenModel& screen) const;

 private:
  enum class RowKind { Exact, CentredCredit, LeftCredit, BoxCredit };
  std::array<std::string, 25> rows_;
  std::array<RowKind, 25> kinds_;
  std::optional<CursorState> cursor_;
  bool checkShape_ = false;
};

// Screens of the run at each wait for a key (none for a key taken at once).
std::vector<ScreenModel> PromptScreens(const VirtualPc& pc);
// The frame that follows the wait for a key whose screen shows this row 1.
// Fails the test when no such wait exists.
const VirtualPc::Frame* FrameAfterPrompt(const VirtualPc& pc, std::string_view row1Start);

}  // namespace tovix::testing_support
