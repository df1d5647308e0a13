// The 80 x 25 text screen model: a character and an attribute for every cell,
// and the text cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tovix {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
// Every text of the system holds at most 255 characters; longer ones are cut.
inline constexpr std::size_t kMaxTextLength = 255;

// Attribute bits: 0-3 foreground, 4-6 background, 7 blinking.
inline constexpr uint8_t Foreground(uint8_t attr) { return attr & 0x0F; }
inline constexpr uint8_t Background(uint8_t attr) { return (attr >> 4) & 0x07; }
inline constexpr bool Blinking(uint8_t attr) { return (attr & 0x80) != 0; }

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cursor position counts from 1. The shape is kept as the BIOS takes it:
// first and last scan line; bit 5 of the first hides the cursor.
struct CursorState {
  uint8_t column = 1;
  uint8_t row = 1;
  uint8_t firstLine = 6;
  uint8_t lastLine = 7;
  bool Visible() const { return (firstLine & 0x20) == 0; }
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct ScreenModel {
  using Cells = std::array<Cell, kColumns * kRows>;
  // Copied from a blank screen made once: building it cell by cell costs
  // more than the copy, and every console, platform and renderer makes one.
  Cells cells = Blank();
  CursorState cursor;
  // Kept by the console for a platform that draws each frame over the one
  // before: `frame` counts the frames presented (0: not counted), and
  // `rowsWritten` has bit r - 1 set for every row r written since frame
  // `frame` - 1. Not part of what the screen shows.
  uint32_t frame = 0;
  uint32_t rowsWritten = kEveryRow;
  static constexpr uint32_t kEveryRow = (uint32_t{1} << kRows) - 1;

  void Fill(Cell cell) { cells.fill(cell); }

  Cell& At(int column, int row) { return cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& At(int column, int row) const { return cells[(row - 1) * kColumns + (column - 1)]; }

  // The 80 character codes of a row, as bytes.
  std::string RowText(int row) const {
    std::string text(kColumns, ' ');
    for (int c = 1; c <= kColumns; ++c) text[c - 1] = static_cast<char>(At(c, row).ch);
    return text;
  }

  friend bool operator==(const ScreenModel& a, const ScreenModel& b) {
    return a.cells == b.cells && a.cursor == b.cursor;
  }

 private:
  static const Cells& Blank() {
    static constexpr Cells blank{};
    return blank;
  }
};

}  // namespace tovix
