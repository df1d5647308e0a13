/*
 * Turns the cells of a text screen into SVG in layers: one rectangle for the commonest background,
 * rectangles for the other backgrounds, text runs, then the cursor. Neighbouring cells are merged
 * into runs to keep the picture small. ScreenToSvg gathers the text runs before it writes
 * anything, because the style block near the top lists just the colours in use. Cells count from 1
 * and pixels from 0, so each position is converted as it is written.
 */
#include "tools/screenshots/svg_screen.h"

#include <array>
#include <cstdint>
#include <vector>

#include "console/cp437.h"

namespace tovix {
namespace {

constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// A cell whose glyph leaves the cell empty: only its background shows.
bool Blank(std::string_view glyph) { return glyph == " " || glyph == "\u00A0"; }

// Bytes of a multi-byte UTF-8 glyph are never equal to these three characters and pass unchanged.
// Quotes are not escaped, so the result is for element text, not for attribute values.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

struct Rect {
  int column, row, width, height;  // in cells, from 1
  int colour;
};

// Column 3, row 2, 4 cells wide and 1 high gives x 18, y 16, width 36, height 16.
void AppendRect(std::string& out, const Rect& r) {
  out += "<rect x=\"" + std::to_string((r.column - 1) * kCellWidth) + "\" y=\"" +
         std::to_string((r.row - 1) * kCellHeight) + "\" width=\"" + std::to_string(r.width * kCellWidth) +
         "\" height=\"" + std::to_string(r.height * kCellHeight) + "\" fill=\"" +
         std::string(kPalette[r.colour]) + "\"/>\n";
}

// The background most cells have fills the picture; only runs of another
// background get a rectangle, and equal runs on rows below one another
// share one.
std::vector<Rect> BackgroundRuns(const ScreenModel& screen, int fill) {
  std::vector<Rect> rects;
  // Indexes rather than pointers, since push_back may move the rectangles.
  std::vector<std::size_t> open;  // rects that reach the row above
  for (int row = 1; row <= kRows; ++row) {
    std::vector<std::size_t> reaching;
    for (int column = 1; column <= kColumns;) {
      const int colour = Background(screen.At(column, row).attr);
      int end = column;
      while (end <= kColumns && Background(screen.At(end, row).attr) == colour) ++end;
      if (colour != fill) {
        const Rect run{column, row, end - column, 1, colour};
        bool extended = false;
        // A run joins a rectangle above only when column, width and colour all match: columns 11
        // to 20 in one colour on rows 3 and 4 make one rectangle of height 2, but columns 11 to 21
        // on row 4 start a new one.
        for (std::size_t i : open) {
          Rect& r = rects[i];
          if (r.column == run.column && r.width == run.width && r.colour == run.colour) {
            ++r.height;
            reaching.push_back(i);
            extended = true;
            break;
          }
        }
        if (!extended) {
          rects.push_back(run);
          reaching.push_back(rects.size() - 1);
        }
      }
      column = end;
    }
    // A rectangle this row did not extend drops out here, so a later equal run cannot join it
    // across the gap.
    open = std::move(reaching);
  }
  return rects;
}

// The background most cells have.
int MostBackground(const ScreenModel& screen) {
  std::array<int, 8> backgrounds{};
  for (const Cell& cell : screen.cells) ++backgrounds[Background(cell.attr)];
  int fill = 0;
  // The strict comparison settles a tie for the lower colour number, which keeps the output the
  // same for the same screen.
  for (int c = 1; c < 8; ++c)
    if (backgrounds[c] > backgrounds[fill]) fill = c;
  return fill;
}

// A run of glyphs in one colour on a row; blanks inside a run take no
// colour of their own.
struct TextRun {
  // The length counts cells, not bytes: an ampersand is one cell but five bytes of escaped text.
  int column, row, length, colour;
  std::string text;
};

void AppendRowRuns(const ScreenModel& screen, int row, std::vector<TextRun>& runs) {
  // Colour -1 means that no glyph has started the run yet, so leading blanks are skipped.
  TextRun run{0, row, 0, -1, {}};
  std::string blanks;  // blanks after the run's last glyph, as yet its own
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& cell = screen.At(column, row);
    const std::string_view glyph = Cp437Utf8(cell.ch);
    if (Blank(glyph)) {
      if (run.colour >= 0) blanks += glyph;
      continue;
    }
    const int colour = Foreground(cell.attr);
    if (run.colour >= 0 && colour != run.colour) {
      runs.push_back(run);
      run = TextRun{0, row, 0, -1, {}};
      blanks.clear();
    }
    if (run.colour < 0) {
      run.column = column;
      run.colour = colour;
    }
    run.length = column - run.column + 1;
    // Held blanks join the text only when a glyph of the same colour follows. "A", two blanks and
    // "B" in one colour make one run of length 4; in two colours they make two runs of length 1,
    // and the blanks are dropped, as are those at the row's end.
    run.text += blanks;
    blanks.clear();
    AppendEscaped(run.text, glyph);
  }
  if (run.colour >= 0) runs.push_back(run);
}

}  // namespace

std::string_view PaletteColour(int colour) { return kPalette[colour & 0x0F]; }

std::string ScreenToSvg(const ScreenModel& screen, std::string_view title) {
  const int fill = MostBackground(screen);
  std::vector<TextRun> runs;
  for (int row = 1; row <= kRows; ++row) AppendRowRuns(screen, row, runs);
  std::array<bool, 16> used{};

  // The range checks come before the cell lookup below, so a cursor off the screen is simply not
  // drawn.
  const bool cursor = screen.cursor.Visible() && screen.cursor.column >= 1 && screen.cursor.column <= kColumns &&
                      screen.cursor.row >= 1 && screen.cursor.row <= kRows;
  const int cursorColour = cursor ? Foreground(screen.At(screen.cursor.column, screen.cursor.row).attr) : 0;
  for (const TextRun& r : runs) used[r.colour] = true;
  if (cursor) used[cursorColour] = true;

  const std::string width = std::to_string(kColumns * kCellWidth);
  const std::string height = std::to_string(kRows * kCellHeight);
  std::string out;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
         "\" viewBox=\"0 0 " + width + " " + height + "\" xml:space=\"preserve\">\n";
  out += "<title>";
  AppendEscaped(out, title);
  out += "</title>\n<style>\n";
  out += "text{font-family:'DejaVu Sans Mono','Liberation Mono',Consolas,'Courier New',monospace;"
         "font-size:15px;white-space:pre}\n";
  for (int c = 0; c < 16; ++c)
    if (used[c]) out += ".f" + std::to_string(c) + "{fill:" + std::string(kPalette[c]) + "}\n";
  out += "</style>\n";
  // SVG paints in document order, so the fill must come first and the text after the backgrounds.
  AppendRect(out, Rect{1, 1, kColumns, kRows, fill});
  for (const Rect& r : BackgroundRuns(screen, fill)) AppendRect(out, r);
  // The y value is the text's baseline, 12 pixels below the cell's top: row 2 gives 28. textLength
  // holds the run to its cells, 36 pixels for 4, whatever the width of the font found.
  for (const TextRun& r : runs) {
    out += "<text class=\"f" + std::to_string(r.colour) + "\" x=\"" + std::to_string((r.column - 1) * kCellWidth) +
           "\" y=\"" + std::to_string((r.row - 1) * kCellHeight + 12) + "\" textLength=\"" +
           std::to_string(r.length * kCellWidth) + "\">" + r.text + "</text>\n";
  }
  // A bar two pixels high, starting 13 pixels down the 16-pixel cell, in the cell's text colour.
  if (cursor) {
    out += "<rect class=\"f" + std::to_string(cursorColour) + "\" x=\"" +
           std::to_string((screen.cursor.column - 1) * kCellWidth) + "\" y=\"" +
           std::to_string((screen.cursor.row - 1) * kCellHeight + 13) + "\" width=\"" + std::to_string(kCellWidth) +
           "\" height=\"2\"/>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace tovix
