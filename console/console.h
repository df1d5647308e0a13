// The console: the 80 x 25 screen model, the cursor, the current and start
// colours, Ctrl-Break checking and the held key code, with the operations
// both programs are written against.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

#include "console/io_error.h"
#include "console/platform.h"
#include "console/screen.h"

namespace tovix {

// Thrown to end a program run; caught by RunProgram. Lets a whole program run
// inside a test process and end with its status.
struct ProgramEnd {
  int status = 0;
};

class Console {
 public:
  // Console start-up: text mode, screen and cursor as found, the start colour
  // from the cell under the cursor, Ctrl-Break checking on, no held key.
  explicit Console(Platform& platform);

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void ClearScreen();
  void GotoXY(uint8_t column, uint8_t row);
  // Writes by the write rules, without a line end.
  void WriteText(std::string_view text);
  void WriteChar(char c) { WriteText(std::string_view(&c, 1)); }
  // Writes the text, then CR and LF.
  void WriteLine(std::string_view text);
  void SetTextColor(uint8_t colour);
  void Delay(uint16_t milliseconds);
  uint8_t ReadKey();
  // Whether Ctrl-Break (or Ctrl-C) is among the keys pressed so far. The
  // keys it looks at are kept, in order, for ReadKey: nothing typed ahead
  // is lost.
  bool BreakWaiting();

  void SetBreakChecking(bool on);
  // INT 10h AH=01h on the console's cursor.
  void SetCursorShape(uint8_t firstLine, uint8_t lastLine);

  // Makes everything written so far visible.
  void Flush();

  // The PC BIOS services that the configurator's screen services call, as
  // the platform answers them (console/platform.h): INT 10h AH=0Fh, AX=1A00h
  // and AH=12h with BX=0010h; INT 11h.
  uint8_t CurrentVideoMode() { return platform_.CurrentVideoMode(); }
  DisplayCombination ReadDisplayCombination() { return platform_.ReadDisplayCombination(); }
  uint16_t EgaInformation() { return platform_.EgaInformation(); }
  uint16_t EquipmentWord() { return platform_.EquipmentWord(); }
  // Drops every key waiting in the keyboard buffer (INT 16h AH=01h and
  // 00h); the held key code stays.
  void FlushKeys() { platform_.FlushKeys(); }

  [[noreturn]] void EndProgram(int status);
  // Report on standard output, exit status = the error code.
  [[noreturn]] void IoErrorStop(const IoError& error);

  const ScreenModel& screen() const { return screen_; }
  uint8_t currentColour() const { return current_; }
  uint8_t startColour() const { return start_; }
  bool breakChecking() const { return breakChecking_; }
  uint8_t heldKey() const { return held_; }

 private:
  void NewRow();
  void ScrollUp();

  Platform& platform_;
  ScreenModel screen_;
  uint8_t start_ = 0x07;
  uint8_t current_ = 0x07;
  bool breakChecking_ = true;
  uint8_t held_ = 0;
  std::deque<KeyPress> ahead_;  // keys BreakWaiting took, not yet read
  bool dirty_ = true;
};

// Runs one program on a platform: console start-up, then the body. Returns
// the exit status (0 when the body returns).
int RunProgram(Platform& platform, const std::function<void(Console&)>& body);

}  // namespace tovix
