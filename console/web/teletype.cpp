/*
 * Works through the bytes one at a time on the model's own cursor, so the next call carries on
 * where this one stopped; drawing and sounding are left to the caller.
 */
#include "console/web/teletype.h"

namespace tovix::web {

namespace {

void ScrollUp(ScreenModel& screen) {
  for (int row = 1; row < kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) screen.At(column, row) = screen.At(column, row + 1);
  }
  for (int column = 1; column <= kColumns; ++column) screen.At(column, kRows) = Cell{' ', 0x07};
}

void NextRow(ScreenModel& screen) {
  if (screen.cursor.row == kRows) {
    ScrollUp(screen);
  } else {
    ++screen.cursor.row;
  }
}

}  // namespace

bool Teletype(ScreenModel& screen, std::string_view bytes) {
  bool bell = false;
  CursorState& at = screen.cursor;
  for (const char byte : bytes) {
    const auto code = static_cast<uint8_t>(byte);
    if (code == '\r') {
      at.column = 1;
    } else if (code == '\n') {
      // LF keeps the column; only CR returns it to 1.
      NextRow(screen);
    } else if (code == 7) {
      bell = true;
    } else if (code == 8) {
      if (at.column > 1) --at.column;
    } else {
      screen.At(at.column, at.row).ch = code;
      // The wrap is immediate: a character at column 80 of row 5 leaves the cursor at column 1 of
      // row 6, so a following CR LF goes on to row 7.
      if (++at.column > kColumns) {
        at.column = 1;
        NextRow(screen);
      }
    }
  }
  screen.rowsWritten = ScreenModel::kEveryRow;
  return bell;
}

}  // namespace tovix::web
