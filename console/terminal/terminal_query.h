// The questions the terminal platform asks the terminal when it starts, and
// what the answers mean.
//
// Asked: the progressive keyboard protocol's flags (`CSI ? u`), the
// background colour (OSC 11), the state of DEC private modes (DECRQM,
// `CSI ? n $ p`) and, last, the primary device attributes (`CSI c`), which
// every terminal answers: its answer ends the wait. Before that last
// question a no-break space is written at the start of the cursor's row and
// repeated once (REP), and the cursor's position asked for (`CSI 6 n`): a
// terminal that repeats it reports column 3. A blank leaves nothing to see
// (the screen is cleared before anything is drawn); one that is not ASCII,
// because some terminals (tmux) repeat only ASCII. The key decoder tells
// the answers from the keys typed meanwhile and hands them on whole
// (KeyDecoder::TakeReply); TerminalAnswers::Take reads each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovix::terminal {

inline constexpr char kAskKeyboardFlags[] = "\x1b[?u";
inline constexpr char kAskBackground[] = "\x1b]11;?\x07";
inline constexpr char kAskAttributes[] = "\x1b[c";
inline constexpr char kRepeatOnce[] = "\r\xc2\xa0\x1b[b";
inline constexpr char kAskPosition[] = "\x1b[6n";
// The question for a DEC private mode's state.
std::string AskMode(unsigned mode);

// A colour as the terminal reports it, each part scaled to 0..1.
struct ReportedColour {
  double red = 0, green = 0, blue = 0;
};

// Light: black text on it contrasts more than white text does (its relative
// luminance is above the point where the two contrasts are equal).
bool IsLight(const ReportedColour& colour);

// `rgb:R/G/B` with one to four hex digits a part, as terminals answer OSC 11.
std::optional<ReportedColour> ParseReportedColour(std::string_view text);

// The background that COLORFGBG names (`fg;bg` or `fg;pixmap;bg`, colour
// indices 0-15, as rxvt-unicode and Konsole set it for their programs), in
// the colours of a VGA's palette; nullopt when it names none.
std::optional<ReportedColour> ColourFgBgBackground(std::string_view text);

struct TerminalAnswers {
  bool attributes = false;               // the last answer has come
  std::optional<unsigned> keyboardFlags;  // the keyboard protocol is spoken
  std::optional<ReportedColour> background;
  std::optional<unsigned> positionColumn;  // the column of the position reported
  // DEC private modes as reported: (mode, state), state 1 set, 2 reset,
  // 3 and 4 permanently so, 0 not known.
  std::vector<std::pair<unsigned, unsigned>> modes;
  // The state reported for `mode`; 0 when none was.
  unsigned ModeState(unsigned mode) const;

  // The terminal repeats a glyph: the blank repeated took the cursor to
  // column 3.
  bool Repeats() const { return positionColumn == 3u; }

  // One whole reply as the key decoder keeps it: a `CSI ?` sequence or a
  // position report from its ESC to its final byte, or an OSC string from
  // its ESC without its BEL or ST. What answers none of the questions is
  // passed over.
  void Take(std::string_view reply);
};

}  // namespace tovix::terminal
