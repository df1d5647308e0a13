#include "settings/config_file.h"

#include <fcntl.h>

#include <cerrno>

namespace tovix {

// First cut: writes in place. To be replaced by the safe replacement.
std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings) {
  const int fd = fs.Open(std::string(kConfigFileName), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return IoError{RunErrorCode(errno, FileOperation::Create), FileOperation::Create, 0};
  const std::string content = ConfigFileContent(settings);
  if (fs.Write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    fs.Close(fd);
    return IoError{runerror::kDiskWriteError, FileOperation::Write, 1};
  }
  if (fs.Close(fd) != 0) return IoError{RunErrorCode(errno, FileOperation::Close), FileOperation::Close, 0};
  return std::nullopt;
}

void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings) {
  if (auto error = ReplaceConfigFile(fs, settings)) console.IoErrorStop(*error);
}

}  // namespace tovix
