// The viewer's start: the banner, the pause, and loading and checking
// tovix.cfg, with the two endings for a missing and a corrupt file.
#pragma once

#include <array>
#include <string_view>

#include "console/console.h"
#include "settings/file_system.h"
#include "settings/modem_settings.h"

namespace tovix {

inline constexpr std::string_view kViewerVersion = "1.00";

// Rows 2 to 5 of the banner; row 1 is the title with the viewer version.
inline constexpr std::string_view kBannerTitle = "TovixHST Configuration Read V";
inline constexpr std::array<std::string_view, 4> kBannerLines = {
    "Part of the Tovix set-up kit for USR HST and Dual Standard modems.",
    "Shows the settings that TovixCFG.EXE wrote to tovix.cfg.",
    "6/2/90  :  ----- ----- --- ------ ----",
    "Reading Current Configuration...",
};
inline constexpr uint16_t kStartPause = 1000;

// The two lines, on rows 6 and 7, that end the program instead of the report.
struct Ending {
  std::string_view first;
  std::string_view second;
};
inline constexpr Ending kMissingFile = {"TovixHST Configuration file is missing...",
                                        "Please run TovixCFG.EXE to configure TovixHST!"};
inline constexpr Ending kCorruptFile = {"TovixHST Configuration file is corrupt.",
                                        "Please configure TovixHST with TovixCFG.EXE!"};

// True when each of lines 2 to 8 holds one of its field's accepted values,
// compared exactly. The version line plays no part.
bool IsSound(const ModemSettings& settings);

// Owns the open tovix.cfg; closes it when the viewer is done with it.
class ConfigHandle {
 public:
  explicit ConfigHandle(FileSystem& fs) : fs_(fs) {}
  ~ConfigHandle();
  ConfigHandle(const ConfigHandle&) = delete;
  ConfigHandle& operator=(const ConfigHandle&) = delete;

  // Opens tovix.cfg for reading only. Anything that is not an ordinary file
  // (a directory, a FIFO, a device) counts as missing, as does every
  // failure to open.
  bool Open();
  FileHandle file() const { return file_; }

 private:
  FileSystem& fs_;
  FileHandle file_ = kNoHandle;
};

// Start-up up to the hand-over: Ctrl-Break checking off, banner, pause,
// open, read and check. Fills settings and returns true for a sound file;
// shows the missing or corrupt lines and returns false otherwise. A failed
// read ends the program through the I/O-error stop.
bool LoadConfiguration(Console& console, FileSystem& fs, ConfigHandle& file, ModemSettings& settings);

}  // namespace tovix
