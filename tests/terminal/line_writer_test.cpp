// The second stage of the renderer on its own: how a change goes on the
// line, from a pen whose place and colour are known.
#include "console/terminal/line_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "console/cp437.h"

namespace tovix::terminal {
namespace {

GlyphTable Utf8() {
  GlyphTable table;
  for (int code = 0; code < 256; ++code) {
    const std::string_view utf8 = Cp437Utf8(static_cast<uint8_t>(code));
    std::copy(utf8.begin(), utf8.end(), table[code].bytes);
    table[code].length = static_cast<uint8_t>(utf8.size());
  }
  return table;
}

class Writer : public ::testing::Test {
 protected:
  Writer() : writer_(0x07) { writer_.SetGlyphs(Utf8()); }

  // What `write` sends from a pen at this place, in the start colour.
  template <class Write>
  std::string From(int column, int row, Write write) {
    writer_.SetPen(Pen{column, row, 0x07});
    FrameBytes out(buffer_.data());
    write(out);
    return {out.data(), out.size()};
  }

  std::array<Cell, kColumns> Row(std::string_view text, uint8_t attr = 0x07) {
    std::array<Cell, kColumns> row{};
    row.fill(Cell{' ', 0x07});
    for (std::size_t i = 0; i < text.size(); ++i) row[i] = Cell{static_cast<uint8_t>(text[i]), attr};
    return row;
  }

  LineWriter writer_;
  std::array<char, 4096> buffer_{};
};

TEST_F(Writer, MovesTheShortestWay) {
  const struct {
    int fromColumn, fromRow, column, row;
    const char* bytes;
  } cases[] = {
      {10, 5, 10, 5, ""},
      {10, 5, 1, 5, "\r"},
      {10, 5, 10, 6, "\n"},            // straight down
      {10, 5, 10, 9, "\n\n\n\n"},      // as long as CUD: line feeds
      {10, 5, 10, 2, "\x1b[3A"},
      {10, 5, 8, 5, "\b\b"},           // back two
      {10, 5, 4, 5, "\x1b[4G"},        // as long as CUB: to the column
      {10, 5, 20, 5, "\x1b[20G"},
      {10, 5, 13, 5, "\x1b[3C"},
      {10, 5, 1, 9, "\x1b[9H"},        // shorter than CR CUD
      {10, 5, 1, 12, "\x1b[12H"},
      {10, 25, 10, 20, "\x1b[5A"},
      {0, 5, 30, 5, "\x1b[30G"},       // the column is not known
      {10, 0, 30, 7, "\x1b[7;30H"},    // the row is not known
      {10, 5, 1, 1, "\x1b[H"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(From(c.fromColumn, c.fromRow, [&](FrameBytes& out) { writer_.MoveTo(out, c.column, c.row); }), c.bytes)
        << c.fromColumn << "," << c.fromRow << " to " << c.column << "," << c.row;
    EXPECT_EQ(writer_.pen().column, c.column);
    EXPECT_EQ(writer_.pen().row, c.row);
  }
}

TEST_F(Writer, WritesCellsAgainWhereThatIsShorterThanAMove) {
  const auto row = Row("ab  cdefgh");
  // Two cells that look right already: written again for two bytes.
  EXPECT_EQ(From(3, 1, [&](FrameBytes& out) { writer_.MoveToWriting(out, row.data(), 5, 1); }), "  ");
  // From the start of the next row: CR LF.
  EXPECT_EQ(From(9, 1, [&](FrameBytes& out) { writer_.MoveToWriting(out, row.data(), 1, 2); }), "\r\n");
  // Far on: a move.
  EXPECT_EQ(From(1, 1, [&](FrameBytes& out) { writer_.MoveToWriting(out, row.data(), 40, 1); }), "\x1b[40G");
}

TEST_F(Writer, ColoursChangeOnlyWhatDiffers) {
  EXPECT_EQ(From(1, 1, [&](FrameBytes& out) { writer_.SetColour(out, 0x1F); }), "\x1b[97;44m");
  writer_.SetPen(Pen{1, 1, 0x1F});
  FrameBytes out(buffer_.data());
  writer_.SetColour(out, 0x1E);
  EXPECT_EQ(std::string(out.data(), out.size()), "\x1b[93m");
  // A blank needs only its background: the foreground stays.
  EXPECT_EQ(From(1, 1, [&](FrameBytes& o) { writer_.SetBackground(o, 0x40); }), "\x1b[41m");
  EXPECT_EQ(writer_.pen().attribute, 0x47);
}

TEST_F(Writer, RowsPushedDownInARegionOfTheirOwnInTheStartColour) {
  // Nothing leaves at the top, where a terminal would keep it in its
  // scrollback; the region is given back and the cursor ends at home.
  EXPECT_EQ(From(5, 3, [&](FrameBytes& out) { writer_.PushDown(out, 4, 9, 2); }), "\x1b[4;9r\n\n\n\x1b[2L\x1b[r");
  EXPECT_EQ(writer_.pen().row, 1);
  EXPECT_EQ(writer_.pen().column, 1);
  EXPECT_EQ(From(5, 3, [&](FrameBytes& out) { writer_.PushDown(out, 1, 25, 1); }), "\x1b[1;25r\x1b[L\x1b[r");
  for (const auto& [top, bottom, count] : {std::tuple{4, 9, 2}, {1, 25, 1}, {2, 3, 2}, {10, 25, 15}, {99, 100, 1}}) {
    FrameBytes out(buffer_.data());
    writer_.SetPen(Pen{5, 3, 0x07});
    writer_.PushDown(out, top, bottom, count);
    EXPECT_LE(out.size(), PushDownCost(top, bottom, count)) << top << " " << bottom << " " << count;
  }
}

TEST_F(Writer, BlanksRowsWithOneLineFewerInsertedAndTheLastErased) {
  EXPECT_EQ(From(5, 3, [&](FrameBytes& out) { writer_.BlankRows(out, 4, 9); }), "\x1b[4;9r\n\n\n\x1b[5L\x1b[5B\x1b[2K\x1b[r");
  EXPECT_EQ(writer_.pen().row, 1);
  EXPECT_EQ(writer_.pen().column, 1);
  EXPECT_EQ(From(5, 3, [&](FrameBytes& out) { writer_.BlankRows(out, 1, 2); }), "\x1b[1;2r\x1b[L\n\x1b[2K\x1b[r");
  for (const auto& [top, bottom] : {std::pair{4, 9}, {1, 2}, {1, 25}, {2, 3}, {10, 25}, {99, 100}}) {
    FrameBytes out(buffer_.data());
    writer_.SetPen(Pen{5, 3, 0x07});
    writer_.BlankRows(out, top, bottom);
    EXPECT_LE(out.size(), BlankRowsCost(top, bottom)) << top << " " << bottom;
  }
}

TEST_F(Writer, ClearsWithAutowrapOffOnce) {
  writer_.Forget();
  FrameBytes out(buffer_.data());
  writer_.ClearScreen(out);
  EXPECT_EQ(std::string(out.data(), out.size()), "\x1b[m\x1b[?7l\x1b[r\x1b[H\x1b[2J");
  EXPECT_EQ(From(5, 5, [&](FrameBytes& o) { writer_.ClearScreen(o); }), "\x1b[H\x1b[2J");
}

TEST_F(Writer, DrawsTheChangedCellsOfARow) {
  const auto shown = Row("Do you want Local Echo:                        and more text");
  const struct {
    std::string wanted;
    bool repeat;
    const char* bytes;
  } cases[] = {
      // Erased to the end of the line in the terminal's own colour.
      {"Do you want", false, "\x1b[13G\x1b[K"},
      // A word changed; the text further on erased.
      {"Do you need Local Echo:", false, "\x1b[8Gneed\x1b[48G\x1b[K"},
      // A run of one glyph: repeated where the terminal repeats.
      {"Do you want Local Echo:" + std::string(40, '='), true, "\x1b[24G=\x1b[39b"},
      {"Do you want Local Echo:" + std::string(6, '='), false, "\x1b[24G======\x1b[48G\x1b[K"},
      // Blanks between two changes written again rather than moved over.
      {"Xo Xou want Local Echo:                        and more text", false, "Xo X"},
  };
  for (const auto& c : cases) {
    const auto wanted = Row(c.wanted);
    writer_.SetRepeat(c.repeat);
    EXPECT_EQ(From(1, 1,
                   [&](FrameBytes& out) {
                     writer_.DrawRow(out, wanted.data(), ChangedCells::Between(wanted.data(), shown.data()), 1);
                   }),
              c.bytes)
        << c.wanted;
  }
}

TEST_F(Writer, ErasesOtherBackgroundsOnlyWithBackColourErase) {
  const auto shown = Row("x");
  auto wanted = Row("x");
  for (int c = 10; c < 40; ++c) wanted[c] = Cell{' ', 0x17};
  for (const bool bce : {false, true}) {
    writer_.SetBackColourErase(bce);
    const std::string bytes = From(1, 1, [&](FrameBytes& out) {
      writer_.DrawRow(out, wanted.data(), ChangedCells::Between(wanted.data(), shown.data()), 1);
    });
    EXPECT_EQ(bytes, bce ? "\x1b[11G\x1b[44m\x1b[30X" : "\x1b[11G\x1b[44m" + std::string(30, ' ')) << bce;
  }
}

}  // namespace
}  // namespace tovix::terminal
