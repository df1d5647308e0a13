// Brings a terminal from the frame it shows to the next one. It keeps the
// last frame sent and emits only the difference, the cheapest way it finds,
// in two stages: what changed (screen_diff.h) and how that goes on the line
// (line_writer.h: cursor moves and colour changes priced by their lengths,
// blank stretches erased where the erase gives them the right colour, rows
// moved by deleting and inserting lines). Here it chooses between
// overwriting the frame shown and a clear and redraw, whichever is shorter,
// and places the cursor. Autowrap is off so that the
// last cell of a row never scrolls the terminal; glyphs are the code page
// 437 ones in the terminal's characters (glyph_sets.h), UTF-8 until told.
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
#include "console/terminal/character_set.h"
#include "console/terminal/line_writer.h"
#include "console/terminal/screen_diff.h"

namespace tovix::terminal {

class Renderer {
 public:
  explicit Renderer(uint8_t startAttribute = 0x07, CursorState startCursor = {});

  // The bytes that show `screen`; empty when the terminal shows it already.
  // They stay until the next frame is made.
  std::string_view Frame(const ScreenModel& screen);

  // The last frame made.
  const ScreenModel& Shown() const { return diff_.Shown(); }

  // What the terminal shows is no longer known (first frame, after a resize,
  // after the terminal was given back for a while): the next frame clears
  // and repaints it.
  void Invalidate();

  // Draws the start colour as the PC's own colours, set explicitly, rather
  // than as the terminal's default ones (for a terminal whose background is
  // light, where the PC's colours would lose their contrast). Repaints.
  void DrawPcColours(bool on);
  bool PcColours() const { return writer_.PcColours(); }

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

  // The characters the terminal takes; every glyph goes in them (and every
  // frame leaves the terminal in ASCII). Repaints when they change.
  void SetCharacters(TerminalCharacters characters);

  // A cursor shape other than the terminal's default has been sent.
  bool ShapeSent() const { return shapeSent_; }

  // The last frame showed the cursor, and the terminal is known to show
  // it still (no Invalidate since).
  bool CursorShown() const { return visible_ == 1; }

  // Cursor shape request for the terminal (DECSCUSR parameter) of a shape.
  int CursorStyle(const CursorState& cursor) const;

 private:
  bool Overwrite(FrameBytes& out, RowSet changed);
  bool MoveRows(FrameBytes& out, RowSet changed);
  bool BlankRows(FrameBytes& out, RowSet changed);
  void ClearAndDraw(FrameBytes& out, const ScreenModel& screen);
  std::size_t LeastForClearing(std::size_t enough) const;
  void PlaceCursor(FrameBytes& out, const ScreenModel& screen);

  uint8_t start_;
  CursorState startCursor_;
  bool known_ = false;
  ScreenDiff diff_;
  LineWriter writer_;
  std::array<Cell, kColumns> clearedRow_;
  int visible_ = -1;  // cursor shown (1), hidden (0), not known (-1)
  int style_ = 0;     // DECSCUSR in effect; 0 is the terminal's default
  bool shapeSent_ = false;
  TerminalCharacters characters_;
  bool shifts_ = false;  // some glyph goes in line drawing
  bool repeat_ = false;  // the terminal repeats
  RawBuffer buffers_;  // two frames' worth: overwrite, clear
};

}  // namespace tovix::terminal
