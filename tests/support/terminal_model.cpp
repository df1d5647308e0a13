/*
 * Plays the bytes of a frame through a state machine into a grid of cells, then compares that grid
 * with the PC screen it should show. Feed hands each byte to the handler of the current state.
 * Plain bytes become glyphs drawn with the current pen, while a control sequence is gathered in
 * sequence_ until its final byte dispatches it. What the model does not know, and wraps and
 * scrolls, are noted as faults, and interpretation goes on. Differences turns each PC cell into
 * the cell expected of the terminal, with the glyph found through Shows, and reports where the two
 * part.
 */
#include "support/terminal_model.h"

#include <algorithm>
#include <cstdio>

#include "console/cp437.h"
#include "console/terminal/glyph_sets.h"

namespace tovix::terminal_model {

namespace {

// The ANSI colour number of each PC colour number (PC blue is 1, ANSI blue 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// PC code 255 may arrive as a no-break space or as a plain space, depending on the terminal's set,
// so both count as blank.
bool BlankGlyph(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; }

// The DEC special graphics set from 0x5F to 0x7E, as a VT100 draws it.
constexpr char32_t kLineDrawing[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,  // _ ` a b c d e f
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,  // g h i j k l m n
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,  // o p q r s t u v
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,  // w x y z { | } ~
};

}  // namespace

TerminalModel::TerminalModel(Options options)
    : options_(options), cells_(static_cast<std::size_t>(options.columns * options.rows)) {}

void TerminalModel::Fault(std::string what) { faults_.push_back(std::move(what)); }

// Scans sequence_ afresh on each call. For "5;;7" with a fallback of 1, parameters 0, 1 and 2 are
// 5, 1 and 7, and parameter 3 is 1 again. A written 0 comes back as 0, not as the fallback, so
// callers that need at least 1 must raise it themselves.
int TerminalModel::Parameter(std::size_t i, int fallback) const {
  // Parameters are the digits between semicolons; an empty one is the default.
  std::size_t start = 0;
  for (std::size_t n = 0; n < i; ++n) {
    start = sequence_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  int value = 0;
  bool any = false;
  // Stops at the first byte that is no digit, so the space in "2 q" ends the number at 2.
  for (std::size_t k = start; k < sequence_.size() && sequence_[k] >= '0' && sequence_[k] <= '9'; ++k) {
    value = value * 10 + (sequence_[k] - '0');
    any = true;
  }
  return any ? value : fallback;
}

void TerminalModel::Feed(std::string_view bytes) {
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    switch (state_) {
      case State::Ground: Ground(byte); break;
      case State::Escape: Escape(byte); break;
      case State::Designate:
        state_ = State::Ground;
        // A designator is a single byte, and the state is back at Ground whatever it is. One that
        // is not known leaves the set's former designation in place.
        if (byte == '0' || byte == 'B') {
          lineDrawing_[designating_] = byte == '0';
        } else {
          Fault(std::string("ESC ") + (designating_ == 0 ? "( " : ") ") + static_cast<char>(byte));
        }
        break;
      case State::Csi: CsiByte(byte); break;
      case State::String:
        if (byte == 0x07) state_ = State::Ground;
        if (byte == 0x1B) state_ = State::StringEscape;
        break;
      case State::StringEscape:
        // ESC ends the string only together with a backslash; before another byte it counts as
        // part of the string.
        state_ = byte == '\\' ? State::Ground : State::String;
        break;
    }
  }
}

// UTF-8 is gathered across calls in utf8_ and utf8Left_. For E2 95 94 the lead byte leaves 2 with
// two bytes to come, 95 makes it 0x95, and 94 makes it 0x2554, which is then drawn.
void TerminalModel::Ground(unsigned char byte) {
  if (utf8Left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8_ = (utf8_ << 6) | (byte & 0x3F);
      if (--utf8Left_ == 0) Glyph(utf8_);
      return;
    }
    // The byte that broke the glyph off is not dropped: it goes on to the tests below, so an ESC
    // here still starts its sequence.
    Fault("broken UTF-8");
    utf8Left_ = 0;
  }
  if (byte == 0x1B) {
    state_ = State::Escape;
  } else if (byte < 0x20 || byte == 0x7F) {
    Control(byte);
  } else if (byte < 0x80) {
    // ASCII goes by the designated set, while bytes from 0x80 on are not touched by the shift.
    Printable(byte);
  } else if (options_.set != terminal::CharacterSet::kUtf8) {
    // Must come before the lead byte tests: a Latin-1 0xE9 would otherwise pass for the start of a
    // three-byte glyph.
    EightBit(byte);
  } else if ((byte & 0xE0) == 0xC0) {
    utf8_ = byte & 0x1F;
    utf8Left_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    utf8_ = byte & 0x0F;
    utf8Left_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    utf8_ = byte & 0x07;
    utf8Left_ = 3;
  } else {
    Fault("broken UTF-8");
  }
}

void TerminalModel::Escape(unsigned char byte) {
  if (byte == '[') {
    state_ = State::Csi;
    // Cleared at the start of a sequence and not at its end, because CsiDispatch and the methods
    // it calls still read it.
    sequence_.clear();
  } else if (byte == '(' || byte == ')') {
    state_ = State::Designate;
    designating_ = byte == '(' ? 0 : 1;
  } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^') {
    state_ = State::String;  // a string the model passes over
  } else {
    Fault(std::string("ESC ") + static_cast<char>(byte));
    state_ = State::Ground;
  }
}

void TerminalModel::CsiByte(unsigned char byte) {
  if (byte == 0x18 || byte == 0x1A) {
    state_ = State::Ground;  // cancelled
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::Ground;
    CsiDispatch(static_cast<char>(byte));
  } else if (byte >= 0x20 && byte <= 0x3F) {
    // Parameters and intermediates are kept together in one string; CsiDispatch tells them apart
    // by looking for a leading '?' and for a space.
    sequence_ += static_cast<char>(byte);
  } else {
    Fault("control byte inside a control sequence");
    state_ = State::Ground;
  }
}

void TerminalModel::Control(unsigned char byte) {
  switch (byte) {
    case '\r':
      column_ = 1;
      wrapPending_ = false;
      break;
    case '\n': LineFeed(); break;
    case '\b':
      // A pending wrap leaves column_ on the last column, so on 80 columns a backspace after the
      // 80th glyph goes to column 79.
      if (column_ > 1) --column_;
      wrapPending_ = false;
      break;
    case 0x07:  // the bell
    case 0x18:  // CAN outside a sequence does nothing
      break;
    case 0x0E: shifted_ = true; break;   // SO: G1
    case 0x0F: shifted_ = false; break;  // SI: G0
    default: {
      char name[16];
      std::snprintf(name, sizeof name, "control %02X", byte);
      Fault(name);
    }
  }
}

// Moves down without touching the column. While no region is set regionBottom_ is 0, which no row
// equals, so the cursor moves freely until the last row.
void TerminalModel::LineFeed() {
  wrapPending_ = false;
  if (row_ < options_.rows && row_ != regionBottom_) {
    ++row_;
    return;
  }
  // With a region set, neither the cursor nor the cells move; the fault alone tells of the line
  // feed.
  if (regionBottom_ != 0 || regionTop_ != 1) return Fault("line feed in a scrolling region");
  Fault("scrolled");
  // Rows 2 to the last move up by one, and the last is then blanked. A forward copy is right here
  // because the target starts before the source.
  std::copy(cells_.begin() + options_.columns, cells_.end(), cells_.begin());
  Erase(1, options_.rows, options_.columns, options_.rows);
}

void TerminalModel::Printable(unsigned char byte) {
  // The shift selects G1 or G0, and the table applies where that one holds line drawing. The
  // letter l (0x6C) takes entry 13, U+250C, a box corner.
  if (lineDrawing_[shifted_ ? 1 : 0] && byte >= 0x5F && byte <= 0x7E) return Glyph(kLineDrawing[byte - 0x5F]);
  Glyph(byte);
}

void TerminalModel::EightBit(unsigned char byte) {
  switch (options_.set) {
    case terminal::CharacterSet::kLatin1:
      if (byte < 0xA0) return Fault("C1 control byte");  // an 8-bit terminal's controls
      return Glyph(byte);
    case terminal::CharacterSet::kCp437: return Glyph(Cp437ToUnicode(byte));
    case terminal::CharacterSet::kAscii:
    case terminal::CharacterSet::kUtf8: break;
  }
  // Reached in the ASCII set: Ground decodes UTF-8 itself and does not come here with it.
  Fault("byte beyond ASCII");
}

// A glyph in the last column leaves the cursor there and marks a wrap, which takes place when
// another glyph follows. A full row ended by CR LF is therefore no fault. With autowrap off,
// further glyphs overwrite the last column.
void TerminalModel::Glyph(char32_t glyph) {
  if (wrapPending_) {
    Fault("relied on autowrap");
    column_ = 1;
    LineFeed();
  }
  TermCell& cell = cells_[Index(column_, row_)];
  cell = pen_;
  cell.glyph = glyph;
  // Stored after translation, so a later REP draws the same line even if the shift has changed
  // since.
  lastGlyph_ = glyph;
  if (column_ < options_.columns) {
    ++column_;
  } else if (autowrap_) {
    wrapPending_ = true;
  }
}

// Blanks a run in reading order, both ends included, not a rectangle: from column 5 of row 3 to
// the end of row 25 clears the rest of row 3 and the whole of the rows below. The foreground and
// blink go back to their defaults whatever the pen holds.
void TerminalModel::Erase(int fromColumn, int fromRow, int toColumn, int toRow) {
  TermCell blank;
  if (options_.backColourErase) blank.bg = pen_.bg;
  for (int i = Index(fromColumn, fromRow); i <= Index(toColumn, toRow); ++i) cells_[i] = blank;
}

void TerminalModel::Lines(int inserted) {
  // IL pushes the rows from the cursor's down, DL pulls those below up,
  // within the scrolling region and only from a row inside it; rows pushed
  // past its bottom are lost, new ones are blank. The cursor goes to the
  // first column.
  const int bottom = regionBottom_ == 0 ? options_.rows : regionBottom_;
  if (row_ < regionTop_ || row_ > bottom) return;
  // A line deleted may stay in the scrollback (alacritty keeps it from any
  // row, xterm from the top of the screen).
  if (inserted < 0) Fault("lines deleted");
  const int columns = options_.columns;
  // No more rows can move than there are from the cursor to the bottom: deleting 5 on row 24 of 25
  // deletes 2.
  const int count = std::min(inserted > 0 ? inserted : -inserted, bottom - row_ + 1);
  // Lines inserted over every row down to the region's bottom leave the
  // last one shown in qterminal 1.2; zutty 0.14 copies from the row above
  // the screen and ends where the cursor is on the top row.
  if (inserted > 0 && count == bottom - row_ + 1) Fault("lines inserted down to the bottom of the region");
  // For the row after the last this gives the end of cells_, which the copies below use as their
  // upper bound.
  const auto rowStart = [&](int row) { return cells_.begin() + Index(1, row); };
  if (inserted > 0) {
    // Source and target overlap, so the copy must run from the end. Inserting 2 on row 10 with the
    // bottom at 25 moves rows 10-23 to 12-25 and blanks 10 and 11.
    std::copy_backward(rowStart(row_), rowStart(bottom + 1 - count), rowStart(bottom + 1));
    Erase(1, row_, columns, row_ + count - 1);
  } else {
    // The other way round: deleting 2 on row 10 moves rows 12-25 to 10-23 and blanks 24 and 25.
    std::copy(rowStart(row_ + count), rowStart(bottom + 1), rowStart(row_));
    Erase(1, bottom - count + 1, columns, bottom);
  }
  column_ = 1;
}

bool TerminalModel::SetRegion() {
  const int top = Parameter(0, 1);
  const int bottom = Parameter(1, options_.rows);
  if (top < 1 || bottom > options_.rows || top >= bottom) return false;  // terminals ignore it
  regionTop_ = top;
  // Only a bare CSI r gives the whole screen back. A region of 1;25 given in numbers is kept as a
  // region, and a line feed at its bottom is a fault.
  regionBottom_ = sequence_.empty() ? 0 : bottom;
  row_ = column_ = 1;
  return true;
}

void TerminalModel::CsiDispatch(char final) {
  const bool isPrivate = !sequence_.empty() && sequence_[0] == '?';
  // Parameter expects digits at the start, so the marker has to go first; the fault text puts it
  // back.
  if (isPrivate) sequence_.erase(0, 1);
  const bool hasSpace = sequence_.find(' ') != std::string::npos;
  const int first = Parameter(0, 0);
  // Moves and line edits take a missing parameter and a 0 alike as 1, whereas EL and ED need the
  // 0, which first keeps.
  const int count = std::max(1, first);
  auto unknown = [&] { Fault("CSI " + std::string(isPrivate ? "?" : "") + sequence_ + final); };
  if (isPrivate) {
    if (final != 'h' && final != 'l') return unknown();
    const bool on = final == 'h';
    if (first == 7) {
      autowrap_ = on;
    } else if (first == 25) {
      cursorVisible_ = on;
    } else {
      unknown();
    }
    return;
  }
  if (hasSpace) {
    if (final != 'q') return unknown();
    cursorStyle_ = first;
    return;
  }
  const int columns = options_.columns;
  const int rows = options_.rows;
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Parameter(0, 1), 1, rows);
      column_ = std::clamp(Parameter(1, 1), 1, columns);
      break;
    case 'A': row_ = std::max(1, row_ - count); break;
    case 'B': row_ = std::min(rows, row_ + count); break;
    case 'C': column_ = std::min(columns, column_ + count); break;
    case 'D': column_ = std::max(1, column_ - count); break;
    case 'G':
    case '`': column_ = std::clamp(count, 1, columns); break;
    case 'd': row_ = std::clamp(count, 1, rows); break;
    case 'K':
      // The cursor's own cell is erased in both directions, and the cursor stays where it is.
      if (first == 0) Erase(column_, row_, columns, row_);
      if (first == 1) Erase(1, row_, column_, row_);
      if (first == 2) Erase(1, row_, columns, row_);
      if (first > 2) unknown();
      break;
    // Stops at the right edge: 5 cells from column 78 of 80 blank just 78 to 80.
    case 'X': Erase(column_, row_, std::min(columns, column_ + count - 1), row_); break;
    case 'J':
      if (first == 0) Erase(column_, row_, columns, rows);
      if (first == 1) Erase(1, 1, column_, row_);
      if (first == 2) Erase(1, 1, columns, rows);
      if (first > 2) unknown();
      break;
    case 'L':
    case 'M': Lines(final == 'L' ? count : -count); break;
    case 'b':
      if (!options_.repeat || lastGlyph_ == 0) return unknown();
      // Goes through Glyph, so a repeat that runs past the last column is noted as a wrap like any
      // other text.
      for (int i = 0; i < count; ++i) Glyph(lastGlyph_);
      return;  // a wrap may be pending, as after the glyph itself
    case 'r':
      if (!SetRegion()) return unknown();
      break;
    case 'm': Sgr(); return;  // leaves a wrap pending
    default: unknown(); return;
  }
  // What leaves the switch by a break cancels a pending wrap, erasing included. Private modes and
  // the cursor style have returned earlier and keep it.
  wrapPending_ = false;
}

void TerminalModel::Sgr() {
  // One more than the semicolons, so an empty CSI m still has one parameter, which reads as 0 and
  // resets the pen.
  std::size_t parameters = 1 + static_cast<std::size_t>(std::count(sequence_.begin(), sequence_.end(), ';'));
  for (std::size_t i = 0; i < parameters; ++i) {
    const int p = Parameter(i, 0);
    if (p == 0) {
      pen_ = TermCell{};
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = p - 30;
    } else if (p == 39) {
      pen_.fg = kDefaultColour;
    } else if (p >= 40 && p <= 47) {
      pen_.bg = p - 40;
    } else if (p == 49) {
      pen_.bg = kDefaultColour;
    } else if (p >= 90 && p <= 97) {
      // 94 becomes colour 12. Bright backgrounds (100-107) and bold have no branch here and end as
      // faults.
      pen_.fg = p - 90 + 8;
    } else {
      Fault("SGR " + std::to_string(p));
    }
  }
}

TermCell Expected(const Cell& cell, ColourMode mode) {
  const uint8_t fg = Foreground(cell.attr);
  const uint8_t bg = Background(cell.attr);
  TermCell expected;
  expected.glyph = Shows(cell.ch, mode.characters);
  // Foreground and background are judged apart: a cell that shares just one of them with the start
  // attribute has that one as the default and the other as a number.
  const bool ownFg = !mode.pcColours && fg == Foreground(mode.startAttribute);
  const bool ownBg = !mode.pcColours && bg == Background(mode.startAttribute);
  // The bright half is mapped like the dark one and moved up by 8: PC colour 9 gives 8 + 4 = 12.
  expected.fg = ownFg ? kDefaultColour : fg < 8 ? kAnsiOfPc[fg] : 8 + kAnsiOfPc[fg - 8];
  expected.bg = ownBg ? kDefaultColour : kAnsiOfPc[bg];
  expected.blink = Blinking(cell.attr);
  return expected;
}

char32_t Shows(uint8_t code, terminal::TerminalCharacters characters) {
  // Taken straight from the code page, not from the glyph table, so a wrong UTF-8 entry in the
  // table shows up as a difference.
  if (characters.set == terminal::CharacterSet::kUtf8) return Cp437ToUnicode(code);
  // Lets a terminal of a single cell read the glyph's bytes. Filling that cell leaves a wrap
  // pending, which is no fault until another glyph comes.
  TerminalModel terminal({.columns = 1, .rows = 1, .set = characters.set});
  const terminal::GlyphBytes glyph = terminal::GlyphsFor(characters)[code];
  // Has to come before the glyph: without it the letter between SO and SI would be shown as a
  // letter and not as a line.
  terminal.Feed(terminal::kDesignateLineDrawing);
  terminal.Feed(glyph.View());
  return terminal.faults().empty() ? terminal.At(1, 1).glyph : U'\uFFFD';
}

bool LooksSame(const TermCell& shown, const TermCell& expected) {
  // A blank shows no foreground and nothing that could blink, so those may differ.
  if (BlankGlyph(expected.glyph)) return BlankGlyph(shown.glyph) && shown.bg == expected.bg;
  return shown == expected;
}

// Walks kRows by kColumns whatever the terminal's size, and At checks no bounds, so the terminal
// must be at least that large.
std::string Differences(const TerminalModel& terminal, const ScreenModel& screen, ColourMode mode) {
  std::string report;
  auto colour = [](int c) { return c == kDefaultColour ? std::string("default") : std::to_string(c); };
  auto describe = [&](const TermCell& c) {
    char glyph[16];
    std::snprintf(glyph, sizeof glyph, "U+%04X", static_cast<unsigned>(c.glyph));
    return std::string(glyph) + " fg " + colour(c.fg) + " bg " + colour(c.bg) + (c.blink ? " blinking" : "");
  };
  int shownDifferences = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TermCell expected = Expected(screen.At(column, row), mode);
      const TermCell& shown = terminal.At(column, row);
      if (LooksSame(shown, expected)) continue;
      // Counting goes on past the tenth: 13 differing cells give ten lines and "3 more cells
      // differ".
      if (++shownDifferences > 10) continue;  // the first few tell enough
      report += "cell " + std::to_string(column) + "," + std::to_string(row) + ": shows " + describe(shown) +
                ", should be " + describe(expected) + "\n";
    }
  }
  if (shownDifferences > 10) report += std::to_string(shownDifferences - 10) + " more cells differ\n";
  const CursorState& cursor = screen.cursor;
  // Compared even while the cursor is hidden, so the renderer has to leave it in its place then
  // too.
  if (terminal.cursorColumn() != cursor.column || terminal.cursorRow() != cursor.row) {
    report += "cursor at " + std::to_string(terminal.cursorColumn()) + "," + std::to_string(terminal.cursorRow()) +
              ", should be at " + std::to_string(cursor.column) + "," + std::to_string(cursor.row) + "\n";
  }
  if (terminal.cursorVisible() != cursor.Visible()) {
    report += std::string("cursor ") + (terminal.cursorVisible() ? "shown" : "hidden") + ", should be " +
              (cursor.Visible() ? "shown" : "hidden") + "\n";
  }
  return report;
}

}  // namespace tovix::terminal_model
