// Writing tovix.cfg. The eight lines go to a new hidden file beside it,
// which then takes the old one's place in one step, so a failure leaves the
// previous configuration as it was; where the new file could not be the old
// one in every way a user sees, the old one is written over in place.
#pragma once

#include <optional>

#include "console/console.h"
#include "console/io_error.h"
#include "settings/file_system.h"
#include "settings/modem_settings.h"

namespace tovix {

// Writes tovix.cfg; returns the failure instead of stopping. What would end
// the program meanwhile is held back and acts once the old file or the new
// one is whole.
std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings);

// Writes tovix.cfg; any failure ends the program through the I/O-error stop.
void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings);

}  // namespace tovix
