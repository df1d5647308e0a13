#include "console/terminal/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace tovix::terminal {
namespace {

constexpr uint8_t kHidden = 0x20;
constexpr const char* kClear = "\x1b[m\x1b[?7l\x1b[H\x1b[2J";

ScreenModel Blank(uint8_t attr = 0x07) {
  ScreenModel s;
  s.cells.fill(Cell{' ', attr});
  return s;
}

void Put(ScreenModel& s, int column, int row, std::string_view text, uint8_t attr = 0x07) {
  for (char c : text) s.At(column++, row) = Cell{static_cast<uint8_t>(c), attr};
}

ScreenModel WithHiddenCursor(ScreenModel s, int column, int row) {
  s.cursor = CursorState{static_cast<uint8_t>(column), static_cast<uint8_t>(row), kHidden, kHidden};
  return s;
}

TEST(Renderer, FirstFrameClearsThenDrawsWhatIsNotBlank) {
  Renderer r;
  ScreenModel s = Blank();
  Put(s, 1, 1, "Hi");
  s.cursor.column = 3;
  EXPECT_EQ(r.Frame(s), std::string(kClear) + "Hi\x1b[?25h");
  EXPECT_EQ(r.Frame(s), "");
}

TEST(Renderer, OneDigitEchoAtThePromptIsOneByte) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 6, 25);
  Put(s, 1, 25, "Cmd> ");
  r.Frame(s);
  Put(s, 6, 25, "1");
  s.cursor.column = 7;
  EXPECT_EQ(r.Frame(s), "1");
}

TEST(Renderer, TakesTheShortestWayToAChangedCell) {
  const struct {
    int column, row;
    const char* bytes;
  } cases[] = {
      {10, 1, "\x1b[9CX\r"},            // forward beats rewriting nine blanks
      {3, 1, "  X\r"},                  // two blanks are shorter than a move
      {1, 2, "\nX\x1b[H"},              // straight down
      {1, 9, "\x1b[9HX\x1b[H"},         // to column 1 of a row
      {80, 25, "\x1b[25;80HX\x1b[H"},   // the last cell: autowrap is off
      {40, 12, "\x1b[12;40HX\x1b[H"},
  };
  for (const auto& c : cases) {
    Renderer r;
    ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
    r.Frame(s);
    Put(s, c.column, c.row, "X");
    EXPECT_EQ(r.Frame(s), c.bytes) << c.column << "," << c.row;
  }
}

TEST(Renderer, ColoursChangeOnlyWhatDiffers) {
  const struct {
    uint8_t start, attr;
    const char* sgr;
  } cases[] = {
      {0x07, 0x07, ""},           // the start colour is the terminal's own
      {0x07, 0x01, "\x1b[34m"},   // blue
      {0x07, 0x03, "\x1b[36m"},   // cyan
      {0x07, 0x04, "\x1b[31m"},   // red
      {0x07, 0x0F, "\x1b[97m"},   // white
      {0x07, 0x08, "\x1b[90m"},   // dark grey
      {0x07, 0x00, "\x1b[30m"},   // black on the terminal's background
      {0x07, 0x17, "\x1b[44m"},   // light grey on blue
      {0x07, 0x1F, "\x1b[97;44m"},
      {0x07, 0x87, "\x1b[5m"},    // blinking
      {0x17, 0x14, "\x1b[31m"},   // red on the start background
      {0x17, 0x07, "\x1b[40m"},   // the start foreground on black
  };
  for (const auto& c : cases) {
    Renderer r(c.start);
    ScreenModel s = WithHiddenCursor(Blank(c.start), 2, 1);
    r.Frame(s);
    Put(s, 1, 1, "X", c.attr);
    EXPECT_EQ(r.Frame(s), std::string("\r") + c.sgr + "X") << int(c.start) << " " << int(c.attr);
  }
}

TEST(Renderer, BackToTheStartColourByReset) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 3, 1);
  r.Frame(s);
  Put(s, 1, 1, "A", 0x03);
  Put(s, 2, 1, "B", 0x07);
  EXPECT_EQ(r.Frame(s), "\r\x1b[36mA\x1b[mB");
}

TEST(Renderer, ControlCodesShowAsGlyphs) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 8, 1);
  r.Frame(s);
  const uint8_t codes[] = {0x1B, 0x07, 0x0A, 0x0D, 0x08, 0x00, 0x9B};
  for (int i = 0; i < 7; ++i) s.At(i + 1, 1).ch = codes[i];
  EXPECT_EQ(r.Frame(s), "\r←•◙♪◘ ¢");
}

TEST(Renderer, CursorVisibilityAndShape) {
  Renderer r;
  ScreenModel s = Blank();
  EXPECT_EQ(r.Frame(s), std::string(kClear) + "\x1b[?25h");
  s.cursor.firstLine = s.cursor.lastLine = kHidden;
  EXPECT_EQ(r.Frame(s), "\x1b[?25l");
  s.cursor.firstLine = 0;
  s.cursor.lastLine = 7;
  EXPECT_FALSE(r.ShapeSent());
  EXPECT_EQ(r.Frame(s), "\x1b[1 q\x1b[?25h");  // a block
  EXPECT_TRUE(r.ShapeSent());
  s.cursor.firstLine = 6;  // the standard shape is the terminal's default
  EXPECT_EQ(r.Frame(s), "\x1b[0 q");
  s.cursor.firstLine = 12;
  s.cursor.lastLine = 13;
  EXPECT_EQ(r.Frame(s), "\x1b[3 q");  // the monochrome underline
}

TEST(Renderer, HidesAVisibleCursorWhileDrawingMuch) {
  Renderer r;
  ScreenModel s = Blank();
  r.Frame(s);
  Put(s, 1, 3, std::string(70, '#'));
  const std::string bytes = r.Frame(s);
  EXPECT_EQ(bytes.substr(0, 6), "\x1b[?25l");
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1b[?25h");
}

TEST(Renderer, AfterInvalidateRepaintsEverything) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
  Put(s, 1, 2, "Q", 0x01);
  r.Frame(s);
  r.Invalidate();
  EXPECT_EQ(r.Frame(s), std::string("\x1b[?25l") + kClear + "\n\x1b[34mQ\x1b[H");
}

TEST(Renderer, FullScreenNeverReliesOnWrapping) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
  r.Frame(s);
  for (int row = 1; row <= kRows; ++row) Put(s, 1, row, std::string(kColumns, 'x'));
  const std::string bytes = r.Frame(s);
  std::string expected;
  for (int row = 1; row <= kRows; ++row) expected += (row > 1 ? "\r\n" : "") + std::string(kColumns, 'x');
  expected += "\x1b[H";
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace tovix::terminal
