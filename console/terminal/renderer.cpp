#include "console/terminal/renderer.h"

#include <string_view>

#include "console/cp437.h"

namespace tovix::terminal {

namespace {

// PC colour number to ANSI colour number (PC: blue is 1, red 4; ANSI the
// other way round).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool LooksBlank(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// Hiding the cursor while a larger frame is drawn keeps it from flickering
// across the screen; a small change is not worth the bytes.
constexpr std::size_t kHideWhileDrawing = 64;

}  // namespace

bool LooksAlike(const Cell& a, const Cell& b) {
  return a == b || (LooksBlank(a.ch) && LooksBlank(b.ch) && Background(a.attr) == Background(b.attr));
}

Renderer::Renderer(uint8_t startAttribute, CursorState startCursor)
    : start_(startAttribute & 0x7F), startCursor_(startCursor) {}

void Renderer::Invalidate() {
  known_ = false;
  column_ = row_ = 0;
  pen_ = -1;
  visible_ = -1;
  if (shapeSent_) style_ = -1;
}

bool Renderer::Same(const Cell& shown, const Cell& wanted) const {
  return LooksAlike(shown, wanted);
}

int Renderer::CursorStyle(const CursorState& cursor) const {
  const int first = cursor.firstLine & 0x1F;
  const int last = cursor.lastLine & 0x1F;
  if (first == (startCursor_.firstLine & 0x1F) && last == (startCursor_.lastLine & 0x1F)) return 0;
  const int height = (first > 7 || last > 7) ? 14 : 8;
  if (last >= first && (last - first + 1) * 2 < height && first * 2 >= height) return 3;  // blinking underline
  return 1;                                                                              // blinking block
}

std::string Renderer::MoveBytes(int column, int row) const {
  std::string best = "\x1b[";
  if (row != 1 || column != 1) {
    AppendNumber(best, row);
    if (column != 1) {
      best += ';';
      AppendNumber(best, column);
    }
  }
  best += 'H';
  auto consider = [&](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  auto relative = [](int n, char final) {
    std::string s = "\x1b[";
    if (n != 1) AppendNumber(s, n);
    return s + final;
  };
  if (row_ == row) {
    if (column_ == column) return "";
    if (column == 1) consider("\r");
    std::string cha = "\x1b[";
    AppendNumber(cha, column);
    consider(cha + 'G');
    if (column_ != 0) {
      if (column > column_) consider(relative(column - column_, 'C'));
      if (column == column_ - 1) consider("\b");
      if (column < column_) consider(relative(column_ - column, 'D'));
    }
  } else if (row_ != 0) {
    if (column_ == column && column_ != 0) {
      // LF goes straight down: output processing is off.
      if (row == row_ + 1) consider("\n");
      if (row > row_) consider(relative(row - row_, 'B'));
      if (row < row_) consider(relative(row_ - row, 'A'));
    }
    if (row == row_ + 1 && column == 1) consider("\r\n");
  }
  return best;
}

void Renderer::DrawPcColours(bool on) {
  if (on == pcColours_) return;
  pcColours_ = on;
  Invalidate();
}

void Renderer::MoveTo(std::string& out, int column, int row) {
  out += MoveBytes(column, row);
  column_ = column;
  row_ = row;
}

void Renderer::SetPen(std::string& out, uint8_t attribute) {
  if (pen_ == attribute) return;
  auto fg = [&](uint8_t a) {
    const int f = Foreground(a);
    return !pcColours_ && f == Foreground(start_) ? 39 : f < 8 ? 30 + kAnsi[f] : 90 + kAnsi[f - 8];
  };
  auto bg = [&](uint8_t a) {
    return !pcColours_ && Background(a) == Background(start_) ? 49 : 40 + kAnsi[Background(a)];
  };
  auto join = [](const std::string& parts) { return "\x1b[" + parts + "m"; };
  auto add = [](std::string& parts, int n) {
    if (!parts.empty()) parts += ';';
    AppendNumber(parts, n);
  };
  // From scratch: reset, then what differs from the default.
  std::string reset = "0";
  if (fg(attribute) != 39) add(reset, fg(attribute));
  if (bg(attribute) != 49) add(reset, bg(attribute));
  if (Blinking(attribute)) add(reset, 5);
  std::string best = join(reset == "0" ? "" : reset);
  if (pen_ >= 0) {
    const auto old = static_cast<uint8_t>(pen_);
    std::string change;
    if (fg(old) != fg(attribute)) add(change, fg(attribute));
    if (bg(old) != bg(attribute)) add(change, bg(attribute));
    if (Blinking(old) != Blinking(attribute)) add(change, Blinking(attribute) ? 5 : 25);
    if (!change.empty() && join(change).size() < best.size()) best = join(change);
    if (change.empty()) best.clear();  // the same look by other bits
  }
  out += best;
  pen_ = attribute;
}

void Renderer::Put(std::string& out, int column, int row, const Cell& cell) {
  SetPen(out, cell.attr);
  out += Cp437Utf8(cell.ch);
  shown_.At(column, row) = cell;
  // With autowrap off the cursor stops at the terminal's last column, which
  // may or may not be column 80.
  column_ = column == kColumns ? 0 : column + 1;
}

std::string Renderer::Frame(const ScreenModel& screen) {
  std::string prefix;
  if (!known_) {
    prefix = "\x1b[m";
    pen_ = -1;
    if (pcColours_) SetPen(prefix, start_);  // the clear takes the pen's background
    prefix += "\x1b[?7l\x1b[H\x1b[2J";
    pen_ = start_;
    column_ = row_ = 1;
    shown_.cells.fill(Cell{' ', start_});
    known_ = true;
  }

  std::string body;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& wanted = screen.At(column, row);
      if (Same(shown_.At(column, row), wanted)) continue;
      if (row_ == row && column_ != 0 && column_ < column) {
        // Writing the unchanged cells between may beat a cursor move.
        std::size_t gap = 0;
        bool samePen = true;
        for (int c = column_; c < column && samePen; ++c) {
          samePen = shown_.At(c, row).attr == pen_;
          gap += Cp437Utf8(shown_.At(c, row).ch).size();
        }
        if (samePen && gap <= MoveBytes(column, row).size()) {
          for (int c = column_; c < column; ++c) body += Cp437Utf8(shown_.At(c, row).ch);
          column_ = column;
        }
      }
      MoveTo(body, column, row);
      Put(body, column, row, wanted);
    }
  }

  const CursorState& cursor = screen.cursor;
  std::string out;
  const bool visible = cursor.Visible();
  const std::size_t drawing = prefix.size() + body.size();
  if ((!visible && visible_ != 0) || (visible && visible_ == 1 && drawing > kHideWhileDrawing)) {
    out += "\x1b[?25l";
    visible_ = 0;
  }
  out += prefix;
  out += body;
  MoveTo(out, cursor.column, cursor.row);
  if (visible) {
    const int style = CursorStyle(cursor);
    if (style != style_) {
      out += "\x1b[";
      AppendNumber(out, style);
      out += " q";
      style_ = style;
      if (style != 0) shapeSent_ = true;
    }
    if (visible_ != 1) {
      out += "\x1b[?25h";
      visible_ = 1;
    }
  }
  shown_.cursor = cursor;
  return out;
}

}  // namespace tovix::terminal
