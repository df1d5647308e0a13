// The programs in a browser page. Besides the run, the page reads the PC
// keyboard table and the code page 437 glyphs from here, so that each is
// written once: the page only names the browser's keys.
#include "console/host.h"

#include <emscripten/emscripten.h>

#include "console/cp437.h"
#include "console/pc_keys.h"
#include "console/web/web_imports.h"
#include "console/web/web_platform.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE int tovix_pc_key_count() { return static_cast<int>(tovix::PcKey::Count); }

EMSCRIPTEN_KEEPALIVE const char* tovix_pc_key_name(int key) {
  return tovix::CodesOf(static_cast<tovix::PcKey>(key)).name;
}

// The pair the PC gives for the key with these modifiers (1 Shift, 2 Ctrl,
// 4 Alt), as a key code for the buffer; 0 when it gives none.
EMSCRIPTEN_KEEPALIVE int tovix_pc_key_press(int key, int modifiers) {
  if (key < 0 || key >= tovix_pc_key_count()) return 0;
  const auto press = tovix::PcKeyPress(static_cast<tovix::PcKey>(key), (modifiers & 1) != 0, (modifiers & 2) != 0,
                                       (modifiers & 4) != 0);
  if (!press) return 0;
  return 0x10000 | (press->scan << 8) | press->character;
}

EMSCRIPTEN_KEEPALIVE int tovix_glyph(int code) {
  return static_cast<int>(tovix::Cp437ToUnicode(static_cast<uint8_t>(code)));
}

}  // extern "C"

namespace tovix {

int RunOnHostConsole(const std::function<void(Console&)>& body) {
  web::WebPlatform platform;
  const int status = RunProgram(platform, body);
  tovix_ended(status, platform.broken() ? 1 : 0);
  return status;
}

}  // namespace tovix
