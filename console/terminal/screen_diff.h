// What changed between the frame a terminal shows and the next one: the
// rows that differ, the cells of a row that differ, rows that look cleared,
// and whole rows the terminal shows elsewhere. It says nothing of how the
// change is written (see line_writer.h).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/screen.h"

namespace tovix::terminal {

// The codes that show as a blank: 0, 32 and 255 (0 and 32 are the codes
// with no bit but bit 5).
constexpr bool LooksBlank(uint8_t code) { return ((code & 0xDF) == 0) | (code == 0xFF); }

// Two cells look alike when they hold the same glyph in the same colours, or
// are both blank on the same background: a blank shows only its background.
constexpr bool LooksAlike(const Cell& a, const Cell& b) {
  return a == b || (LooksBlank(a.ch) && LooksBlank(b.ch) && Background(a.attr) == Background(b.attr));
}

bool SameRow(const Cell* a, const Cell* b);

// Sets of rows: row r is bit r - 1.
using RowSet = uint32_t;
constexpr RowSet RowBit(int row) { return RowSet{1} << (row - 1); }
constexpr bool HasRow(RowSet rows, int row) { return (rows & RowBit(row)) != 0; }
// `visit(row)` for each row of the set, top to bottom.
template <class Visit>
void ForEachRow(RowSet rows, Visit visit) {
  for (; rows != 0; rows &= rows - 1) visit(std::countr_zero(rows) + 1);
}

// The cells of a row that do not look as wanted; columns count from 1.
class ChangedCells {
 public:
  static ChangedCells Every();
  static ChangedCells Between(const Cell* wanted, const Cell* shown);

  bool Has(int column) const { return changed_[column - 1] != 0; }
  // The first changed column from `column` on; 0 when there is none.
  int Next(int column) const { return Find(column, 1); }
  // The last changed column; 0 when there is none.
  int Last() const { return last_; }
  // The last column of the run of changed columns from `column` on
  // (`column` is one of them).
  int RunEnd(int column) const {
    const int after = Find(column, 0);
    return after == 0 ? kColumns : after - 1;
  }

 private:
  // The first column from `column` on whose mark is `mark`; 0: none.
  int Find(int column, uint8_t mark) const {
    const int rest = kColumns - column + 1;
    const void* found = std::memchr(changed_.data() + column - 1, mark, static_cast<std::size_t>(rest));
    return found == nullptr ? 0 : static_cast<int>(static_cast<const uint8_t*>(found) - changed_.data()) + 1;
  }

  std::array<uint8_t, kColumns> changed_{};  // 1: changed
  int last_ = 0;
};

// A block of rows that the terminal shows `by` rows higher up (`by` > 0)
// or lower down: rows [top, bottom] of the frame stand at [top - by,
// bottom - by] on the terminal. `gain`: the bytes that moving it saves.
struct RowMove {
  int top = 0;
  int bottom = 0;
  int by = 0;
  long gain = 0;
};

// A run of rows that turn cleared, from a changed one: `showing` of them
// show something now.
struct ClearedRun {
  int top = 0;
  int bottom = 0;
  int showing = 0;
};

// The terminal's rows and the next frame's, compared. It keeps what the
// terminal shows and, for each row of it, whether it looks cleared and what
// drawing it on a cleared row costs, so that rows that stay are looked at
// once.
class ScreenDiff {
 public:
  // `start`: the colour a clear leaves.
  explicit ScreenDiff(uint8_t start);

  // The bytes each glyph takes on the line (a blank counts none).
  void SetGlyphBytes(const std::array<uint8_t, 256>& bytes);

  const ScreenModel& Shown() const { return shown_; }
  // The frame being made.
  const ScreenModel& Wanted() const { return *wanted_; }

  // Starts a frame: the rows of `compared` that differ from what the
  // terminal shows (every row when nothing is known of it).
  RowSet Begin(const ScreenModel& wanted, RowSet compared, bool known);
  // The rows that differ now, every row compared.
  RowSet Differing() const;

  bool WantedCleared(int row) const;
  bool ShownCleared(int row) const;
  // Roughly what drawing a row of the frame on a cleared row takes: its
  // glyphs and a move of 3 bytes.
  std::size_t DrawingCost(int row) const;
  // Whether DrawingCost(row) is known without looking at the row.
  bool DrawingCostKnown(int row) const { return drawingCost_[row] >= 0; }
  // Few of the rows that show something stay as they are.
  bool MostlyChanged(RowSet changed) const;

  // The block of changed rows that the terminal shows elsewhere whose move
  // saves most; a gain of 0 when none saves anything.
  RowMove BestMove(RowSet changed) const;
  // The next run of cleared rows from a changed one at or after `row`; a
  // top of 0 when there is none.
  ClearedRun NextClearedRun(RowSet changed, int row) const;

  // What the terminal shows now that a block was moved, or rows blanked.
  void Moved(const RowMove& move);
  void Blanked(int top, int bottom);

  // Ends the frame: the terminal shows it. `whole`: every row of it, else
  // the rows of `changed`.
  void Shows(bool whole, RowSet changed);

 private:
  bool LooksCleared(const Cell* row) const;
  int GlyphBytesOf(const Cell* row) const;
  RowMove MoveOf(int row, int from, RowSet changed) const;

  uint8_t start_;
  std::array<uint8_t, 256> glyphBytes_{};
  std::array<Cell, kColumns> clearedRow_;
  const ScreenModel* wanted_ = nullptr;
  ScreenModel shown_;  // what the terminal shows, alike cell by cell
  // For the frame being made and for the rows shown: whether a row looks
  // cleared (1) or not (0), and what drawing it costs; -1: not looked at.
  mutable std::array<int8_t, kRows + 1> wantedCleared_;
  mutable std::array<int8_t, kRows + 1> shownCleared_;
  mutable std::array<int, kRows + 1> drawingCost_;
  std::array<int, kRows + 1> shownDrawingCost_;
};

}  // namespace tovix::terminal
