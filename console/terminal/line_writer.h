// How a change goes on the line to the terminal: where its cursor is and
// which colour is set (the pen), cursor moves priced by their lengths and
// the shortest taken, colour changes (SGR), erases, repeats and line
// insertions and deletions, each under the name of what it does. It knows
// nothing of frames; screen_diff.h says what changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/screen.h"
#include "console/terminal/screen_diff.h"

namespace tovix::terminal {

// Bytes of a frame, written into a buffer that is large enough for any.
class FrameBytes {
 public:
  explicit FrameBytes(char* start) : start_(start), end_(start) {}
  void Byte(char c) { *end_++ = c; }
  void Bytes(std::string_view s) {
    std::memcpy(end_, s.data(), s.size());
    end_ += s.size();
  }
  void Csi() { Bytes("\x1b["); }
  // Decimal digits of `n` (below 1000).
  void Number(int n);
  // CSI n F, n left out when it is 1.
  void Counted(int n, char final);
  std::size_t size() const { return static_cast<std::size_t>(end_ - start_); }
  char* data() const { return start_; }
  // For a run of glyphs written with the pointer kept at hand.
  char* end() const { return end_; }
  void SetEnd(char* end) { end_ = end; }
  // Takes back what was written after `size` bytes.
  void Truncate(std::size_t size) { end_ = start_ + size; }

 private:
  char* start_;
  char* end_;
};

// Length of CSI n F, where n is left out when it is 1.
constexpr std::size_t CountedLength(int n) { return n == 1 ? 3 : n < 10 ? 4 : n < 100 ? 5 : 6; }

// What LineWriter::PushDown sends, but for a colour change: the region
// (CSI top;bottom r, which takes the cursor to the top left), the move to
// `top`, the insertion (IL) and the whole screen given back as the region
// (CSI r). Lines only ever go down: a line deleted (DL) or scrolled up
// from a region at the top of the screen lands in the scrollback of xterm,
// rxvt-unicode, tmux and others, and alacritty keeps it from any region.
constexpr std::size_t PushDownCost(int top, int bottom, int count) {
  const auto digits = [](int n) -> std::size_t { return n < 10 ? 1 : n < 100 ? 2 : 3; };
  return 4 + digits(top) + digits(bottom) + (top > 1 ? 3 + digits(top) : 0) + CountedLength(count) + 3;
}

// What LineWriter::BlankRows sends, but for a colour change: the rows but
// the last pushed down, the move to the last (line feeds or CSI n B) and
// its erasure (CSI 2 K).
constexpr std::size_t BlankRowsCost(int top, int bottom) {
  const int down = bottom - top;
  return PushDownCost(top, bottom, down) + std::min<std::size_t>(down, CountedLength(down)) + 4;
}

// Where the terminal's cursor is and which colour is set.
struct Pen {
  int column = 0;      // 0: not known (after the last column of a wider terminal)
  int row = 0;         // 0: not known
  int attribute = -1;  // -1: not known; kOwnColours: the terminal's own
};
// The terminal's own colours (SGR 39, 49) set while the PC's are drawn.
inline constexpr int kOwnColours = -2;

// A glyph in the line-drawing set goes as Shift Out, its byte and Shift In:
// the terminal is back in ASCII after each.
inline constexpr char kShiftOut = '\x0e';
inline constexpr char kShiftIn = '\x0f';

// The bytes of a glyph on the line.
struct GlyphBytes {
  char bytes[3] = {};
  uint8_t length = 0;
  std::string_view View() const { return {bytes, length}; }
};
using GlyphTable = std::array<GlyphBytes, 256>;

class LineWriter {
 public:
  // `start`: the colour that stands for the terminal's own (SGR 39, 49)
  // unless the PC's colours are drawn.
  explicit LineWriter(uint8_t start);

  // What each code is sent as.
  void SetGlyphs(const GlyphTable& glyphs) { glyphs_ = glyphs; }

  // How the terminal draws (see Renderer).
  void DrawPcColours(bool on);
  void SetBackColourErase(bool on);
  void SetRepeat(bool on) { repeat_ = on; }
  bool PcColours() const { return pcColours_; }
  bool BackColourErase() const { return backColourErase_; }

  const Pen& pen() const { return pen_; }
  void SetPen(const Pen& pen) { pen_ = pen; }
  // Nothing is known of the terminal: its cursor, colour and modes.
  void Forget();

  // ---- Cursor moves.
  void MoveTo(FrameBytes& out, int column, int row);
  // To a cell of the row being drawn: writing the cells before it again
  // (they look as wanted and must look so again) may be shorter than a move.
  void MoveToWriting(FrameBytes& out, const Cell* wanted, int column, int row);

  // ---- Colours.
  void SetColour(FrameBytes& out, uint8_t attribute);
  // A blank needs only the background.
  void SetBackground(FrameBytes& out, uint8_t attribute);

  // ---- Erasing: only where the erase leaves the background wanted.
  // Blanks on this background may be erased (ECH).
  bool MayErase(uint8_t background) const { return (erasable_ >> background & 1) != 0; }
  // Also to the end of the line (EL), and lines inserted and deleted.
  bool MayEraseLine(uint8_t background) const;
  bool MayMoveLines() const { return MayEraseLine(Background(start_)); }

  // Clears the terminal in the start colour; the cursor ends at the top left.
  void ClearScreen(FrameBytes& out);
  // Rows [top, bottom] (bottom > top) pushed down by `count` lines inside a
  // scrolling region of just those rows: the rows pushed past `bottom` are
  // gone, `count` new ones come at `top` in the start colour, every other
  // row stays, and nothing leaves at the top, which many terminals keep in
  // their scrollback (see PushDownCost). The cursor ends at the top left.
  void PushDown(FrameBytes& out, int top, int bottom, int count);
  // Rows [top, bottom] (bottom > top) blanked in the start colour, as
  // PushDown does, but with one line fewer inserted and the last row
  // erased: lines inserted down to a region's bottom leave its last row
  // shown in qterminal 1.2, and end zutty 0.14 where the region begins at
  // the top row. The cursor ends at the top left.
  void BlankRows(FrameBytes& out, int top, int bottom);

  // ---- Glyphs.
  // The changed cells of a row, left to right.
  void DrawRow(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int row);

 private:
  struct Move;
  Move PlanMove(int column, int row) const;
  void Go(FrameBytes& out, const Move& move, int column, int row);
  void MoveToRow(FrameBytes& out, int row);
  void OpenRegion(FrameBytes& out, int top, int bottom);
  void InsertLines(FrameBytes& out, int row, int count);
  void CloseRegion(FrameBytes& out);

  int ForegroundCode(uint8_t attribute) const;
  int BackgroundCode(uint8_t attribute) const;
  std::size_t ColourCost(int from, uint8_t to) const;
  void FindErasable();

  bool Erased(const Cell& cell) const { return LooksBlank(cell.ch) && MayErase(Background(cell.attr)); }
  int EraseStretch(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column, int last, int row,
                   int& end);
  // All three bytes of the glyph's slot go, and the end moves past those of
  // the glyph: the rest is written over next (every buffer has room). A
  // line-drawing glyph right after another takes back the Shift In before
  // it and leaves out its Shift Out; `joins`: the byte before `to` is one
  // of this frame's, and no longer taken back.
  static char* PutGlyph(char* to, const GlyphBytes& glyph, bool joins = true) {
    if (glyph.bytes[0] == kShiftOut && joins && to[-1] == kShiftIn) {
      std::memcpy(to - 1, glyph.bytes + 1, 2);
      return to + 1;
    }
    std::memcpy(to, glyph.bytes, sizeof glyph.bytes);
    return to + glyph.length;
  }
  void WriteGlyph(FrameBytes& out, uint8_t code, bool joins = true) const {
    out.SetEnd(PutGlyph(out.end(), glyphs_[code], joins && out.size() > 0));
  }
  // At most: a line-drawing glyph next to another takes two bytes less.
  std::size_t GlyphLength(uint8_t code) const { return glyphs_[code].length; }
  // A cell already shown looks right in the colour `pen`: a blank needs
  // only its background.
  static bool LooksRightIn(Cell cell, uint8_t pen) {
    return LooksBlank(cell.ch) ? Background(cell.attr) == Background(pen) : cell.attr == pen;
  }
  bool WriteAgain(FrameBytes& out, const Cell* wanted, int from, int column, std::size_t budget) const;
  int WriteRun(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const;
  int WritePlain(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column, bool& atRepeat) const;
  int Step(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const;
  bool Repeats(const Cell* wanted, int column, Cell cell) const;
  int RepeatSame(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const;
  int Resume(FrameBytes& out, const Cell* wanted, const ChangedCells& changed, int column) const;

  uint8_t start_;
  std::array<Cell, kColumns> clearedRow_;  // as a clear leaves a row
  GlyphTable glyphs_{};
  Pen pen_;
  bool autowrapOff_ = false;
  bool pcColours_ = false;
  bool backColourErase_ = false;
  bool repeat_ = false;
  unsigned erasable_ = 0;  // bit b: blanks on background b may be erased
};

}  // namespace tovix::terminal
