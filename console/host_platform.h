// The platform of the machine the programs run on: its keyboard, screen,
// clock, bell and standard output, declared once. Each build derives its one
// platform from it (the terminal's, the Windows console's or the page's), and
// that platform's .cpp defines these calls over it.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/platform.h"
#include "console/screen.h"

namespace tovix {

namespace terminal {
class TerminalPlatform;
}
namespace web {
class WebPlatform;
}
class WindowsConsole;

class HostPlatform : public BiosVideoPlatform {
 public:
  bool KeyWaiting() override;
  KeyPress ReadKey() override;
  void ReadScreen(ScreenModel& screen) override;
  void Present(const ScreenModel& screen) override;
  void Bell() override;
  void Wait(uint16_t milliseconds) override;
  void SetBreakChecking(bool on) override;
  void WriteStandardOutput(std::string_view bytes) override;

 private:
  // Only the platforms derive from it, and a build compiles the calls of
  // one: every HostPlatform in a build is that build's platform.
  HostPlatform() = default;
  friend class terminal::TerminalPlatform;
  friend class web::WebPlatform;
  friend class WindowsConsole;
};

}  // namespace tovix
