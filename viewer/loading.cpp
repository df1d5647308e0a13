#include "viewer/loading.h"

#include <string>

#include "settings/file_error.h"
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

// The file's bytes, read one block at a time; between two blocks a
// Ctrl-Break (or Ctrl-C) pressed meanwhile ends the viewer, so that a file
// of no end (a device's file under /proc) cannot hold it. A sound file
// takes one block, so nothing changes for it.
class BreakableBytes : public ByteSource {
 public:
  BreakableBytes(Console& console, FileSystem& fs, FileHandle file) : console_(console), bytes_(fs, file) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    if (started_ && console_.BreakWaiting()) console_.EndProgram(0);
    started_ = true;
    return bytes_.Read(buffer, size, done);
  }
  void SkipHole() override { bytes_.SkipHole(); }

 private:
  Console& console_;
  FileBytes bytes_;
  bool started_ = false;
};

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
  BreakableBytes bytes(console, fs, file.file());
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
