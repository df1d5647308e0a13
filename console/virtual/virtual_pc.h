// The virtual PC: a platform with a virtual clock, a scripted keyboard and
// BIOS answers that a test sets. Every program test runs on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "console/screen.h"

namespace tovix {

// Keys as the PC keyboard gives them.
namespace keys {
KeyPress Char(char c);  // a printable character with its scan code
KeyPress Digit(int d);
KeyPress Enter();
KeyPress Escape();
KeyPress Space();
KeyPress CtrlC();
KeyPress CtrlBreak();
KeyPress Scan(uint8_t scan);  // a key without a character
KeyPress CursorUp();
KeyPress CursorDown();
KeyPress CursorLeft();
KeyPress CursorRight();
KeyPress Home();
KeyPress End();
KeyPress PageUp();
KeyPress PageDown();
KeyPress Insert();
KeyPress Delete();
KeyPress F(int n);      // F1 to F10
KeyPress Alt(char c);   // Alt with a letter
}  // namespace keys

// The keyboard ran dry while the program waited for a key: the run stops
// there, with the screen as it stood.
struct KeyboardExhausted {};

class VirtualPc : public BiosVideoPlatform {
 public:
  using Bios = BiosVideo;

  // Why the program stopped to show the screen.
  enum class WaitKind { Delay, ReadKey };
  struct Frame {
    uint64_t time;  // virtual milliseconds
    WaitKind kind;
    uint16_t milliseconds;  // for a Delay
    ScreenModel screen;
  };

  VirtualPc();

  Bios& bios() { return video_; }
  // The screen as it stands before console start-up.
  ScreenModel& initialScreen() { return initial_; }
  // Fills the initial screen with blanks of this attribute (start colour).
  void SetStartAttribute(uint8_t attr);

  // Keys are pressed in the order scripted; a key is never pressed before
  // the keys scripted ahead of it.
  // A key pressed at a virtual time (milliseconds since start).
  void PressAt(uint64_t time, KeyPress key);
  // A key pressed once the program waits for a key, after every key
  // scripted before it.
  void Press(KeyPress key);
  void Press(std::initializer_list<KeyPress> keys);
  // Each character of the text, pressed when waited for.
  void Type(std::string_view text);

  // Runs a program; ends with its status, or with nullopt when it was left
  // waiting for a key that the script does not hold.
  std::optional<int> Run(const std::function<void(Console&)>& body);

  uint64_t now() const { return now_; }
  // The screen as last presented.
  const ScreenModel& screen() const { return shown_; }
  std::string Row(int row) const { return shown_.RowText(row); }
  const std::vector<Frame>& frames() const { return frames_; }
  // Where in frames() the program waited for a key, in order.
  std::vector<std::size_t> KeyWaits() const;
  int bells() const { return bells_; }
  const std::string& standardOutput() const { return stdout_; }
  bool breakChecking() const { return breakChecking_; }
  std::size_t keysLeft() const { return script_.size(); }
  int videoModeSwitches() const { return modeSwitches_; }

  // Platform
  void SetVideoMode(uint8_t mode) override;
  bool KeyWaiting() override;
  KeyPress ReadKey() override;
  void ReadScreen(ScreenModel& screen) override {
    screen = initial_;
    shown_ = initial_;
  }
  void Present(const ScreenModel& screen) override { shown_ = screen; }
  void Bell() override { ++bells_; }
  void Wait(uint16_t milliseconds) override;
  void SetBreakChecking(bool on) override { breakChecking_ = on; }
  void WriteStandardOutput(std::string_view bytes) override { stdout_.append(bytes); }

 private:
  struct Scripted {
    std::optional<uint64_t> time;  // nullopt: pressed when waited for
    KeyPress key;
  };

  ScreenModel initial_;
  ScreenModel shown_;
  std::deque<Scripted> script_;
  std::vector<Frame> frames_;
  uint64_t now_ = 0;
  int bells_ = 0;
  int modeSwitches_ = 0;
  std::string stdout_;
  bool breakChecking_ = true;
};

}  // namespace tovix
