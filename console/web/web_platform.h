// The browser page as the machine beneath the console: the page draws the
// screen model, keeps the keyboard buffer and the clock, and the program
// waits on it (Asyncify turns a blocking wait into a return to the page).
#pragma once

#include "console/host_platform.h"
#include "console/screen.h"

namespace tovix::web {

// Its calls are HostPlatform's, which web_platform.cpp defines over it.
class WebPlatform : public HostPlatform {
 public:
  // True when Ctrl-Break stopped the program.
  bool broken() const { return broken_; }

 private:
  friend class tovix::HostPlatform;  // its calls are this platform's

  // While Ctrl-Break checking is on, a Ctrl-Break waiting in the buffer
  // stops the program (at its next key or wait, as the PC checks).
  void CheckBreak();

  ScreenModel shown_;
  bool breakChecking_ = true;
  bool broken_ = false;
};

}  // namespace tovix::web
