// The browser page as the machine beneath the console: the page draws the
// screen model, keeps the keyboard buffer and the clock, and the program
// waits on it (Asyncify turns a blocking wait into a return to the page).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/platform.h"
#include "console/screen.h"

namespace tovix::web {

class WebPlatform : public BiosVideoPlatform {
 public:
  bool KeyWaiting() override;
  KeyPress ReadKey() override;
  // A freshly started PC's text screen: blanks in light grey on black, the
  // cursor at the top left in the colour adapter's shape.
  void ReadScreen(ScreenModel& screen) override;
  void Present(const ScreenModel& screen) override;
  void Bell() override;
  void Wait(uint16_t milliseconds) override;
  void SetBreakChecking(bool on) override;
  // Shown on the screen at the cursor, as on the PC.
  void WriteStandardOutput(std::string_view bytes) override;

  // True when Ctrl-Break stopped the program.
  bool broken() const { return broken_; }

 private:
  // While Ctrl-Break checking is on, a Ctrl-Break waiting in the buffer
  // stops the program (at its next key or wait, as the PC checks).
  void CheckBreak();

  ScreenModel shown_;
  bool breakChecking_ = true;
  bool broken_ = false;
};

}  // namespace tovix::web
