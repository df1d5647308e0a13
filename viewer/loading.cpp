#include "viewer/loading.h"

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
  if (file_ != kNoHandle) fs_.Close(file_);
}

bool ConfigHandle::Open() {
  if (fs_.OpenToRead(std::string(kConfigFileName), file_)) {
    file_ = kNoHandle;
    return false;
  }
  return true;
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
  FileBytes bytes(fs, file.file());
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
