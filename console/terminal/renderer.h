// Brings a terminal from the frame it shows to the next one. It keeps the
// last frame sent and emits only the difference, the cheapest way it finds:
// cursor moves and colour changes priced by their lengths, blank stretches
// erased (EL, ECH) where the erase gives them the right colour, a clear and
// redraw when that is shorter than overwriting. Autowrap is off so that the
// last cell of a row never scrolls the terminal; glyphs are the code page
// 437 ones in UTF-8.
//
// The start colour stands for the terminal's own default foreground and
// background (SGR 39 and 49), and the start cursor shape for the terminal's
// default cursor, so a program that keeps them looks like the user's
// terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/raw_buffer.h"
#include "console/screen.h"

namespace tovix::terminal {

// Two cells look alike when they hold the same glyph in the same colours, or
// are both blank (codes 0, 32, 255) on the same background: a blank shows
// only its background.
bool LooksAlike(const Cell& a, const Cell& b);

class Renderer {
 public:
  explicit Renderer(uint8_t startAttribute = 0x07, CursorState startCursor = {});

  // The bytes that show `screen`; empty when the terminal shows it already.
  // They stay until the next frame is made.
  std::string_view Frame(const ScreenModel& screen);

  // The last frame made.
  const ScreenModel& Shown() const { return shown_; }

  // What the terminal shows is no longer known (first frame, after a resize,
  // after the terminal was given back for a while): the next frame clears
  // and repaints it.
  void Invalidate();

  // Draws the start colour as the PC's own colours, set explicitly, rather
  // than as the terminal's default ones (for a terminal whose background is
  // light, where the PC's colours would lose their contrast). Repaints.
  void DrawPcColours(bool on);
  bool PcColours() const { return pcColours_; }

  // The terminal erases with the current background colour (back-colour
  // erase, "bce"). Without it an erase leaves the terminal's own
  // background, so only blanks in that colour are erased; with it, blanks
  // of any background are. Off until the terminal is known to do it: not
  // every terminal does (GNU screen leaves it off unless told). Repaints.
  void SetBackColourErase(bool on);

  // The terminal repeats the glyph before (REP, CSI n b): a run of one
  // glyph in one colour goes as the glyph and a count. Off until the
  // terminal has shown that it does: one that does not would show a single
  // glyph.
  void SetRepeat(bool on);

  // A cursor shape other than the terminal's default has been sent.
  bool ShapeSent() const { return shapeSent_; }

  // Cursor shape request for the terminal (DECSCUSR parameter) of a shape.
  int CursorStyle(const CursorState& cursor) const;

 private:
  class Output;
  // Where the terminal's cursor is and which colour is set.
  struct Pen {
    int column = 0;  // 0: not known (after the last column of a wider terminal)
    int row = 0;     // 0: not known
    int attribute = -1;  // -1: not known
  };
  struct Move;

  std::size_t DrawingCost(const ScreenModel& screen, int row) const;
  bool MostlyChanged(const ScreenModel& screen, uint32_t changed) const;
  std::size_t LeastForClearing(const ScreenModel& screen, std::size_t enough) const;
  // `changed`: the rows that differ from what the terminal shows, row r as
  // bit r - 1. Returns whether rows were moved or blanked, which changes
  // rows of shown_ that did not change.
  bool Overwrite(Output& out, const ScreenModel& screen, uint32_t changed);
  bool MoveRows(Output& out, const ScreenModel& screen, uint32_t changed);
  bool BlankRows(Output& out, const ScreenModel& screen, uint32_t changed);
  bool LooksCleared(const Cell* row) const;
  bool WantedCleared(const ScreenModel& screen, int row) const;
  bool ShownCleared(int row) const;
  bool MayUseLines() const;
  void MoveToRow(Output& out, int row);
  void Lines(Output& out, int row, int count, char final);
  void ShiftShown(int from, int to, int count);
  void ClearAndDraw(Output& out, const ScreenModel& screen);
  void DrawRow(Output& out, const Cell* wanted, const Cell* shown, int row);
  int EraseStretch(Output& out, const Cell* wanted, const uint64_t* dirty, int column, int last, int row, int& end);
  void Clear(Output& out);

  Move PlanMove(int column, int row) const;
  void MoveTo(Output& out, int column, int row);
  void Go(Output& out, const Move& move, int column, int row);
  static void GoVertically(Output& out, int down, bool lineFeeds);
  void MoveToWriting(Output& out, const Cell* wanted, int column, int row);

  int ForegroundCode(uint8_t attribute) const;
  int BackgroundCode(uint8_t attribute) const;
  std::size_t ColourCost(int from, uint8_t to) const;
  void SetColour(Output& out, uint8_t attribute);
  void SetBackground(Output& out, uint8_t attribute);
  bool MayErase(uint8_t background) const;
  void FindErasable();
  bool MayEraseLine(uint8_t background) const;

  void PlaceCursor(Output& out, const ScreenModel& screen);

  uint8_t start_;
  CursorState startCursor_;
  bool known_ = false;
  bool autowrapOff_ = false;
  ScreenModel shown_;  // what the terminal shows, alike cell by cell
  std::array<Cell, kColumns> clearedRow_;
  mutable std::array<int, kRows + 1> drawingCost_;  // of the frame being made; -1: not counted yet
  std::array<int, kRows + 1> shownDrawingCost_;      // of the rows shown
  // Rows of the frame being made, and rows shown, that look cleared (1) or
  // not (0); -1: not looked at yet.
  mutable std::array<int8_t, kRows + 1> wantedCleared_;
  mutable std::array<int8_t, kRows + 1> shownCleared_;
  Pen pen_;
  int visible_ = -1;  // cursor shown (1), hidden (0), not known (-1)
  int style_ = 0;     // DECSCUSR in effect; 0 is the terminal's default
  bool shapeSent_ = false;
  bool pcColours_ = false;
  bool backColourErase_ = false;
  bool repeat_ = false;
  unsigned erasable_ = 0;  // bit b: MayErase(b)
  RawBuffer buffers_;  // two frames' worth: overwrite, clear
};

}  // namespace tovix::terminal
