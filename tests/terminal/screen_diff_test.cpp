// The first stage of the renderer on its own: what changed between the
// frame shown and the next one.
#include "console/terminal/screen_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace tovix::terminal {
namespace {

// The default 0x07 is also the value the tests hand to ScreenDiff, so rows left as made here are
// the ones it reports as cleared.
ScreenModel Blank(uint8_t attr = 0x07) {
  ScreenModel s;
  s.cells.fill(Cell{' ', attr});
  return s;
}

// Rows and columns count from 1. Nothing clips the text, so it must fit in kColumns. Cells after
// it keep what they had.
void Put(ScreenModel& s, int row, std::string_view text, uint8_t attr = 0x07) {
  int column = 1;
  for (char c : text) s.At(column++, row) = Cell{static_cast<uint8_t>(c), attr};
}

// With one byte for every code, the costs the tests expect can be counted by hand, one for each
// glyph drawn.
std::array<uint8_t, 256> OneByteGlyphs() {
  std::array<uint8_t, 256> bytes{};
  bytes.fill(1);
  return bytes;
}

// The diff after a first frame `shown`, with `wanted` begun as the next.
struct Diffed {
  // The order matters: the first Begin knows nothing of the terminal, Shows then records that
  // frame as shown on every row, and only then can the second Begin compare against it.
  Diffed(const ScreenModel& shown, const ScreenModel& next) : diff(0x07), wanted(next) {
    diff.SetGlyphBytes(OneByteGlyphs());
    diff.Begin(shown, ScreenModel::kEveryRow, false);
    diff.Shows(true, ScreenModel::kEveryRow);
    changed = diff.Begin(wanted, ScreenModel::kEveryRow, true);
  }
  ScreenDiff diff;
  ScreenModel wanted;
  // The rows the second Begin found different, one RowBit each; the tests pass them on to
  // BestMove, NextClearedRun and MostlyChanged.
  RowSet changed = 0;
};

TEST(ChangedCells, BlanksOfOneBackgroundLookAlike) {
  const struct {
    Cell shown, wanted;
    bool changed;
  } cases[] = {
      {{'a', 0x07}, {'a', 0x07}, false},
      {{'a', 0x07}, {'a', 0x0F}, true},   // another foreground
      {{'a', 0x07}, {'b', 0x07}, true},
      {{' ', 0x07}, {' ', 0x0F}, false},  // a blank shows no foreground
      {{' ', 0x07}, {0, 0x01}, false},    // codes 0, 32 and 255 all show a blank
      {{255, 0x07}, {' ', 0x07}, false},
      {{' ', 0x07}, {' ', 0x17}, true},   // another background
      {{' ', 0x07}, {0xDB, 0x07}, true},  // the full block is no blank
  };
  for (const auto& c : cases) {
    std::array<Cell, kColumns> shown{}, wanted{};
    shown.fill(c.shown);
    wanted.fill(c.shown);
    // Index 40 is column 41. It is the only cell that can differ, so Last() must give 41, or 0
    // when the two cells look alike.
    wanted[40] = c.wanted;
    const ChangedCells changed = ChangedCells::Between(wanted.data(), shown.data());
    EXPECT_EQ(changed.Has(41), c.changed) << int(c.shown.ch) << "/" << int(c.wanted.ch);
    EXPECT_EQ(changed.Last(), c.changed ? 41 : 0);
  }
}

TEST(ChangedCells, RunsOfChangedColumns) {
  std::array<Cell, kColumns> shown{}, wanted{};
  shown.fill(Cell{' ', 0x07});
  wanted = shown;
  for (int column : {3, 4, 5, 9, 80}) wanted[column - 1].ch = 'x';
  const ChangedCells changed = ChangedCells::Between(wanted.data(), shown.data());
  // Next counts the column it starts from, and RunEnd gives the last column of the run: 3, 4 and 5
  // make one run, 9 a run of its own, and 80 ends at the edge of the row.
  EXPECT_EQ(changed.Next(1), 3);
  EXPECT_EQ(changed.RunEnd(3), 5);
  EXPECT_EQ(changed.Next(6), 9);
  EXPECT_EQ(changed.RunEnd(9), 9);
  EXPECT_EQ(changed.Next(10), 80);
  EXPECT_EQ(changed.RunEnd(80), 80);
  EXPECT_EQ(changed.Last(), 80);
  EXPECT_EQ(ChangedCells::Every().RunEnd(1), kColumns);
}

TEST(ScreenDiff, ComparesOnlyTheRowsItIsToldOf) {
  ScreenModel shown = Blank(), next = Blank();
  Put(next, 3, "three");
  Put(next, 7, "seven");
  ScreenDiff diff(0x07);
  diff.Begin(shown, ScreenModel::kEveryRow, false);
  diff.Shows(true, ScreenModel::kEveryRow);
  EXPECT_EQ(diff.Begin(next, ScreenModel::kEveryRow, true), RowBit(3) | RowBit(7));
  // Row 8 is compared but equal, and row 3 is not asked about. It still differs from the Begin
  // before, so Differing() keeps it.
  EXPECT_EQ(diff.Begin(next, RowBit(7) | RowBit(8), true), RowBit(7));
  EXPECT_EQ(diff.Differing(), RowBit(3) | RowBit(7));
  EXPECT_EQ(diff.Begin(next, 0, false), ScreenModel::kEveryRow) << "nothing is known of the terminal";
}

TEST(ScreenDiff, FindsABlockOfRowsShownElsewhere) {
  ScreenModel shown = Blank();
  // The number makes each row unique, so only a shift by two matches the text. The 50 dashes make
  // redrawing eight rows dearer than moving them.
  for (int row = 5; row <= 12; ++row) Put(shown, row, "question line " + std::to_string(row) + std::string(50, '-'));
  // The block goes down by two rows; the two above it turn blank.
  ScreenModel next = Blank();
  for (int row = 5; row <= 12; ++row) std::copy_n(&shown.At(1, row), kColumns, &next.At(1, row + 2));
  Diffed d(shown, next);
  const RowMove move = d.diff.BestMove(d.changed);
  // The blank rows around it fit as well.
  EXPECT_LE(move.top, 7);
  EXPECT_GE(move.bottom, 14);
  EXPECT_EQ(move.by, 2) << "row 7 shows what the terminal has at row 5";
  EXPECT_GT(move.gain, 0);

  // Moved changes the diff's picture of the terminal as the move would: rows 5 to 12 land on 7 to
  // 14, and 5 and 6 are uncovered. Nothing is then left to draw.
  d.diff.Moved(move);
  EXPECT_TRUE(SameRow(&d.diff.Shown().At(1, 7), &next.At(1, 7)));
  EXPECT_TRUE(d.diff.ShownCleared(5)) << "the rows uncovered are blank";
  EXPECT_TRUE(d.diff.ShownCleared(6));
  EXPECT_EQ(d.diff.Differing(), 0u);
}

TEST(ScreenDiff, MovesNoRowsUp) {
  // Rows that go up would leave a terminal's screen at the top, into its
  // scrollback: they are drawn where they go instead.
  ScreenModel shown = Blank();
  for (int row = 5; row <= 12; ++row) Put(shown, row, "question line " + std::to_string(row) + std::string(50, '-'));
  ScreenModel next = Blank();
  for (int row = 5; row <= 12; ++row) std::copy_n(&shown.At(1, row), kColumns, &next.At(1, row - 2));
  Diffed d(shown, next);
  // A gain of zero or less means that no move is worth making.
  EXPECT_LE(d.diff.BestMove(d.changed).gain, 0);
}

TEST(ScreenDiff, MovesNothingWhenTheMoveCostsMoreThanItSaves) {
  ScreenModel shown = Blank();
  Put(shown, 5, "ab");
  ScreenModel next = Blank();
  Put(next, 4, "ab");
  Diffed d(shown, next);
  EXPECT_LE(d.diff.BestMove(d.changed).gain, 0);
}

TEST(ScreenDiff, RunsOfRowsThatTurnCleared) {
  ScreenModel shown = Blank();
  for (int row : {2, 3, 5, 9}) Put(shown, row, "text");
  ScreenModel next = shown;
  // Four spaces cover the four letters of "text", so these rows are wholly blank again, while row
  // 9 keeps its text.
  for (int row : {2, 3, 5}) Put(next, row, "    ");
  Diffed d(shown, next);
  const ClearedRun first = d.diff.NextClearedRun(d.changed, 1);
  EXPECT_EQ(first.top, 2);
  EXPECT_EQ(first.bottom, 8) << "the run goes on over rows that were cleared already";
  EXPECT_EQ(first.showing, 3) << "rows 2, 3 and 5 show something";
  // A top of 0 says that no run was found.
  EXPECT_EQ(d.diff.NextClearedRun(d.changed, first.bottom + 1).top, 0) << "row 9 stays";
}

TEST(ScreenDiff, DrawingCostCountsTheGlyphsNotTheBlanks) {
  ScreenModel shown = Blank(), next = Blank();
  Put(next, 1, "ab cd");
  // The fifth glyph stands in the last column, far from the others and in other colours, yet adds
  // just one to the cost. The space in "ab cd" matches the blank already shown and adds nothing.
  next.At(80, 1) = Cell{0xCD, 0x1F};
  Diffed d(shown, next);
  EXPECT_EQ(d.diff.DrawingCost(1), 5u + 3u) << "five glyphs and a move";
  // An unchanged row still costs the 3 of the move.
  EXPECT_EQ(d.diff.DrawingCost(2), 3u);
  // True although row 1 alone differs, so it is not the share of changed rows that decides.
  EXPECT_TRUE(d.diff.MostlyChanged(d.changed));
}

}  // namespace
}  // namespace tovix::terminal
