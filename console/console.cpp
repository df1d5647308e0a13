/*
 * Keeps an 80 x 25 screen in memory and hands it to the platform as frames. Writes and cursor
 * changes touch only screen_ and set dirty_; Flush presents the model when it is dirty, counts the
 * frame and clears the mask of written rows. Whatever waits or ends the run (a key not already
 * held, a delay, the end) flushes first, as does the bell, so output up to that point is shown.
 * RunProgram builds the Console, runs the body and turns a thrown ProgramEnd into the exit status.
 */
#include "console/console.h"

#include <algorithm>

namespace tovix {

namespace {
bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }
}  // namespace

Console::Console(Platform& platform) : platform_(platform) {
  // Modes 0-3 and 7 count as text modes; from any other the display is switched to mode 3 before
  // the screen is read.
  if (!IsTextMode(platform_.CurrentVideoMode())) platform_.SetVideoMode(3);
  platform_.ReadScreen(screen_);
  screen_.frame = 0;
  screen_.rowsWritten = ScreenModel::kEveryRow;
  // A cursor the display reports off the 80 x 25 screen stands at its edge.
  CursorState& c = screen_.cursor;
  c.column = static_cast<uint8_t>(std::clamp<int>(c.column, 1, kColumns));
  c.row = static_cast<uint8_t>(std::clamp<int>(c.row, 1, kRows));
  // Bit 7, the blink bit, is dropped: 87h under the cursor starts as 07h.
  start_ = screen_.At(c.column, c.row).attr & 0x7F;
  current_ = start_;
  SetBreakChecking(true);
  held_ = 0;
  dirty_ = false;
}

void Console::ClearScreen() {
  screen_.Fill(Cell{' ', current_});
  screen_.rowsWritten = ScreenModel::kEveryRow;
  screen_.cursor.column = 1;
  screen_.cursor.row = 1;
  dirty_ = true;
}

void Console::GotoXY(uint8_t column, uint8_t row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  screen_.cursor.column = column;
  screen_.cursor.row = row;
  dirty_ = true;
}

void Console::ScrollUp() {
  std::copy(screen_.cells.begin() + kColumns, screen_.cells.end(), screen_.cells.begin());
  std::fill_n(&screen_.At(1, kRows), kColumns, Cell{' ', current_});
  screen_.rowsWritten = ScreenModel::kEveryRow;
}

void Console::NewRow() {
  if (screen_.cursor.row == kRows) {
    ScrollUp();
  } else {
    ++screen_.cursor.row;
  }
}

namespace {
// The codes that move the cursor or ring instead of showing a glyph.
constexpr uint32_t kActing = 1u << 13 | 1u << 10 | 1u << 7 | 1u << 8;
// The range test comes first: shifting a 32-bit value by 32 or more is undefined.
bool Acts(uint8_t ch) { return ch < 32 && (kActing >> ch & 1) != 0; }
}  // namespace

void Console::WriteText(std::string_view text) {
  dirty_ = true;
  text = text.substr(0, kMaxTextLength);
  CursorState& c = screen_.cursor;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto ch = static_cast<uint8_t>(text[i]);
    if (Acts(ch)) {
      ++i;
      switch (ch) {
        case 13: c.column = 1; break;
        case 10: NewRow(); break;
        case 7:
          // The text before the bell is seen when it sounds.
          Flush();
          platform_.Bell();
          break;
        default:
          if (c.column > 1) --c.column;
          break;
      }
      continue;
    }
    // The glyphs up to the next such code or the row's end go in at once;
    // the wrap comes as soon as column 80 is filled.
    Cell* cell = &screen_.At(c.column, c.row);
    const uint8_t colour = current_;
    // At column 78 room is 3, for columns 78 to 80. The cursor is kept within 1 to 80, so room is
    // at least 1.
    const auto room = static_cast<std::size_t>(kColumns) - static_cast<std::size_t>(c.column) + 1;
    const char* from = text.data() + i;
    const std::size_t most = std::min(room, text.size() - i);
    const std::size_t n = static_cast<std::size_t>(
        std::find_if(from, from + most, [](char glyph) { return Acts(static_cast<uint8_t>(glyph)); }) - from);
    std::transform(from, from + n, cell, [colour](char glyph) { return Cell{static_cast<uint8_t>(glyph), colour}; });
    if (n > 0) screen_.rowsWritten |= uint32_t{1} << (c.row - 1);
    i += n;
    // The wrap does not wait for the next glyph: a text that ends in column 80 and is followed by
    // CR LF moves down two rows.
    if (n == room) {
      c.column = 1;
      NewRow();
    } else {
      c.column = static_cast<uint8_t>(c.column + n);
    }
  }
  dirty_ = true;
}

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

void Console::SetTextColor(uint8_t colour) {
  // Keeps background bits 4-6 and clears bit 7: 17h with colour 0Eh becomes 1Eh.
  current_ = static_cast<uint8_t>((current_ & 0x70) | (colour & 0x0F));
}

void Console::Flush() {
  if (!dirty_) return;
  // Frame 0 stands for a frame not counted.
  if (++screen_.frame == 0) screen_.frame = 1;
  platform_.Present(screen_);
  screen_.rowsWritten = 0;
  dirty_ = false;
}

void Console::Delay(uint16_t milliseconds) {
  Flush();
  if (milliseconds == 0) return;
  platform_.Wait(milliseconds);
}

uint8_t Console::ReadKey() {
  // The second half of an extended key: F1 gives 0 on one call and 3Bh on the next, without asking
  // the platform.
  if (held_ != 0) {
    const uint8_t code = held_;
    held_ = 0;
    return code;
  }
  Flush();
  KeyPress key;
  if (ahead_.empty()) {
    key = platform_.ReadKey();
  } else {
    key = ahead_.front();
    ahead_.pop_front();
  }
  if (key.character != 0) return key.character;
  if (key.scan != 0) {
    held_ = key.scan;
    return 0;
  }
  return 3;  // Ctrl-Break
}

bool Console::BreakWaiting() {
  // As many keys as the PC's keyboard buffer holds; more stay where they are.
  constexpr std::size_t kMostAhead = 15;
  while (ahead_.size() < kMostAhead && platform_.KeyWaiting()) ahead_.push_back(platform_.ReadKey());
  for (const KeyPress& key : ahead_) {
    // The key found stays in ahead_, so later calls return true as well until ReadKey takes it.
    if (key.character == 3 || (key.character == 0 && key.scan == 0)) return true;
  }
  return false;
}

void Console::SetBreakChecking(bool on) {
  breakChecking_ = on;
  platform_.SetBreakChecking(on);
}

void Console::SetCursorShape(uint8_t firstLine, uint8_t lastLine) {
  screen_.cursor.firstLine = firstLine;
  screen_.cursor.lastLine = lastLine;
  dirty_ = true;
}

void Console::EndProgram(int status) {
  Flush();
  throw ProgramEnd{status};
}

void Console::IoErrorStop(const IoError& error) {
  Flush();
  platform_.WriteStandardOutput(FormatRunErrorReport(error));
  throw ProgramEnd{error.code};
}

int RunProgram(Platform& platform, const std::function<void(Console&)>& body) {
  try {
    Console console(platform);
    body(console);
    // Shows what the body wrote after its last flush; a ProgramEnd skips this line, but EndProgram
    // and IoErrorStop flush before they throw.
    console.Flush();
    return 0;
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace tovix
