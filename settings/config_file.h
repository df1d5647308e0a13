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

// Writes tovix.cfg; returns the failure instead of stopping. A link named
// tovix.cfg keeps pointing where it did: the file it names is replaced, and
// keeps its mode. SIGTERM, SIGHUP and SIGINT are held off meanwhile and act
// once the old file is replaced or known to be untouched.
std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings);

// Writes tovix.cfg; any failure ends the program through the I/O-error stop.
void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings);

}  // namespace tovix
