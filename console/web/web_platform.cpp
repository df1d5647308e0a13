#include "console/web/web_platform.h"

#include "console/console.h"
#include "console/web/teletype.h"
#include "console/web/web_imports.h"

namespace tovix {

namespace {

constexpr int kKeyPresent = 0x10000;

KeyPress KeyOf(int code) {
  return KeyPress{static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)};
}

bool IsBreak(int code) { return code == kKeyPresent; }

// Every HostPlatform of this build is a WebPlatform: the page is the one
// platform the build compiles the calls of.
web::WebPlatform& Page(HostPlatform& host) { return static_cast<web::WebPlatform&>(host); }

}  // namespace

void web::WebPlatform::CheckBreak() {
  if (breakChecking_ && IsBreak(tovix_key_waiting())) {
    tovix_take_key();
    broken_ = true;
    throw ProgramEnd{0};
  }
}

// The calls of the host platform, which is the page's in this build.

bool HostPlatform::KeyWaiting() {
  Page(*this).CheckBreak();
  return tovix_key_waiting() != 0;
}

KeyPress HostPlatform::ReadKey() {
  web::WebPlatform& self = Page(*this);
  self.CheckBreak();
  const int code = tovix_take_key();
  if (self.breakChecking_ && IsBreak(code)) {
    self.broken_ = true;
    throw ProgramEnd{0};
  }
  return KeyOf(code);
}

// A freshly started PC's text screen: blanks in light grey on black, the
// cursor at the top left in the colour adapter's shape.
void HostPlatform::ReadScreen(ScreenModel& screen) {
  screen = ScreenModel{};
  Page(*this).shown_ = screen;
}

void HostPlatform::Present(const ScreenModel& screen) {
  Page(*this).shown_ = screen;
  const CursorState& c = screen.cursor;
  tovix_present(screen.cells.data(), c.column, c.row, c.firstLine, c.lastLine);
}

void HostPlatform::Bell() { tovix_bell(); }

void HostPlatform::Wait(uint16_t milliseconds) {
  web::WebPlatform& self = Page(*this);
  self.CheckBreak();
  tovix_wait(milliseconds);
  self.CheckBreak();
}

void HostPlatform::SetBreakChecking(bool on) {
  Page(*this).breakChecking_ = on;
  tovix_break_checking(on ? 1 : 0);
}

// Shown on the screen at the cursor, as on the PC.
void HostPlatform::WriteStandardOutput(std::string_view bytes) {
  web::WebPlatform& self = Page(*this);
  if (web::Teletype(self.shown_, bytes)) Bell();
  Present(self.shown_);
}

}  // namespace tovix
