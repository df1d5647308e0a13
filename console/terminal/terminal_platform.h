// The platform on a terminal: the PC screen, keyboard and BIOS answers of a
// colour VGA, provided over a POSIX terminal device.
//
// While it holds the terminal, the line discipline is raw (no echo, no line
// editing, no flow control; signals from the keyboard only while Ctrl-Break
// checking is on) and autowrap is off. It gives the terminal back, modes,
// colours, autowrap and a visible cursor in the default shape, when it is
// finished, on SIGTERM, SIGHUP, SIGINT (while Ctrl-Break checking is on) and
// on fatal signals; a stop (SIGTSTP) gives it back until SIGCONT, which takes
// it again and redraws. The screen stays as it was last drawn.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/screen.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/renderer.h"

namespace tovix::terminal {

// A Wait that begins less than this after the last one was due to end
// continues its count.
inline constexpr Instant kCatchUp = std::chrono::milliseconds(2);

class TerminalPlatform : public BiosVideoPlatform {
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

  // Platform
  bool KeyWaiting() override;
  KeyPress ReadKey() override;
  void ReadScreen(ScreenModel& screen) override;
  void Present(const ScreenModel& screen) override;
  void Bell() override;
  void Wait(uint16_t milliseconds) override;
  void SetBreakChecking(bool on) override;
  void WriteStandardOutput(std::string_view bytes) override;

 private:
  // Reads what the terminal sent and handles signals, waiting at most until
  // `until` (never when it has passed; forever when negative).
  void Pump(Instant until);
  void HandleSignals();
  void CollectKeys();
  [[noreturn]] void HangUp();
  void ApplyModes();
  void CheckSize();
  void Draw();
  void ShowTooSmall();
  void Send(std::string_view bytes);

  int fd_;
  int out_;
  bool started_ = false;
  termios saved_{};
  bool breakChecking_ = true;
  KeyDecoder decoder_;
  std::deque<KeyPress> keys_;  // the keyboard buffer
  Renderer renderer_;
  ScreenModel shown_;
  bool haveShown_ = false;
  bool tooSmall_ = false;
  int columns_ = 0;
  int rows_ = 0;
  uint64_t written_ = 0;
  std::optional<Instant> lastDeadline_;  // when the last Wait was due to end
  int oldTimerSlack_ = -1;
};

// Now on the monotonic clock.
Instant MonotonicNow();

}  // namespace tovix::terminal
