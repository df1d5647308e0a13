// Standard output on the PC's screen: the teletype's rules.
#pragma once

#include <string_view>

#include "console/screen.h"

namespace tovix::web {

// Applies text as the PC's teletype output does (what standard output
// shows on its screen): CR, LF and BS move the cursor, every other code
// but BEL is placed, in the colour the cell had, and the cursor advances,
// the screen scrolling up at the bottom. True when BEL came.
bool Teletype(ScreenModel& screen, std::string_view bytes);

}  // namespace tovix::web
