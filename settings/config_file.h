// Writing tovix.cfg: the eight lines go to a new hidden file beside it, which
// then replaces the old one in one step, so a failure leaves the previous
// configuration as it was.
#pragma once

#include <optional>

#include "console/console.h"
#include "console/io_error.h"
#include "settings/file_system.h"
#include "settings/modem_settings.h"

namespace tovix {

// Writes tovix.cfg; returns the failure instead of stopping.
std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings);

// Writes tovix.cfg; any failure ends the program through the I/O-error stop.
void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings);

}  // namespace tovix
