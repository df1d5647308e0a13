/*
 * Holds an expected screen, checks it against a ScreenModel, and finds the screens that stood at
 * key prompts in a VirtualPc run. The setters of ExpectedScreen fill rows_ and mark credit rows in
 * kinds_; Matches then walks the rows and tests text or placing by the row's kind, then the cursor
 * if one was given. Differences are gathered into one message, so a failure shows them together.
 * PromptScreens and FrameAfterPrompt use the indices from KeyWaits to look into the recorded
 * frames.
 */
#include "configurator_test_support.h"

#include <sstream>

namespace tovix::testing_support {

namespace {

// For failure messages only; the comparison itself uses the raw bytes.
std::string Printable(std::string_view row) {
  std::string out;
  for (char c : row) out += c == '\xCD' ? '=' : c;
  return out;
}

// First and last non-blank columns (1-based) of a row, or nullopt if blank.
std::optional<std::pair<int, int>> InkOf(std::string_view row) {
  const auto first = row.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = row.find_last_not_of(' ');
  return std::pair<int, int>(static_cast<int>(first) + 1, static_cast<int>(last) + 1);
}

}  // namespace

ExpectedScreen::ExpectedScreen() {
  rows_.fill(std::string(80, ' '));
  kinds_.fill(RowKind::Exact);
}

ExpectedScreen& ExpectedScreen::At(int column, int row, std::string_view text) {
  std::string& r = rows_.at(row - 1);
  // Five characters at column 76 end on 80 and pass, at 77 they throw; otherwise replace would
  // lengthen the row. Column 0 needs its own test, because -1 + 5 gives 4 and would look valid.
  if (column < 1 || column - 1 + text.size() > r.size()) throw std::out_of_range("text off the row");
  r.replace(column - 1, text.size(), text);
  return *this;
}

ExpectedScreen& ExpectedScreen::CentredCredit(int row) {
  kinds_.at(row - 1) = RowKind::CentredCredit;
  return *this;
}
ExpectedScreen& ExpectedScreen::LeftCredit(int row) {
  kinds_.at(row - 1) = RowKind::LeftCredit;
  return *this;
}
ExpectedScreen& ExpectedScreen::BoxCredit(int row) {
  kinds_.at(row - 1) = RowKind::BoxCredit;
  return *this;
}

ExpectedScreen& ExpectedScreen::Cursor(int column, int row, bool visible) {
  CursorState c;
  c.column = static_cast<uint8_t>(column);
  c.row = static_cast<uint8_t>(row);
  // The start line only marks visible or hidden here. Cursor replaces the whole state, so
  // CursorShape must be called after it.
  c.firstLine = visible ? 0 : 0x20;
  cursor_ = c;
  return *this;
}

ExpectedScreen& ExpectedScreen::CursorShape(uint8_t first, uint8_t last) {
  // Without an earlier Cursor call the default position is compared too.
  if (!cursor_) cursor_ = CursorState{};
  cursor_->firstLine = first;
  cursor_->lastLine = last;
  checkShape_ = true;
  return *this;
}

::testing::AssertionResult ExpectedScreen::Matches(const ScreenModel& screen) const {
  std::ostringstream faults;
  for (int row = 1; row <= 25; ++row) {
    const std::string actual = screen.RowText(row);
    const std::string& expected = rows_[row - 1];
    const auto ink = InkOf(actual);
    switch (kinds_[row - 1]) {
      case RowKind::Exact:
        if (actual != expected) {
          faults << "row " << row << "\n  expected [" << Printable(expected) << "]\n  actual   [" << Printable(actual)
                 << "]\n";
        }
        break;
      case RowKind::CentredCredit: {
        const int n = ink ? ink->second - ink->first + 1 : 0;
        // Inner blanks count towards the length: 57 characters must start at 40 - 57 / 2 = 12. A
        // blank row fails.
        if (!ink || n >= 80 || ink->first != 40 - n / 2) {
          faults << "row " << row << " holds no centred credit line: [" << Printable(actual) << "]\n";
        }
        break;
      }
      case RowKind::LeftCredit:
        if (!ink || actual[0] != ' ' || ink->first != 2) {
          faults << "row " << row << " holds no credit line from column 1 led by a blank: [" << Printable(actual)
                 << "]\n";
        }
        break;
      case RowKind::BoxCredit: {
        const std::string inner = actual.substr(1, 52);
        const auto innerInk = InkOf(inner);
        const int n = innerInk ? innerInk->second - innerInk->first + 1 : 0;
        const int left = innerInk ? innerInk->first - 1 : 0;
        // Of the 52 columns inside the box an odd remainder goes to the right: 45 characters leave
        // 7, 3 before and 4 after.
        const int right = 52 - left - n;
        if (actual[0] != '*' || actual[53] != '*' || actual.find_first_not_of(' ', 54) != std::string::npos ||
            !innerInk || (left != right && left + 1 != right)) {
          faults << "row " << row << " holds no boxed centred credit line: [" << Printable(actual) << "]\n";
        }
        break;
      }
    }
  }
  if (cursor_) {
    const CursorState& c = screen.cursor;
    if (c.column != cursor_->column || c.row != cursor_->row || c.Visible() != cursor_->Visible()) {
      faults << "cursor at " << int(c.column) << "," << int(c.row) << (c.Visible() ? " visible" : " hidden")
             << ", expected " << int(cursor_->column) << "," << int(cursor_->row)
             << (cursor_->Visible() ? " visible" : " hidden") << "\n";
    }
    if (checkShape_ && (c.firstLine != cursor_->firstLine || c.lastLine != cursor_->lastLine)) {
      faults << "cursor shape " << int(c.firstLine) << "-" << int(c.lastLine) << ", expected "
             << int(cursor_->firstLine) << "-" << int(cursor_->lastLine) << "\n";
    }
  }
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults.str();
}

std::vector<ScreenModel> PromptScreens(const VirtualPc& pc) {
  std::vector<ScreenModel> screens;
  for (std::size_t i : pc.KeyWaits()) screens.push_back(pc.frames()[i].screen);
  return screens;
}

const VirtualPc::Frame* FrameAfterPrompt(const VirtualPc& pc, std::string_view row1Start) {
  const auto& frames = pc.frames();
  for (std::size_t i : pc.KeyWaits()) {
    // The first match wins. A wait in the last frame has no successor and is passed over.
    if (i + 1 < frames.size() && frames[i].screen.RowText(1).starts_with(row1Start)) return &frames[i + 1];
  }
  // Does not end the test, so callers must check the pointer before using it.
  ADD_FAILURE() << "no wait for a key under a screen starting [" << row1Start << "]";
  return nullptr;
}

}  // namespace tovix::testing_support
