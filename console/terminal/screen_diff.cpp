#include "console/terminal/screen_diff.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace tovix::terminal {

bool SameRow(const Cell* a, const Cell* b) { return std::memcmp(a, b, sizeof(Cell) * kColumns) == 0; }

// ---- The cells of a row.

ChangedCells ChangedCells::Every() {
  ChangedCells every;
  every.changed_.fill(1);
  every.last_ = kColumns;
  return every;
}

ChangedCells ChangedCells::Between(const Cell* wanted, const Cell* shown) {
  ChangedCells changed;
  // Without a branch a cell, so that the compiler may take several at once.
  for (int c = 0; c < kColumns; ++c) {
    const Cell w = wanted[c], s = shown[c];
    const unsigned same = static_cast<unsigned>(w.ch == s.ch) & static_cast<unsigned>(w.attr == s.attr);
    const unsigned blanks = static_cast<unsigned>(LooksBlank(w.ch)) & static_cast<unsigned>(LooksBlank(s.ch)) &
                            static_cast<unsigned>(((w.attr ^ s.attr) & 0x70) == 0);
    changed.changed_[c] = static_cast<uint8_t>((same | blanks) ^ 1u);
  }
  uint8_t last = 0;
  for (int c = 0; c < kColumns; ++c) last = std::max(last, static_cast<uint8_t>(changed.changed_[c] * (c + 1)));
  changed.last_ = last;
  return changed;
}

// ---- Rows.

ScreenDiff::ScreenDiff(uint8_t start) : start_(start) {
  clearedRow_.fill(Cell{' ', start_});
  shownCleared_.fill(-1);
  shownDrawingCost_.fill(-1);
  wantedCleared_.fill(-1);
  drawingCost_.fill(-1);
}

void ScreenDiff::SetGlyphBytes(const std::array<uint8_t, 256>& bytes) {
  for (std::size_t code = 0; code < bytes.size(); ++code) {
    glyphBytes_[code] = LooksBlank(static_cast<uint8_t>(code)) ? 0 : bytes[code];
  }
  // What drawing the rows shown costs is no longer known.
  shownDrawingCost_.fill(-1);
}

RowSet ScreenDiff::Begin(const ScreenModel& wanted, RowSet compared, bool known) {
  wanted_ = &wanted;
  if (!known) {
    wantedCleared_.fill(-1);
    drawingCost_.fill(-1);
    return ScreenModel::kEveryRow;
  }
  // A row that stays is as cleared, and as costly to draw, as it was.
  wantedCleared_ = shownCleared_;
  drawingCost_ = shownDrawingCost_;
  RowSet changed = 0;
  ForEachRow(compared, [&](int row) {
    if (SameRow(&wanted.At(1, row), &shown_.At(1, row))) return;
    changed |= RowBit(row);
    wantedCleared_[row] = -1;
    drawingCost_[row] = -1;
  });
  return changed;
}

RowSet ScreenDiff::Differing() const {
  RowSet changed = 0;
  for (int row = 1; row <= kRows; ++row) {
    if (!SameRow(&wanted_->At(1, row), &shown_.At(1, row))) changed |= RowBit(row);
  }
  return changed;
}

// A row of nothing but blanks on the start background, as a clear leaves.
bool ScreenDiff::LooksCleared(const Cell* row) const {
  if (SameRow(row, clearedRow_.data())) return true;
  return std::all_of(row, row + kColumns, [this](const Cell& cell) {
    return LooksBlank(cell.ch) && Background(cell.attr) == Background(start_);
  });
}

// The bytes of a row's glyphs.
int ScreenDiff::GlyphBytesOf(const Cell* row) const {
  // Many rows end in a stretch as a clear leaves it, which takes none:
  // looked for by quarters of a row.
  constexpr int kQuarter = kColumns / 4;
  int end = kColumns;
  while (end > 0 && std::memcmp(row + end - kQuarter, clearedRow_.data(), sizeof(Cell) * kQuarter) == 0) {
    end -= kQuarter;
  }
  int bytes = 0;
  for (int c = 0; c < end; ++c) bytes += glyphBytes_[row[c].ch];
  return bytes;
}

bool ScreenDiff::WantedCleared(int row) const {
  if (wantedCleared_[row] < 0) wantedCleared_[row] = LooksCleared(&wanted_->At(1, row)) ? 1 : 0;
  return wantedCleared_[row] != 0;
}

bool ScreenDiff::ShownCleared(int row) const {
  if (shownCleared_[row] < 0) shownCleared_[row] = LooksCleared(&shown_.At(1, row)) ? 1 : 0;
  return shownCleared_[row] != 0;
}

std::size_t ScreenDiff::DrawingCost(int row) const {
  if (drawingCost_[row] < 0) {
    int bytes = 0;
    // A cleared row has no glyph to draw.
    if (wantedCleared_[row] != 1) bytes = GlyphBytesOf(&wanted_->At(1, row));
    drawingCost_[row] = bytes;
  }
  return static_cast<std::size_t>(drawingCost_[row]) + 3;
}

bool ScreenDiff::MostlyChanged(RowSet changed) const {
  int staying = 0;
  for (int row = 1; row <= kRows; ++row) {
    if (!HasRow(changed, row) && !WantedCleared(row) && ++staying > 2) return false;
  }
  return true;
}

// ---- Whole rows.

// The block around `row` that the terminal shows from row `from` on, and
// what moving it saves: the drawing of its changed rows, less the moves
// and the redrawing of the rows it uncovers that stood right.
RowMove ScreenDiff::MoveOf(int row, int from, RowSet changed) const {
  RowMove move{row, row, row - from, -19};  // the region, the move, IL, the region given back
  const auto fits = [&](int r) { return SameRow(&wanted_->At(1, r), &shown_.At(1, r - move.by)); };
  while (move.top > 1 && move.top - 1 - move.by >= 1 && fits(move.top - 1)) --move.top;
  while (move.bottom < kRows && move.bottom + 1 - move.by <= kRows && fits(move.bottom + 1)) ++move.bottom;
  for (int r = move.top; r <= move.bottom; ++r) {
    if (HasRow(changed, r)) move.gain += static_cast<long>(DrawingCost(r));
  }
  const int uncovered = move.by > 0 ? move.top - move.by : move.bottom + 1;
  for (int r = uncovered; r < uncovered + std::abs(move.by); ++r) {
    if (!HasRow(changed, r)) move.gain -= static_cast<long>(DrawingCost(r));
  }
  return move;
}

RowMove ScreenDiff::BestMove(RowSet changed) const {
  RowMove best;
  for (int row = 1; row <= kRows; ++row) {
    if (!HasRow(changed, row) || WantedCleared(row)) continue;
    // The first shown row like it, but for the row itself; rows that
    // differ at its first glyph are not compared further.
    const Cell* wanted = &wanted_->At(1, row);
    const int first = static_cast<int>(
        std::find_if(wanted, wanted + kColumns, [](const Cell& cell) { return !LooksBlank(cell.ch); }) - wanted) %
        kColumns;
    const auto like = [&](int r) {
      const Cell* shown = &shown_.At(1, r);
      return r != row && shown[first] == wanted[first] && SameRow(wanted, shown);
    };
    // Only from above: rows only move down (see LineWriter::PushDown).
    int from = 1;
    while (from < row && !like(from)) ++from;
    if (from >= row) continue;
    const RowMove move = MoveOf(row, from, changed);
    if (move.gain > best.gain) best = move;
    row = move.bottom;
  }
  return best;
}

ClearedRun ScreenDiff::NextClearedRun(RowSet changed, int row) const {
  for (; row <= kRows; ++row) {
    if (!HasRow(changed, row) || !WantedCleared(row)) continue;
    ClearedRun run{row, row, 1};
    while (run.bottom < kRows && WantedCleared(run.bottom + 1)) {
      ++run.bottom;
      if (!ShownCleared(run.bottom)) ++run.showing;
    }
    return run;
  }
  return {};
}

void ScreenDiff::Moved(const RowMove& move) {
  const int from = move.top - move.by;
  const int count = move.bottom - move.top + 1;
  Cell* cells = shown_.cells.data();
  std::memmove(cells + (move.top - 1) * kColumns, cells + (from - 1) * kColumns, sizeof(Cell) * kColumns * count);
  // The rows uncovered are blank.
  const int blankFrom = move.by > 0 ? from : move.top + count;
  for (int r = blankFrom; r < blankFrom + std::abs(move.by); ++r) {
    std::copy(clearedRow_.begin(), clearedRow_.end(), &shown_.At(1, r));
  }
  shownCleared_.fill(-1);
}

void ScreenDiff::Blanked(int top, int bottom) {
  for (int r = top; r <= bottom; ++r) {
    std::copy(clearedRow_.begin(), clearedRow_.end(), &shown_.At(1, r));
    shownCleared_[r] = 1;
  }
}

void ScreenDiff::Shows(bool whole, RowSet changed) {
  if (whole) {
    shown_.cells = wanted_->cells;
  } else {
    ForEachRow(changed, [&](int row) { std::copy_n(&wanted_->At(1, row), kColumns, &shown_.At(1, row)); });
  }
  shown_.cursor = wanted_->cursor;
  shown_.frame = wanted_->frame;
  shownCleared_ = wantedCleared_;
  shownDrawingCost_ = drawingCost_;
}

}  // namespace tovix::terminal
