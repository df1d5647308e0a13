#include "viewer/loading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "console/io_error.h"
#include "viewer/config_reader.h"

namespace tovix {

bool IsSound(const ModemSettings& settings) {
  bool sound = true;
  for (const FieldValues& f : CommandFields()) {
    if (FindValue(f.field, FieldText(settings, f.field)) == nullptr) sound = false;
  }
  return sound;
}

ConfigHandle::~ConfigHandle() {
  if (fd_ >= 0) fs_.Close(fd_);
}

bool ConfigHandle::Open() {
  const std::string name(kConfigFileName);
  // Looked at before the open, so that no FIFO or device is ever opened;
  // the open does not wait either, should one take the file's place.
  struct stat info {};
  if (fs_.Stat(name, &info, true) == 0 && !S_ISREG(info.st_mode)) return false;
  fd_ = fs_.Open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  return fd_ >= 0;
}

namespace {

void ShowEnding(Console& console, const Ending& ending) {
  console.WriteLine(ending.first);
  console.WriteLine(ending.second);
}

}  // namespace

bool LoadConfiguration(Console& console, FileSystem& fs, ConfigHandle& file, ModemSettings& settings) {
  console.SetBreakChecking(false);
  console.ClearScreen();
  console.WriteLine(std::string(kBannerTitle) + std::string(kViewerVersion));
  for (std::string_view line : kBannerLines) console.WriteLine(line);
  console.Delay(kStartPause);

  if (!file.Open()) {
    ShowEnding(console, kMissingFile);
    return false;
  }
  FileBytes bytes(fs, file.fd());
  if (auto failure = ReadConfigLines(bytes, settings)) {
    console.IoErrorStop(IoError{RunErrorCode(failure->error, FileOperation::Read), FileOperation::Read,
                                static_cast<uint16_t>(failure->line)});
  }
  if (!IsSound(settings)) {
    ShowEnding(console, kCorruptFile);
    return false;
  }
  return true;
}

}  // namespace tovix
