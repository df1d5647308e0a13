#include "console/terminal/line_writer.h"

#include <algorithm>
#include <cstring>

namespace tovix::terminal {

namespace {

// PC colour number to ANSI colour number (PC: blue is 1, red 4; ANSI the
// other way round).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Decimal digits of a row, column, count or SGR parameter (below 1000).
constexpr std::size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// A move straight down (`down` > 0) or up: line feeds where they are no
// longer than CUD (LF goes straight down: output processing is off), else
// CUD or CUU.
struct Vertical {
  bool lineFeeds;
  std::size_t cost;
};
constexpr Vertical PriceVertical(int down) {
  if (down > 0 && static_cast<std::size_t>(down) <= CountedLength(down)) return {true, static_cast<std::size_t>(down)};
  if (down == 0) return {false, 0};
  return {false, CountedLength(down > 0 ? down : -down)};
}

void GoVertically(FrameBytes& out, int down, bool lineFeeds) {
  if (lineFeeds) {
    for (int i = 0; i < down; ++i) out.Byte('\n');
  } else if (down > 0) {
    out.Counted(down, 'B');
  } else if (down < 0) {
    out.Counted(-down, 'A');
  }
}

// Length of SGR parameters: colours take two digits, blink on (5) one, off
// (25) two.
constexpr std::size_t kColourParameter = 2;
constexpr std::size_t BlinkParameter(bool on) { return on ? 1 : 2; }

}  // namespace

void FrameBytes::Number(int n) {
  if (n >= 100) Byte(static_cast<char>('0' + n / 100));
  if (n >= 10) Byte(static_cast<char>('0' + n / 10 % 10));
  Byte(static_cast<char>('0' + n % 10));
}

void FrameBytes::Counted(int n, char final) {
  Csi();
  if (n != 1) Number(n);
  Byte(final);
}

LineWriter::LineWriter(uint8_t start) : start_(start) {
  clearedRow_.fill(Cell{' ', start_});
  FindErasable();
}

void LineWriter::DrawPcColours(bool on) {
  pcColours_ = on;
  FindErasable();
}

void LineWriter::SetBackColourErase(bool on) {
  backColourErase_ = on;
  FindErasable();
}

void LineWriter::Forget() {
  pen_ = Pen{};
  autowrapOff_ = false;
}

// ---- Cursor moves: each way priced by its length, the cheapest taken.

// One way to move the cursor: absolute (CUP), or a vertical part (LF, CUD,
// CUU) and a horizontal one (CR, BS, CUF, CUB, CHA).
struct LineWriter::Move {
  enum class Across { None, Return, Backspaces, Forward, Back, ToColumn };
  bool absolute = false;
  int down = 0;  // rows; negative: up
  bool lineFeeds = false;
  Across across = Across::None;
  int amount = 0;  // columns for Backspaces, Forward, Back
  std::size_t cost = 0;
};

LineWriter::Move LineWriter::PlanMove(int column, int row) const {
  Move best;
  if (pen_.row == row && pen_.column == column) return best;
  best.absolute = true;
  best.cost = 3 + (row > 1 ? Digits(row) : 0) + (column > 1 ? 1 + Digits(column) : 0);
  if (pen_.row == 0) return best;

  Move relative;
  relative.down = row - pen_.row;
  const Vertical vertical = PriceVertical(relative.down);
  relative.lineFeeds = vertical.lineFeeds;
  relative.cost = vertical.cost;
  if (pen_.column == column) return relative.cost < best.cost ? relative : best;
  std::size_t across = 1;
  relative.across = Move::Across::Return;
  if (column != 1) {
    relative.across = Move::Across::ToColumn;  // needs no known column
    across = 3 + Digits(column);
    const int by = column - pen_.column;
    const std::size_t back = CountedLength(-by);
    if (pen_.column != 0 && by > 0 && CountedLength(by) < across) {
      relative.across = Move::Across::Forward;
      relative.amount = by;
      across = CountedLength(by);
    } else if (pen_.column != 0 && by < 0 && static_cast<std::size_t>(-by) <= std::min(back, across)) {
      relative.across = Move::Across::Backspaces;
      relative.amount = -by;
      across = static_cast<std::size_t>(-by);
    } else if (pen_.column != 0 && by < 0 && back < across) {
      relative.across = Move::Across::Back;
      relative.amount = -by;
      across = back;
    }
  }
  relative.cost += across;
  return relative.cost < best.cost ? relative : best;
}

void LineWriter::MoveTo(FrameBytes& out, int column, int row) { Go(out, PlanMove(column, row), column, row); }

void LineWriter::Go(FrameBytes& out, const Move& move, int column, int row) {
  pen_.column = column;
  pen_.row = row;
  if (move.absolute) {
    out.Csi();
    if (row > 1) out.Number(row);
    if (column > 1) {
      out.Byte(';');
      out.Number(column);
    }
    out.Byte('H');
    return;
  }
  if (move.across == Move::Across::Return) out.Byte('\r');
  GoVertically(out, move.down, move.lineFeeds);
  switch (move.across) {
    case Move::Across::Backspaces:
      for (int i = 0; i < move.amount; ++i) out.Byte('\b');
      break;
    case Move::Across::Forward: out.Counted(move.amount, 'C'); break;
    case Move::Across::Back: out.Counted(move.amount, 'D'); break;
    case Move::Across::ToColumn: out.Counted(column, 'G'); break;
    case Move::Across::None:
    case Move::Across::Return: break;
  }
}

void LineWriter::MoveToRow(FrameBytes& out, int row) {
  // Lines are inserted and deleted whatever the column: only the row counts.
  if (pen_.row == row) return;
  const std::size_t absolute = row > 1 ? 3 + Digits(row) : 3;
  const int down = row - pen_.row;
  const Vertical vertical = PriceVertical(down);
  if (pen_.row == 0 || absolute < vertical.cost) {
    MoveTo(out, 1, row);
    return;
  }
  GoVertically(out, down, vertical.lineFeeds);
  pen_.row = row;
}

// Writes the cells of a row from `from` up to `column` again, where they
// look as wanted so in the colour of the pen (a blank needs its
// background, anything else the colour itself) and take `budget` bytes at
// most. Writes nothing and returns false when they do not.
bool LineWriter::WriteAgain(FrameBytes& out, const Cell* wanted, int from, int column, std::size_t budget) const {
  const std::size_t before = out.size();
  const auto pen = static_cast<uint8_t>(pen_.attribute);
  std::size_t bytes = 0;
  for (int c = from; c < column; ++c) {
    const Cell cell = wanted[c - 1];
    bytes += GlyphLength(cell.ch);
    if (bytes > budget || !LooksRightIn(cell, pen)) {
      out.Truncate(before);
      return false;
    }
    WriteGlyph(out, cell.ch, c != from);  // what comes before stays, taken back or not
  }
  return true;
}

void LineWriter::MoveToWriting(FrameBytes& out, const Cell* wanted, int column, int row) {
  if (column == 1 && pen_.row != 0 && pen_.row + 1 == row) {
    // The start of the next row: CR LF, or LF alone, is the shortest way.
    if (pen_.column != 1) out.Byte('\r');
    out.Byte('\n');
    pen_.column = 1;
    pen_.row = row;
    return;
  }
  const bool known = pen_.attribute >= 0;
  const bool onTheRowBefore = known && pen_.row == row && pen_.column != 0 && pen_.column < column;
  // Cells that follow the cursor on its row: three bytes of them never cost
  // more than a move (every move forward takes three at least).
  if (onTheRowBefore && column - pen_.column <= 3 && WriteAgain(out, wanted, pen_.column, column, 3)) {
    pen_.column = column;
    return;
  }
  const Move move = PlanMove(column, row);
  if (known && move.cost > 0 && onTheRowBefore && WriteAgain(out, wanted, pen_.column, column, move.cost)) {
    pen_.column = column;
    return;
  }
  if (known && move.cost > 0 && pen_.row != row && column <= static_cast<int>(move.cost)) {
    // From the row's start: the cells go after the move there, so they are
    // written aside first. The budget is below the longest move (CSI 25;80H).
    const std::size_t toStart = PlanMove(1, row).cost;
    char aside[16];
    FrameBytes cells(aside);
    if (toStart < move.cost && WriteAgain(cells, wanted, 1, column, move.cost - toStart)) {
      MoveTo(out, 1, row);
      out.Bytes(std::string_view(aside, cells.size()));
      pen_.column = column;
      return;
    }
  }
  Go(out, move, column, row);
}

// ---- Colours: the change from the colour in effect, or a reset and what
// differs from the terminal's default, whichever is shorter.

int LineWriter::ForegroundCode(uint8_t attribute) const {
  const int f = Foreground(attribute);
  if (!pcColours_ && f == Foreground(start_)) return 39;
  return f < 8 ? 30 + kAnsi[f] : 90 + kAnsi[f - 8];
}

int LineWriter::BackgroundCode(uint8_t attribute) const {
  if (!pcColours_ && Background(attribute) == Background(start_)) return 49;
  return 40 + kAnsi[Background(attribute)];
}

std::size_t LineWriter::ColourCost(int from, uint8_t to) const {
  if (from == to) return 0;
  const int fg = ForegroundCode(to);
  const int bg = BackgroundCode(to);
  const bool blink = Blinking(to);
  // ESC [ m, or ESC [ 0 ; ... m
  const std::size_t reset = (fg == 39 && bg == 49 && !blink)
                                ? 3
                                : 4 + (fg != 39 ? 1 + kColourParameter : 0) + (bg != 49 ? 1 + kColourParameter : 0) +
                                      (blink ? 1 + BlinkParameter(true) : 0);
  if (from < 0) return reset;
  const auto old = static_cast<uint8_t>(from);
  std::size_t length = 0;
  int parameters = 0;
  if (ForegroundCode(old) != fg) length += kColourParameter, ++parameters;
  if (BackgroundCode(old) != bg) length += kColourParameter, ++parameters;
  if (Blinking(old) != blink) length += BlinkParameter(blink), ++parameters;
  if (parameters == 0) return 0;  // the same look by other bits
  return std::min(reset, 2 + length + static_cast<std::size_t>(parameters));
}

void LineWriter::SetColour(FrameBytes& out, uint8_t attribute) {
  if (pen_.attribute == attribute) return;
  const int fg = ForegroundCode(attribute);
  const int bg = BackgroundCode(attribute);
  const bool blink = Blinking(attribute);
  const std::size_t cost = ColourCost(pen_.attribute, attribute);
  const int old = pen_.attribute;
  pen_.attribute = attribute;
  if (cost == 0) return;  // nothing to send
  out.Csi();
  if (cost < ColourCost(-1, attribute)) {
    // What differs from the colour in effect.
    const auto before = static_cast<uint8_t>(old);
    bool first = true;
    const auto parameter = [&](int n) {
      if (!first) out.Byte(';');
      out.Number(n);
      first = false;
    };
    if (ForegroundCode(before) != fg) parameter(fg);
    if (BackgroundCode(before) != bg) parameter(bg);
    if (Blinking(before) != blink) parameter(blink ? 5 : 25);
  } else {
    // A reset, and what differs from the terminal's default.
    if (fg != 39 || bg != 49 || blink) out.Byte('0');
    if (fg != 39) out.Byte(';'), out.Number(fg);
    if (bg != 49) out.Byte(';'), out.Number(bg);
    if (blink) out.Bytes(";5");
  }
  out.Byte('m');
}

// Keeps the rest of the colour in effect, or resets to the start colour's
// foreground, whichever is shorter.
void LineWriter::SetBackground(FrameBytes& out, uint8_t attribute) {
  const int background = attribute & 0x70;
  if (pen_.attribute >= 0 && Background(static_cast<uint8_t>(pen_.attribute)) == Background(attribute)) return;
  const auto fromStart = static_cast<uint8_t>((start_ & 0x0F) | background);
  if (pen_.attribute < 0) return SetColour(out, fromStart);
  const auto keeping = static_cast<uint8_t>((pen_.attribute & 0x8F) | background);
  SetColour(out, ColourCost(pen_.attribute, keeping) <= ColourCost(pen_.attribute, fromStart) ? keeping : fromStart);
}

// ---- Erasing.

void LineWriter::FindErasable() {
  erasable_ = 0;
  for (uint8_t background = 0; background < 8; ++background) {
    // The start background is the terminal's own (SGR 49), which every
    // terminal erases with.
    const bool may = backColourErase_ || (!pcColours_ && background == Background(start_));
    erasable_ |= (may ? 1u : 0u) << background;
  }
}

bool LineWriter::MayEraseLine(uint8_t background) const {
  // EL erases to the terminal's last column, which may lie beyond column
  // 80, and new lines reach it too: only in the colour that the clear left
  // there, the terminal's own, which no PC colour is.
  return !pcColours_ && background == Background(start_) && MayErase(background);
}

void LineWriter::ClearScreen(FrameBytes& out) {
  // The clear takes the pen's background, and a terminal wider or taller
  // than 80 x 25 keeps it beyond the screen: the terminal's own colours.
  if (pcColours_) {
    if (pen_.attribute != kOwnColours) out.Bytes("\x1b[m");
    pen_.attribute = kOwnColours;
  } else {
    SetBackground(out, start_);
  }
  // Autowrap off, and no scrolling region left by an earlier program: line
  // feeds and line insertions and deletions reach the whole screen.
  if (!autowrapOff_) out.Bytes("\x1b[?7l\x1b[r");
  autowrapOff_ = true;
  out.Bytes("\x1b[H\x1b[2J");
  pen_.column = pen_.row = 1;
}

void LineWriter::OpenRegion(FrameBytes& out, int top, int bottom) {
  out.Csi();
  out.Number(top);
  out.Byte(';');
  out.Number(bottom);
  out.Byte('r');
  pen_.column = pen_.row = 1;  // the region takes the cursor home
}

void LineWriter::InsertLines(FrameBytes& out, int row, int count) {
  MoveToRow(out, row);
  SetBackground(out, start_);  // the new lines take the pen's background
  out.Counted(count, 'L');
  pen_.column = 0;  // most terminals go to the first column; not all
}

void LineWriter::CloseRegion(FrameBytes& out) {
  out.Bytes("\x1b[r");
  pen_.column = pen_.row = 1;
}

void LineWriter::PushDown(FrameBytes& out, int top, int bottom, int count) {
  OpenRegion(out, top, bottom);
  InsertLines(out, top, count);
  CloseRegion(out);
}

void LineWriter::BlankRows(FrameBytes& out, int top, int bottom) {
  OpenRegion(out, top, bottom);
  InsertLines(out, top, bottom - top);
  MoveToRow(out, bottom);
  out.Bytes("\x1b[2K");  // the whole row, whatever the column
  CloseRegion(out);
}

}  // namespace tovix::terminal
