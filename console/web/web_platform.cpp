#include "console/web/web_platform.h"

#include "console/console.h"
#include "console/web/teletype.h"
#include "console/web/web_imports.h"

namespace tovix::web {

namespace {

constexpr int kKeyPresent = 0x10000;

KeyPress KeyOf(int code) {
  return KeyPress{static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)};
}

bool IsBreak(int code) { return code == kKeyPresent; }

}  // namespace

void WebPlatform::CheckBreak() {
  if (breakChecking_ && IsBreak(tovix_key_waiting())) {
    tovix_take_key();
    broken_ = true;
    throw ProgramEnd{0};
  }
}

bool WebPlatform::KeyWaiting() {
  CheckBreak();
  return tovix_key_waiting() != 0;
}

KeyPress WebPlatform::ReadKey() {
  CheckBreak();
  const int code = tovix_take_key();
  if (breakChecking_ && IsBreak(code)) {
    broken_ = true;
    throw ProgramEnd{0};
  }
  return KeyOf(code);
}

void WebPlatform::ReadScreen(ScreenModel& screen) {
  screen = ScreenModel{};
  shown_ = screen;
}

void WebPlatform::Present(const ScreenModel& screen) {
  shown_ = screen;
  const CursorState& c = screen.cursor;
  tovix_present(screen.cells.data(), c.column, c.row, c.firstLine, c.lastLine);
}

void WebPlatform::Bell() { tovix_bell(); }

void WebPlatform::Wait(uint16_t milliseconds) {
  CheckBreak();
  tovix_wait(milliseconds);
  CheckBreak();
}

void WebPlatform::SetBreakChecking(bool on) {
  breakChecking_ = on;
  tovix_break_checking(on ? 1 : 0);
}

void WebPlatform::WriteStandardOutput(std::string_view bytes) {
  if (Teletype(shown_, bytes)) Bell();
  Present(shown_);
}

}  // namespace tovix::web
