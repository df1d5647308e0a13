// The console on the virtual PC: start-up, the write rules, cursor moves and
// colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/virtual/virtual_pc.h"
#include "support/case_names.h"
#include "support/presented_frames.h"

namespace tovix {
namespace {

using testing_support::ByName;
using testing_support::ByPrintout;
using testing_support::Hex;

// Each row of the screen starts with its own letter, so a scroll shows.
void MarkRows(VirtualPc& pc) {
  // Row 1 gets 'a' and row 25 gets 'y'. Only column 1 is marked, so text written there replaces
  // the mark.
  for (int row = 1; row <= kRows; ++row) pc.initialScreen().At(1, row).ch = static_cast<uint8_t>('a' + row - 1);
}

// Characters that stand at a place once the write is done.
struct Placed {
  int column, row;
  std::string text;
};

// One write: where the cursor starts, the text, and what it must leave behind. The places in
// placed are those after the scrolling, so a Z written on row 25 that scrolls the screen once is
// listed on row 24.
struct WriteCase {
  const char* name;
  uint8_t column, row;  // where the cursor stands first
  std::string text;
  uint8_t endColumn, endRow;
  int scrolls;  // rows the screen moved up
  int bells;
  std::vector<Placed> placed;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The frames are counted from 1, and every row that differs from the frame
// before is among the rows written since: a terminal draws no other row.
void ExpectChangedRowsMarked(const std::vector<ScreenModel>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame, i + 1);
    if (i == 0) {
      // The first frame has nothing before it to compare with, so it must mark the whole screen as
      // written.
      EXPECT_EQ(frames[i].rowsWritten, ScreenModel::kEveryRow);
      continue;
    }
    for (int row = 1; row <= kRows; ++row) {
      // Equal rows are skipped, so a frame may mark a row that did not change; only a changed row
      // without its mark fails. The pointer arithmetic needs the cells of a row to lie side by
      // side in memory.
      if (std::equal(&frames[i].At(1, row), &frames[i].At(1, row) + kColumns, &frames[i - 1].At(1, row))) continue;
      // Bit row - 1 stands for the row: row 1 is bit 0, row 25 is bit 24. The shift is done before
      // the &.
      EXPECT_NE(frames[i].rowsWritten >> (row - 1) & 1, 0u) << "frame " << i + 1 << ", row " << row;
    }
  }
}

class WriteRules : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteRules, PlaceMoveWrapAndScroll) {
  const WriteCase& c = GetParam();
  terminal_model::PresentedFrames pc;
  MarkRows(pc);
  ScreenModel after;
  pc.Run([&](Console& console) {
    console.GotoXY(c.column, c.row);
    // This frame holds the marked rows before the text. Without it the text would first appear in
    // frame 1, which marks every row anyway, and the check of the marks would prove nothing.
    console.Flush();
    console.WriteText(c.text);
    after = console.screen();
    console.Flush();
  });
  ExpectChangedRowsMarked(pc.presented);
  EXPECT_EQ(after.cursor.column, c.endColumn);
  EXPECT_EQ(after.cursor.row, c.endRow);
  EXPECT_EQ(pc.bells(), c.bells);

  // The marked rows moved up by the scrolls, with the written text over them.
  ScreenModel expected;
  // Row r now shows the mark that began on row r + scrolls: after one scroll row 1 holds 'b', row
  // 24 holds 'y', and row 25 is left blank.
  for (int row = 1; row + c.scrolls <= kRows; ++row) expected.At(1, row).ch = static_cast<uint8_t>('a' + row + c.scrolls - 1);
  // The text is laid over the moved marks, since it may replace one: in WrapGoesOnOnTheNextRow the
  // Y takes the place of the 'd' on row 4.
  for (const Placed& p : c.placed) {
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      expected.At(p.column + static_cast<int>(i), p.row).ch = static_cast<uint8_t>(p.text[i]);
    }
  }
  // Only the characters are compared here; the colours have tests of their own.
  for (int row = 1; row <= kRows; ++row) EXPECT_EQ(after.RowText(row), expected.RowText(row)) << "row " << row;
}

// LongTextIsCutAt255 writes 300 characters from column 1 of row 25, of which 255 count: three full
// rows of 80, each scrolling once, and 15 more, which leaves the cursor in column 16. The control
// codes need a std::string with the length 7, because the first byte is zero and would end a plain
// literal at once.
INSTANTIATE_TEST_SUITE_P(
    Console, WriteRules,
    testing::Values(
        WriteCase{"Text", 5, 3, "AB", 7, 3, 0, 0, {{5, 3, "AB"}}},
        WriteCase{"Empty", 5, 3, "", 5, 3, 0, 0, {}},
        WriteCase{"WrapRightAfterColumn80", 79, 3, "XY", 1, 4, 0, 0, {{79, 3, "XY"}}},
        WriteCase{"WrapGoesOnOnTheNextRow", 80, 3, "XY", 2, 4, 0, 0, {{80, 3, "X"}, {1, 4, "Y"}}},
        WriteCase{"Column80OfRow25ScrollsAtOnce", 80, 25, "Z", 1, 25, 1, 0, {{80, 24, "Z"}}},
        WriteCase{"CarriageReturn", 10, 5, "\r", 1, 5, 0, 0, {}},
        WriteCase{"LineFeedKeepsTheColumn", 10, 5, "\n", 10, 6, 0, 0, {}},
        WriteCase{"LineFeedOnRow25Scrolls", 10, 25, "\n", 10, 25, 1, 0, {}},
        WriteCase{"LineEndOnRow25Scrolls", 10, 25, "Q\r\n", 1, 25, 1, 0, {{10, 24, "Q"}}},
        WriteCase{"BackspaceAtColumn1Stays", 1, 3, "\b", 1, 3, 0, 0, {{1, 3, "c"}}},
        WriteCase{"BackspaceErasesNothing", 5, 3, "AB\b", 6, 3, 0, 0, {{5, 3, "AB"}}},
        WriteCase{"BackspaceThenOverwrite", 5, 3, "AB\bC", 7, 3, 0, 0, {{5, 3, "AC"}}},
        WriteCase{"BellPlacesNothing", 5, 3, "\a", 5, 3, 0, 1, {}},
        WriteCase{"BellsBetweenText", 5, 3, "A\a\aB", 7, 3, 0, 2, {{5, 3, "AB"}}},
        WriteCase{"ControlCodesAreGlyphs", 5, 3, std::string("\x00\x09\x1b\x0c\x7f\xcd\xff", 7), 12, 3, 0, 0,
                  {{5, 3, std::string("\x00\x09\x1b\x0c\x7f\xcd\xff", 7)}}},
        WriteCase{"WrapThenLineFeedOnRow25", 79, 24, "ABC\n", 2, 25, 1, 0, {{79, 23, "AB"}, {1, 24, "C"}}},
        WriteCase{"LongTextIsCutAt255", 1, 25, std::string(300, 'x'), 16, 25, 3, 0,
                  {{1, 22, std::string(80, 'x')}, {1, 23, std::string(80, 'x')}, {1, 24, std::string(80, 'x')},
                   {1, 25, std::string(15, 'x')}}}),
    ByName());

// Text goes in several characters at a time where it can. A bell, a
// control code that is a glyph, or a byte of 80h and up at every place of
// the groups, and the row's end in the middle of a group, still give every
// cell its code and the colour.
TEST(Console, EveryCharacterWrittenTakesItsCodeAndTheColour) {
  std::string plain;
  // Forty different characters: 'A' to 'Z' for i up to 25, then 'a' to 'n', as 32 is the distance
  // from a capital to its small letter. A character that lands in the wrong cell therefore shows.
  for (int i = 0; i < 40; ++i) plain += static_cast<char>('A' + i % 26 + (i / 26) * 32);
  for (const char code : {'\a', '\x01', '\x1f', '\xcd', '\xff'}) {
    for (std::size_t place = 0; place < plain.size(); ++place) {
      std::string text = plain;
      // The code replaces one character, so the text stays 80 long. From column 35 that is 46
      // cells on row 1 and 34 on row 2, or 33 there when the code is a bell.
      text[place] = code;
      text += plain;  // from column 35: the row ends within a group
      VirtualPc pc;
      ScreenModel after;
      pc.Run([&](Console& console) {
        console.SetTextColor(0x0E);
        console.GotoXY(35, 1);
        console.WriteText(text);
        after = console.screen();
      });
      ScreenModel expected;
      int cell = 34;  // from column 35 of row 1, wrapping; a bell takes no cell
      for (const char ch : text) {
        if (ch == '\a') continue;
        // cell counts from 0 across rows: 34 is column 35 of row 1, 79 is column 80, and 80 is
        // column 1 of row 2.
        expected.At(cell % kColumns + 1, 1 + cell / kColumns) = Cell{static_cast<uint8_t>(ch), 0x0E};
        ++cell;
      }
      EXPECT_EQ(pc.bells(), code == '\a' ? 1 : 0);
      // Row 3 gets no text and is checked to show that nothing spills past the end. The ASSERT
      // stops at the first wrong cell, since one slip would otherwise be reported for each cell
      // after it.
      for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
          ASSERT_EQ(after.At(column, row), expected.At(column, row))
              << "code " << Hex(static_cast<uint8_t>(code), 2) << " at " << place << ": column " << column << ", row "
              << row;
        }
      }
    }
  }
}

TEST(Console, ScrollingBlanksTheBottomRowInTheCurrentColour) {
  VirtualPc pc;
  pc.SetStartAttribute(0x17);
  ScreenModel after;
  pc.Run([&](Console& console) {
    console.SetTextColor(4);
    console.GotoXY(1, 25);
    console.WriteText("\n");
    after = console.screen();
  });
  // The start colour 0x17 has background 1, which SetTextColor(4) keeps, so the new row is blank
  // in 0x14. What was row 25 is now row 24 and still has its 0x17.
  for (int col = 1; col <= kColumns; ++col) EXPECT_EQ(after.At(col, 25), (Cell{' ', 0x14}));
  EXPECT_EQ(after.At(1, 24), (Cell{' ', 0x17}));
}

// A target for GotoXY. With moves false the whole call must be ignored: {5, 26} leaves the column
// alone too, and nothing is clamped to the edge.
struct GotoCase {
  uint8_t column, row;
  bool moves;
};
// ByPrintout takes the case names from this text. The int{} is needed because a uint8_t would be
// printed as a character.
void PrintTo(const GotoCase& c, std::ostream* os) {
  *os << "to " << int{c.column} << "," << int{c.row} << (c.moves ? " moves" : " stays");
}

class GotoXYCases : public testing::TestWithParam<GotoCase> {};

TEST_P(GotoXYCases, MovesOnlyOnTheScreen) {
  const GotoCase& c = GetParam();
  CursorState before, after;
  VirtualPc pc;
  pc.Run([&](Console& console) {
    // No case has 7,9 as its target, so a move that should not happen cannot go unnoticed.
    console.GotoXY(7, 9);
    before = console.screen().cursor;
    console.GotoXY(c.column, c.row);
    after = console.screen().cursor;
  });
  if (c.moves) {
    EXPECT_EQ(after.column, c.column);
    EXPECT_EQ(after.row, c.row);
  } else {
    EXPECT_EQ(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Console, GotoXYCases,
                         testing::Values(GotoCase{1, 1, true}, GotoCase{80, 25, true}, GotoCase{40, 13, true},
                                         GotoCase{0, 5, false}, GotoCase{81, 5, false}, GotoCase{5, 0, false},
                                         GotoCase{5, 26, false}, GotoCase{0, 0, false}, GotoCase{255, 255, false},
                                         GotoCase{169, 12, false}),
                         ByPrintout());

struct ColourCase {
  uint8_t startAttribute;
  uint8_t colour;
  uint8_t current;
};
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "colour " << int{c.colour} << " on " << Hex(c.startAttribute, 2) << " gives " << Hex(c.current, 2);
}

class SetTextColorCases : public testing::TestWithParam<ColourCase> {};

TEST_P(SetTextColorCases, SetsTheForegroundKeepsTheBackgroundStopsBlinking) {
  const ColourCase& c = GetParam();
  VirtualPc pc;
  pc.SetStartAttribute(c.startAttribute);
  ScreenModel after;
  uint8_t current = 0;
  pc.Run([&](Console& console) {
    console.WriteText("a");
    console.SetTextColor(c.colour);
    console.WriteText("b");
    current = console.currentColour();
    after = console.screen();
  });
  EXPECT_EQ(current, c.current);
  // The console drops the blink bit, bit 7, from the start colour: with 0x9E the "a" is written in
  // 0x1E, and SetTextColor(1) then makes 0x11 of it.
  EXPECT_EQ(after.At(1, 1).attr, c.startAttribute & 0x7F);  // written before: kept
  EXPECT_EQ(after.At(2, 1).attr, c.current);
}

INSTANTIATE_TEST_SUITE_P(Console, SetTextColorCases,
                         testing::Values(ColourCase{0x17, 4, 0x14},   // light grey on blue: red on blue
                                         ColourCase{0x07, 3, 0x03},   // light grey on black: cyan
                                         ColourCase{0x70, 15, 0x7F},  // on light grey
                                         ColourCase{0x9E, 1, 0x11},   // blinking start: blink cleared
                                         ColourCase{0x4F, 0, 0x40}),
                         ByPrintout());

TEST(Console, ClearScreenUsesTheCurrentColourAndKeepsTheCursorShape) {
  terminal_model::PresentedFrames pc;
  pc.SetStartAttribute(0x17);
  // Shape 0x20, 0x20 is a hidden cursor. ClearScreen must send the cursor to 1,1 without bringing
  // back a visible shape; the "x" then moves it to column 2.
  pc.initialScreen().cursor = CursorState{30, 12, 0x20, 0x20};
  ScreenModel after;
  pc.Run([&](Console& console) {
    console.WriteText("junk");
    // Puts "junk" into a frame of its own, so that its removal has to be marked in the second one.
    // Exactly two frames are expected below, so ClearScreen must not present one by itself.
    console.Flush();
    console.SetTextColor(3);
    console.ClearScreen();
    console.WriteText("x");
    after = console.screen();
    console.Flush();
  });
  ASSERT_EQ(pc.presented.size(), 2u);
  ExpectChangedRowsMarked(pc.presented);
  for (int row = 1; row <= kRows; ++row) {
    // Column 1 of row 1 holds the "x" and is checked on its own below.
    for (int col = row == 1 ? 2 : 1; col <= kColumns; ++col) ASSERT_EQ(after.At(col, row), (Cell{' ', 0x13}));
  }
  EXPECT_EQ(after.At(1, 1), (Cell{'x', 0x13}));
  EXPECT_EQ(after.cursor, (CursorState{2, 1, 0x20, 0x20}));
}

// Console start-up, by the video mode the display is in.
struct StartCase {
  uint8_t mode;
  bool switched;
};
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << "mode " << Hex(c.mode, 2) << (c.switched ? " switched" : " kept");
}

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, TextModesKeepTheScreenOthersSwitchToMode3) {
  const StartCase& c = GetParam();
  VirtualPc pc;
  // Mode, colours and cursor are set before Run, because the console reads them as it starts.
  pc.bios().videoMode = c.mode;
  pc.SetStartAttribute(0x1E);
  pc.initialScreen().At(1, 1).ch = 'K';
  pc.initialScreen().cursor = CursorState{10, 5, 6, 7};
  ScreenModel seen;
  uint8_t start = 0;
  pc.Run([&](Console& console) {
    seen = console.screen();
    start = console.startColour();
  });
  EXPECT_EQ(pc.videoModeSwitches(), c.switched ? 1 : 0);
  EXPECT_EQ(pc.bios().videoMode, c.switched ? 3 : c.mode);
  // A switch to mode 3 blanks the screen, so the 'K' is gone and the start colour is the plain
  // 0x07 instead of the 0x1E that stood there.
  EXPECT_EQ(seen.At(1, 1).ch, c.switched ? ' ' : 'K');
  EXPECT_EQ(start, c.switched ? 0x07 : 0x1E);
}

// Modes 0 to 3 and 7 are the text modes of the PC's BIOS; 4, 6, 0x12 and 0x13 are graphics modes,
// in which there is no text to keep.
INSTANTIATE_TEST_SUITE_P(Console, StartUp,
                         testing::Values(StartCase{0, false}, StartCase{1, false}, StartCase{2, false},
                                         StartCase{3, false}, StartCase{7, false}, StartCase{4, true},
                                         StartCase{6, true}, StartCase{0x12, true}, StartCase{0x13, true}),
                         ByPrintout());

TEST(Console, StartUpTakesTheColourUnderTheCursorAndKeepsEverythingElse) {
  VirtualPc pc;
  pc.SetStartAttribute(0x07);
  pc.initialScreen().At(10, 5) = Cell{'#', 0x9C};  // blinking light red on blue
  pc.initialScreen().cursor = CursorState{10, 5, 0x0C, 0x0D};
  pc.PressAt(0, keys::Digit(4));  // typed before the start: not emptied
  // held starts at 1 so that the 0 expected below can only have come from the console.
  uint8_t start = 0, current = 0, held = 1, key = 0;
  bool checking = false;
  ScreenModel seen;
  pc.Run([&](Console& console) {
    start = console.startColour();
    current = console.currentColour();
    checking = console.breakChecking();
    held = console.heldKey();
    seen = console.screen();
    key = console.ReadKey();
  });
  // The colour comes from the cell under the cursor, not from the 0x07 around it: 0x9C without its
  // blink bit is 0x1C. The cell itself keeps 0x9C.
  EXPECT_EQ(start, 0x1C);
  EXPECT_EQ(current, 0x1C);
  EXPECT_TRUE(checking);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(seen.cursor, (CursorState{10, 5, 0x0C, 0x0D}));
  EXPECT_EQ(seen.At(10, 5), (Cell{'#', 0x9C}));
  EXPECT_EQ(key, '4');
}

TEST(Console, WhatIsWrittenIsShownDuringTheWait) {
  VirtualPc pc;
  pc.Press(keys::Enter());
  pc.Run([](Console& console) {
    console.ClearScreen();
    console.WriteText("before the pause");
    console.Delay(250);
    console.WriteText(" and the key");
    console.ReadKey();
  });
  // One frame for each wait, although the program never calls Flush: Delay and ReadKey present
  // what was written before they wait.
  ASSERT_EQ(pc.frames().size(), 2u);
  EXPECT_EQ(pc.frames()[0].kind, VirtualPc::WaitKind::Delay);
  EXPECT_EQ(pc.frames()[0].screen.RowText(1).substr(0, 16), "before the pause");
  EXPECT_EQ(pc.frames()[1].kind, VirtualPc::WaitKind::ReadKey);
  EXPECT_EQ(pc.frames()[1].time, 250u);
  EXPECT_EQ(pc.frames()[1].screen.RowText(1).substr(0, 28), "before the pause and the key");
}

TEST(Console, TheBellSoundsWithTheTextBeforeItOnTheScreen) {
  // Reads the screen at the very moment of the bell. The "ab " expected below shows that the text
  // before the bell was already presented and that the "c" after it was not.
  struct Listening : VirtualPc {
    std::string heard;
    void Bell() override {
      VirtualPc::Bell();
      heard = screen().RowText(1).substr(0, 3);
    }
  } pc;
  pc.Run([](Console& console) {
    console.ClearScreen();
    console.WriteText("ab\ac");
  });
  EXPECT_EQ(pc.heard, "ab ");
  EXPECT_EQ(pc.bells(), 1);
  EXPECT_EQ(pc.Row(1).substr(0, 3), "abc");
}

TEST(Console, DelayKeepsKeysInTheBufferAndZeroReturnsAtOnce) {
  VirtualPc pc;
  pc.PressAt(100, keys::Digit(1));
  uint8_t key = 0;
  pc.Run([&](Console& console) {
    console.Delay(0);
    console.Delay(1000);
    key = console.ReadKey();
  });
  // The key comes at 100 ms, in the middle of the pause. A Delay that ended at a key press would
  // leave the clock at 100, and one that took the key would leave ReadKey without it.
  EXPECT_EQ(pc.now(), 1000u);
  EXPECT_EQ(key, '1');
  ASSERT_EQ(pc.frames().size(), 1u);  // the 1000 ms pause; the key was waiting
}

}  // namespace
}  // namespace tovix
