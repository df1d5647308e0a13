// The questions the terminal platform asks the terminal when it starts, and
// what the answers mean.
//
// Asked: the progressive keyboard protocol's flags (`CSI ? u`), the
// background colour (OSC 11), the state of DEC private modes (DECRQM,
// `CSI ? n $ p`), the probe below, the state of modifyOtherKeys
// (`CSI ? 4 m`) and, last, the primary device attributes (`CSI c`), which
// every terminal answers: its answer ends the wait (answers that come later
// are taken all the same, for a while).
//
// The probe: a no-break space is written in UTF-8 at the start of row 2 and
// repeated once (REP), the cursor's position asked for (`CSI 6 n`), one more
// such space written and the position asked again. The second glyph's width
// tells a terminal that reads UTF-8 (one column) from one that reads bytes
// (two, or none); the first report then tells whether the repeat moved the
// cursor. (The repeat must follow its glyph at once: xterm repeats nothing
// after a question.) A blank leaves nothing to see (the screen is cleared
// before anything is drawn); one that is not ASCII, because some terminals
// (tmux) repeat only ASCII. Row 2, because a report of row 1 has the bytes
// of a modified F3 key (`CSI 1 ; 3 R` is Alt-F3): one of another row is
// always an answer.
//
// The key decoder tells the answers from the keys typed meanwhile and hands
// them on whole (KeyDecoder::TakeReply); TerminalAnswers::Take reads each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/terminal/character_set.h"

namespace tovix::terminal {

inline constexpr char kAskKeyboardFlags[] = "\x1b[?u";
inline constexpr char kAskBackground[] = "\x1b]11;?\x07";
inline constexpr char kAskAttributes[] = "\x1b[c";
// xterm's modifyOtherKeys: its state asked (XTQMODKEYS, answered
// `CSI > 4 ; v m`), and the state that sends every modified key as
// `CSI 27 ; m ; c ~`. Asked after the probe: a terminal that does not know
// the question may take it for an underline, which the first frame's
// colours end.
inline constexpr char kAskOtherKeys[] = "\x1b[?4m";
inline constexpr char kOtherKeysOn[] = "\x1b[>4;2m";
inline constexpr unsigned kProbeRow = 2;
inline constexpr char kProbeStart[] = "\x1b[2;1H";
inline constexpr char kProbeGlyph[] = "\xc2\xa0";
inline constexpr char kRepeatOnce[] = "\x1b[b";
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
  std::optional<unsigned> otherKeys;      // modifyOtherKeys is offered, at this state
  std::optional<ReportedColour> background;
  // The columns of the probe row's position reports: the first after the
  // glyph and its repeat (or at the row's start, where no glyph is
  // repeated), the second after one more glyph.
  std::optional<unsigned> repeatColumn, glyphColumn;
  // DEC private modes as reported: (mode, state), state 1 set, 2 reset,
  // 3 and 4 permanently so, 0 not known.
  std::vector<std::pair<unsigned, unsigned>> modes;
  // The state reported for `mode`; 0 when none was.
  unsigned ModeState(unsigned mode) const;

  // The terminal reads UTF-8: the second glyph took one column. nullopt:
  // not reported.
  std::optional<bool> Utf8() const;
  // The terminal repeats a glyph: the glyph and its repeat took one column
  // more than a glyph alone.
  bool Repeats() const;

  // One whole reply as the key decoder keeps it: a `CSI ?` sequence or a
  // position report from its ESC to its final byte, or an OSC string from
  // its ESC without its BEL or ST. What answers none of the questions is
  // passed over.
  void Take(std::string_view reply);
};

// The characters the locale names (LC_ALL, else LC_CTYPE, else LANG: the
// first one set and not empty), by its codeset. kUnnamed: no codeset named
// (no locale, C, POSIX, or a name without one, whose codeset only the
// system's locale files know).
enum class LocaleCharacters : uint8_t { kUnnamed, kUtf8, kLatin1, kOther };
LocaleCharacters CharactersOfLocale(const char* lcAll, const char* lcCtype, const char* lang);

// The characters to write in, from what the terminal answered: UTF-8 where
// it reads UTF-8; where it does not, ISO 8859-1 if the locale names it, else
// ASCII; where it did not say, what the locale names, UTF-8 when it names
// none. The DEC line drawing set where the terminal is one of the VT100's
// family (it answered the device attributes) or is the Linux console.
TerminalCharacters ChooseCharacters(const TerminalAnswers& answers, LocaleCharacters locale, bool linuxConsole);

// The user's word for the characters (console/command_line.h), or nullopt
// where none is given or it names none.
std::optional<TerminalCharacters> CharactersNamed(const char* word);

}  // namespace tovix::terminal
