// TovixCFG from start to exit: defaults, the questionnaire, tovix.cfg, and
// the closing screens.
#pragma once

#include "console/console.h"
#include "settings/file_system.h"

namespace tovix {

void RunConfigurator(Console& console, FileSystem& fs);

}  // namespace tovix
