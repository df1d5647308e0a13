// The questions the terminal platform asks the terminal when it starts, and
// the reader of the answers, which tells them from the keys typed meanwhile.
//
// Asked: the progressive keyboard protocol's flags (`CSI ? u`), the
// background colour (OSC 11), the state of DEC private modes (DECRQM,
// `CSI ? n $ p`) and, last, the primary device attributes (`CSI c`), which
// every terminal answers: its answer ends the wait. An
// answer is a `CSI ?` sequence or an OSC string, forms that no key sends;
// every other byte is a key's and is handed on in order.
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
  // DEC private modes as reported: (mode, state), state 1 set, 2 reset,
  // 3 and 4 permanently so, 0 not known.
  std::vector<std::pair<unsigned, unsigned>> modes;
  // The state reported for `mode`; 0 when none was.
  unsigned ModeState(unsigned mode) const;
};

class AnswerReader {
 public:
  // Bytes as read; returns those that belong to no answer, in order. Part of
  // what might be an answer is held until the rest decides.
  std::string Feed(std::string_view bytes);
  // The start of a key held back because it might begin an answer (Escape,
  // `ESC [`): given up, it goes to the keys. An answer under way stays.
  std::string Prefix();
  // The wait is over: what is still held back goes to the keys (an answer
  // cut short is dropped).
  std::string Rest();
  const TerminalAnswers& answers() const { return answers_; }

 private:
  enum class State { Text, Escape, Csi, PrivateCsi, Osc, OscEscape };
  void EndPrivateCsi(char final);
  void TakeModeReport();
  void EndOsc();

  State state_ = State::Text;
  std::string held_;  // the answer (or the start of a key) read so far
  TerminalAnswers answers_;
};

}  // namespace tovix::terminal
