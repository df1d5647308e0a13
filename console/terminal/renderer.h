// Brings a terminal from the frame it shows to the next one. It keeps the
// last frame sent and emits only the difference: the fewest cursor moves and
// colour changes it can find, autowrap off so that the last cell of a row
// never scrolls the terminal, code page 437 glyphs in UTF-8.
//
// The start colour stands for the terminal's own default foreground and
// background (SGR 39 and 49), and the start cursor shape for the terminal's
// default cursor, so a program that keeps them looks like the user's
// terminal.
#pragma once

#include <cstdint>
#include <string>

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
  std::string Frame(const ScreenModel& screen);

  // What the terminal shows is no longer known (first frame, after a resize,
  // after the terminal was given back for a while): the next frame clears
  // and repaints it.
  void Invalidate();

  // Draws the start colour as the PC's own colours, set explicitly, rather
  // than as the terminal's default ones (for a terminal whose background is
  // light, where the PC's colours would lose their contrast). Repaints.
  void DrawPcColours(bool on);

  // A cursor shape other than the terminal's default has been sent.
  bool ShapeSent() const { return shapeSent_; }

  // Cursor shape request for the terminal (DECSCUSR parameter) of a shape.
  int CursorStyle(const CursorState& cursor) const;

 private:
  bool Same(const Cell& shown, const Cell& wanted) const;
  void MoveTo(std::string& out, int column, int row);
  std::string MoveBytes(int column, int row) const;
  void SetPen(std::string& out, uint8_t attribute);
  void Put(std::string& out, int column, int row, const Cell& cell);

  uint8_t start_;
  CursorState startCursor_;
  bool known_ = false;
  ScreenModel shown_;
  int column_ = 0;  // where the terminal's cursor is; 0: not known
  int row_ = 0;
  int pen_ = -1;      // attribute in effect; -1: not known
  int visible_ = -1;  // cursor shown (1), hidden (0), not known (-1)
  int style_ = 0;     // DECSCUSR in effect; 0 is the terminal's default
  bool shapeSent_ = false;
  bool pcColours_ = false;
};

}  // namespace tovix::terminal
