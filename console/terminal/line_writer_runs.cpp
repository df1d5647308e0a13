// The glyphs of a row on the line: runs of changed cells, with the blank
// stretches among them erased and runs of one glyph repeated where that is
// shorter. The rest of the writer is in line_writer.cpp.
#include <algorithm>
#include <cstring>

#include "console/terminal/line_writer.h"

namespace tovix::terminal {

namespace {

// The erases and the repeat, named for what they do.
void EraseToLineEnd(FrameBytes& out) { out.Bytes("\x1b[K"); }           // EL
void EraseCharacters(FrameBytes& out, int n) { out.Counted(n, 'X'); }   // ECH
void RepeatLastGlyph(FrameBytes& out, int n) { out.Counted(n, 'b'); }   // REP

// A REP of one cell is never shorter than the glyph: three bytes at most.
static_assert(CountedLength(1) >= 3);

// The fewest cells after the one written that a repeat of them is shorter
// than, by the glyph's length: the cell once again is never worth it.
constexpr int kFewestRepeated[4] = {kColumns, 5, 3, 2};
static_assert(CountedLength(5) < 5 && CountedLength(3) < 2 * 3 && CountedLength(2) < 3 * 2);

// `next`, the cell after column `column`, is not written in a run in the
// colour `pen`: another colour, or the first of two blanks.
bool EndsRun(const Cell* wanted, int column, Cell next, uint8_t pen) {
  return next.attr != pen || (LooksBlank(next.ch) && (column + 1 >= kColumns || LooksBlank(wanted[column + 1].ch)));
}

// Every column from `from` to `to` is changed.
bool AllChanged(const ChangedCells& changed, int from, int to) {
  for (int c = from; c <= to; ++c) {
    if (!changed.Has(c)) return false;
  }
  return true;
}

}  // namespace

// At a changed blank: erases the changed cells of the stretch of blanks of
// the same background that starts here, when that is shorter than writing
// them. `last`: the row's last changed column; `end`: the last column of the
// stretch looked at last. Returns the
// column after the erased cells, or 0 when nothing was erased.
int LineWriter::EraseStretch(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column, int last,
                             int row, int& end) {
  const uint8_t background = Background(wanted[column - 1].attr);
  if (end < column) {
    // Most stretches are the rest of the row, as a clear leaves it.
    const int rest = kColumns - column + 1;
    end = std::memcmp(wanted + column - 1, clearedRow_.data(), sizeof(Cell) * static_cast<std::size_t>(rest)) == 0
              ? kColumns
              : column;
    while (end < kColumns && LooksBlank(wanted[end].ch) && Background(wanted[end].attr) == background) ++end;
  }
  int lastChanged = std::min(end, last);
  while (!changed.Has(lastChanged)) --lastChanged;
  const int count = lastChanged - column + 1;
  const bool toEnd = end == kColumns && MayEraseLine(background);
  // A blank written takes a byte.
  if ((toEnd ? 3 : CountedLength(count)) >= static_cast<std::size_t>(count)) return 0;
  MoveToWriting(out, wanted, column, row);
  SetBackground(out, wanted[column - 1].attr);
  if (toEnd) {
    EraseToLineEnd(out);
    return kColumns + 1;
  }
  EraseCharacters(out, count);
  return lastChanged + 1;
}

// ---- Glyphs.

void LineWriter::DrawRow(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int row) {
  const int last = changed.Last();
  int stretchEnd = 0;  // the last column of the blank stretch looked at last
  for (int c = changed.Next(1); c != 0; c = c < kColumns ? changed.Next(c + 1) : 0) {
    const Cell first = wanted[c - 1];
    if (Erased(first)) {
      if (const int next = EraseStretch(out, wanted, changed, c, last, row, stretchEnd)) {
        c = next - 1;
        continue;
      }
    }
    if (pen_.column != c || pen_.row != row) MoveToWriting(out, wanted, c, row);
    if (LooksBlank(first.ch)) {
      SetBackground(out, first.attr);
    } else {
      SetColour(out, first.attr);
    }
    c = WriteRun(out, wanted, changed, c);
    // With autowrap off the cursor stops at the terminal's last column,
    // which may or may not be column 80.
    pen_.column = c == kColumns ? 0 : c + 1;
  }
}

// The glyphs of a run in the colour of the pen, from column `column` on:
// the cell there, then the changed cells that follow in that colour, single
// blanks between words among them. A few cells that look right already
// between such cells are written again where a move would have them
// written (see Resume), and the run goes on. Where the terminal repeats, a
// run of one cell goes as the cell and a count where that is shorter (see
// RepeatSame). Returns the last column written.
int LineWriter::WriteRun(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const {
  WriteGlyph(out, wanted[column - 1].ch);
  int c = column;  // the last column written
  for (;;) {
    bool atRepeat = false;
    c = WritePlain(out, wanted, changed, c, atRepeat);
    if (!atRepeat) return c;
    const int repeated = RepeatSame(out, wanted, changed, c);
    int next = repeated;
    if (repeated == c) {
      // Not worth a repeat: the next cell goes as any other.
      next = Step(out, wanted, changed, c);
    } else if (repeated < kColumns && changed.Has(repeated + 1) && !AllChanged(changed, c + 1, repeated)) {
      // A repeat over cells that looked right already ends a run.
      next = Resume(out, wanted, changed, repeated);
    }
    if (next == 0) return repeated;
    c = next;
  }
}

// From column `column` (written) on, the cells that simply go next: the
// changed cells of the run and, past a gap that Resume takes, those of the
// runs after it. Stops where the run ends or stops, or before the second of
// cells that may be repeated (`atRepeat`). Returns the last column written.
int LineWriter::WritePlain(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column,
                           bool& atRepeat) const {
  const auto pen = static_cast<uint8_t>(pen_.attribute);
  char* end = out.end();
  int c = column;
  while (c < kColumns) {
    const Cell next = wanted[c];
    if (repeat_ && next == wanted[c - 1] && Repeats(wanted, c, next)) {
      atRepeat = true;
      break;
    }
    if (changed.Has(c + 1)) {
      if (EndsRun(wanted, c, next, pen)) break;
      end = PutGlyph(end, glyphs_[next.ch]);
      ++c;
      continue;
    }
    out.SetEnd(end);
    const int resumed = Resume(out, wanted, changed, c);
    end = out.end();
    if (resumed == 0) break;
    c = resumed;
  }
  out.SetEnd(end);
  return c;
}

// The cell after column `column` (written), with no repeat: the next of
// the run, or of the run after a gap. Returns its column, or 0 where it
// does not go.
int LineWriter::Step(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const {
  if (!changed.Has(column + 1)) return Resume(out, wanted, changed, column);
  const Cell next = wanted[column];
  if (EndsRun(wanted, column, next, static_cast<uint8_t>(pen_.attribute))) return 0;
  WriteGlyph(out, next.ch);
  return column + 1;
}

// After column `column`, cells like the one there: repeated (REP) as far as
// the last of them that does not look right yet (those before it that do
// are repeated too) where that is shorter. Returns the last column written.
// The cells after column `column` are `cell` often enough for a repeat.
bool LineWriter::Repeats(const Cell* wanted, int column, Cell cell) const {
  const int fewest = kFewestRepeated[GlyphLength(cell.ch)];
  return column + fewest <= kColumns && std::all_of(wanted + column, wanted + column + fewest, [cell](Cell other) {
           return other == cell;
         });
}

int LineWriter::RepeatSame(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const {
  const Cell cell = wanted[column];
  int end = column + 1;
  while (end < kColumns && wanted[end] == cell) ++end;
  int same = end - column;
  while (same > 0 && !changed.Has(column + same)) --same;
  if (same == 0 || CountedLength(same) >= static_cast<std::size_t>(same) * GlyphLength(cell.ch)) return column;
  RepeatLastGlyph(out, same);
  return column + same;
}

// At the end of a run of changed cells (the last written at `column`): the
// next changed cell, when it is near, in the pen's colour and no blank to
// erase, and the cells up to it can be written again for 3 bytes at most.
// Returns the column of that cell, written, or 0.
int LineWriter::Resume(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const {
  const auto pen = static_cast<uint8_t>(pen_.attribute);
  // Found first, then written: the cells between look right in the pen's
  // colour and take 3 bytes at most (so they are 3 cells at most).
  std::size_t bytes = 0;
  int next = column + 1;
  for (; next <= kColumns && !changed.Has(next); ++next) {
    const Cell cell = wanted[next - 1];
    bytes += GlyphLength(cell.ch);
    if (bytes > 3 || !LooksRightIn(cell, pen)) return 0;
  }
  if (next > kColumns) return 0;
  const Cell resumed = wanted[next - 1];
  if (resumed.attr != pen || Erased(resumed)) return 0;
  char* end = out.end();
  // The first of them goes whole, as WriteAgain writes it; the rest and
  // the cell join the glyphs before them.
  for (int c = column + 1; c < next; ++c) end = PutGlyph(end, glyphs_[wanted[c - 1].ch], c != column + 1);
  out.SetEnd(PutGlyph(end, glyphs_[resumed.ch]));
  return next;
}

}  // namespace tovix::terminal
