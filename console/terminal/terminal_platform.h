// The platform on a terminal: the PC screen, keyboard and BIOS answers of a
// colour VGA, provided over a POSIX terminal device.
//
// While it holds the terminal, the line discipline is raw (no echo, no line
// editing, no flow control; signals from the keyboard only while Ctrl-Break
// checking is on, then also from the signal keys that come as sequences:
// ActAsSignalKey), autowrap is off and the keys are in the forms that tell
// most of them apart: keypad transmit, application cursor keys, Alt as an
// Escape prefix where the terminal reported them off (a mode whose state is
// not known is not touched) and, on a terminal that speaks it, the
// progressive keyboard protocol (see kKeyModes). It gives the terminal back, line settings, key
// modes, colours, autowrap and a visible cursor in the default shape, when it
// is finished, on SIGTERM, SIGHUP, SIGINT (while Ctrl-Break checking is on)
// and on fatal signals; a stop (SIGTSTP) gives it back until SIGCONT, which
// takes it again and redraws. The screen stays as it was last drawn.
//
// At the start it asks the terminal a few questions (terminal_query.h) and
// waits for the answers at most kAnswerWait; keys typed meanwhile are kept.
// Answers that come later, up to kLateAnswers after the questions, are acted
// on as they come (the screen redrawn where they change its colours or
// characters); a stop meanwhile waits for the last answer. On a light
// background the start colour is drawn as the PC's light grey on black, so
// that every colour keeps its contrast. The characters are those the
// terminal takes (ChooseCharacters).
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host_platform.h"
#include "console/platform.h"
#include "console/screen.h"
#include "console/terminal/clock.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/renderer.h"
#include "console/terminal/terminal_query.h"

namespace tovix::terminal {

// A Wait that begins less than this after the last one was due to end
// continues its count.
inline constexpr Span kCatchUp = std::chrono::milliseconds(2);

// The longest wait for the terminal's answers at the start.
inline constexpr Span kAnswerWait = std::chrono::milliseconds(100);
// Answers that come later (a terminal far away, or one still starting) are
// taken for this long after the start, and acted on when they come.
inline constexpr Span kLateAnswers = std::chrono::seconds(3);
// The longest the run-time error report may take to be written: a standard
// output that nobody reads costs the report, never the end of the program.
inline constexpr Span kReportWait = std::chrono::seconds(1);
// Keys typed ahead that the keyboard buffer holds, as a PC's holds; keys
// beyond are dropped.
inline constexpr std::size_t kKeyBufferSize = 15;

// A terminal mode the platform sets while it holds the terminal: `on` is sent
// at the start, `off` at every end. `number`: the DEC private mode whose
// state the terminal is asked at the start (0: none).
struct KeyMode {
  unsigned number;
  std::string_view on, off;
};
// Sent in this order, each only where the terminal reported it off (a mode
// whose state is not known is left as the user has it), and given back off
// in the reverse order.
inline constexpr KeyMode kKeyModes[] = {
    {1, "\x1b[?1h", "\x1b[?1l"},           // application cursor keys
    {66, "\x1b=", "\x1b>"},                // keypad transmit
    {1036, "\x1b[?1036h", "\x1b[?1036l"},  // Alt sends Escape, then the key
};
// Pushed after them where the terminal answered that it speaks the protocol:
// the flag that disambiguates keys; popped first.
inline constexpr KeyMode kKeyboardProtocol = {0, "\x1b[>1u", "\x1b[<u"};

// The keyboard buffer: at most kKeyBufferSize keys, first in, first out.
class KeyBuffer {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // False (the key dropped) when the buffer is full.
  bool Put(KeyPress key);
  KeyPress Take();
  void Clear() { count_ = 0; }

 private:
  KeyPress keys_[kKeyBufferSize];
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

class TerminalPlatform : public HostPlatform {
 public:
  // `terminal`: the terminal device, open for reading and writing;
  // `standardOutput`: where the run-time error report goes. Neither is
  // closed here.
  TerminalPlatform(int terminal, int standardOutput);
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  // Takes the terminal. False (errno set) when the device is no terminal or
  // another TerminalPlatform holds one; nothing is changed then.
  bool Start();
  // Gives the terminal back; also done by the destructor.
  void Finish();

  // Bytes written to the terminal so far.
  uint64_t bytesWritten() const { return written_; }
  // What the terminal answered at the start.
  const TerminalAnswers& answers() const { return answers_; }
  // The characters the screen is written in.
  const TerminalCharacters& characters() const { return characters_; }
  // Keys dropped because the keyboard buffer was full.
  uint64_t keysDropped() const { return dropped_; }

  // Platform: the calls are HostPlatform's, which terminal_platform.cpp
  // defines over this platform; and a flush of its own.
  void FlushKeys() override;

 private:
  friend class tovix::HostPlatform;  // its calls are this platform's

  // Reads what the terminal sent and handles signals, waiting at most until
  // `until` (never when it has passed; for a key when there is none).
  void Pump(std::optional<TimePoint> until);
  // `woken`: the wake pipe was seen readable.
  void HandleSignals(bool woken = false);
  void CollectKeys();
  // A key that the line would take as a signal, while Ctrl-Break checking
  // is on: true when the key raised that signal, as its byte does.
  bool ActAsSignalKey(KeyPress key);
  [[noreturn]] void HangUp();
  [[noreturn]] void LoseTerminal();
  void ApplyModes();
  void AskTerminal();
  void FeedKeys(std::string_view bytes, TimePoint now);
  void TakeAnswers();
  void HoldStops(bool hold);
  void UseCharacters();
  void BuildKeyModes();
  void CheckSize();
  void Draw();
  void ShowTooSmall();
  // Writes whole, in one write where the terminal takes it.
  void Send(std::string_view bytes);

  int fd_;
  int out_;
  bool started_ = false;
  termios saved_{};
  bool breakChecking_ = true;
  KeyDecoder decoder_;
  KeyBuffer keys_;
  uint64_t dropped_ = 0;
  TerminalAnswers answers_;
  bool answering_ = false;  // the terminal's answers are still taken
  TimePoint answersAsked_{};
  bool stopsHeld_ = false;  // SIGTSTP held while the answers come
  TerminalCharacters characters_;
  bool protocolOn_ = false;
  std::string keyModesOn_;   // sent at the start and on continuing
  bool modesBuilt_ = false;  // the start has set its key modes
  std::vector<std::string> modesSet_;  // each mode's `on`, in keyModesOn_
  bool otherKeysOn_ = false;           // modifyOtherKeys is set
  std::string giveBack_;     // sent at every end
  Renderer renderer_;
  // The last screen presented while the terminal was too small to show it;
  // otherwise the renderer holds the last one.
  std::optional<ScreenModel> held_;
  bool haveShown_ = false;
  bool tooSmall_ = false;
  int columns_ = 0;
  int rows_ = 0;
  uint64_t written_ = 0;
  std::optional<TimePoint> lastDeadline_;  // when the last Wait was due to end
  long timerPrecision_ = 0;
};

}  // namespace tovix::terminal
