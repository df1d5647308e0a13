// A small terminal emulator for checking what the renderer sends: it
// interprets exactly the sequences a frame may hold (cursor moves, CR, LF,
// BS, SGR colours and blink, EL, ECH, ED, IL, DL, REP where the terminal
// has it, the whole screen as the scrolling region, autowrap, cursor
// visibility and shape, glyphs in the terminal's set: UTF-8, Latin-1 or
// the PC's bytes, and the DEC line-drawing set by ESC ( 0, ESC ) 0, SO, SI)
// into cells with a foreground and a background, and notes everything else
// as a fault. Erasing takes the current background
// only on a terminal that does back-colour erase.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "console/terminal/character_set.h"

namespace tovix::terminal_model {

// A colour as the terminal holds it: an ANSI colour number 0-15, or its own
// default colour.
inline constexpr int kDefaultColour = -1;

struct TermCell {
  char32_t glyph = U' ';
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool blink = false;
  friend bool operator==(const TermCell&, const TermCell&) = default;
};

class TerminalModel {
 public:
  struct Options {
    int columns = kColumns;
    int rows = kRows;
    bool backColourErase = true;
    bool repeat = false;  // REP (CSI n b) repeats the glyph before
    // How bytes from 0x80 on read: UTF-8, Latin-1, the PC's; in ASCII none
    // may come.
    terminal::CharacterSet set = terminal::CharacterSet::kUtf8;
  };

  TerminalModel() : TerminalModel(Options{}) {}
  explicit TerminalModel(Options options);

  // Interprets bytes; a sequence cut between two calls goes on in the next.
  void Feed(std::string_view bytes);

  const TermCell& At(int column, int row) const { return cells_[Index(column, row)]; }
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorStyle() const { return cursorStyle_; }  // DECSCUSR, 0 the default
  bool autowrap() const { return autowrap_; }
  // ASCII is in use (G0 is ASCII and shifted in), as a shell expects it.
  bool inAscii() const { return !shifted_ && !lineDrawing_[0]; }
  int columns() const { return options_.columns; }
  int rows() const { return options_.rows; }
  // What the model does not know, or what a renderer must never do
  // (a wrap, a scroll); empty when all was well.
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  enum class State { Ground, Escape, Designate, Csi, String, StringEscape };

  int Index(int column, int row) const { return (row - 1) * options_.columns + (column - 1); }
  void Ground(unsigned char byte);
  void Escape(unsigned char byte);
  void CsiByte(unsigned char byte);
  void Control(unsigned char byte);
  void Glyph(char32_t glyph);
  void Printable(unsigned char byte);
  void EightBit(unsigned char byte);
  void CsiDispatch(char final);
  void Sgr();
  void Erase(int fromColumn, int fromRow, int toColumn, int toRow);
  void LineFeed();
  void Lines(int inserted);  // IL when positive, DL when negative
  bool SetRegion();  // the scrolling region (DECSTBM), the cursor home; false: ignored
  int Parameter(std::size_t i, int fallback) const;
  void Fault(std::string what);

  Options options_;
  std::vector<TermCell> cells_;
  int column_ = 1;
  int row_ = 1;
  bool wrapPending_ = false;
  TermCell pen_;
  char32_t lastGlyph_ = 0;  // for REP; 0: none yet
  bool autowrap_ = true;
  bool cursorVisible_ = true;
  int cursorStyle_ = 0;
  int regionTop_ = 1;
  int regionBottom_ = 0;  // 0: the last row, however many there are
  std::vector<std::string> faults_;

  State state_ = State::Ground;
  std::string sequence_;  // parameters and intermediates of the CSI so far
  int designating_ = 0;  // G0 or G1, after ESC ( or ESC )
  bool lineDrawing_[2] = {false, false};
  bool shifted_ = false;  // G1 in use (SO)
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
};

// How the renderer shows the PC's colours: the start colour as the
// terminal's own default colours, or every colour set explicitly.
struct ColourMode {
  uint8_t startAttribute = 0x07;
  bool pcColours = false;
  // And the characters the glyphs are sent in: what a glyph looks like is
  // what the terminal reads from its bytes.
  terminal::TerminalCharacters characters{};
};

// The character a terminal of these characters shows for a glyph's bytes.
char32_t Shows(uint8_t code, terminal::TerminalCharacters characters);

// The cell the terminal should show for a PC cell. Blanks (codes 0, 32, 255)
// show only their background.
TermCell Expected(const Cell& cell, ColourMode mode);
bool LooksSame(const TermCell& shown, const TermCell& expected);

// Every cell of the 80 x 25 screen where the terminal does not show what the
// screen model holds, and the cursor if it stands elsewhere or its
// visibility differs; empty when all is the same.
std::string Differences(const TerminalModel& terminal, const ScreenModel& screen, ColourMode mode);

}  // namespace tovix::terminal_model
