// Writing tovix.cfg on Windows: the eight lines go to a new file beside it,
// written through to the disk and flushed, which then takes the old one's
// place in one write-through move. Any failure removes the new file and
// leaves the old one as it was.
#include <windows.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

#include "settings/config_file.h"
#include "settings/windows/file_system.h"

namespace tovix {

namespace {

constexpr int kNameAttempts = 100;
// How long a signal may hold the program's end back for the replacement;
// Windows itself ends a closing console's programs after about 5 seconds.
constexpr DWORD kHoldLimit = 10000;

IoError Failure(int error, FileOperation operation, uint16_t line = 0) {
  return IoError{RunErrorCode(error, operation), operation, line};
}

// Set while no replacement is under way. The console runs control signals
// (Ctrl-C, Ctrl-Break, closing the window, logging off) on a thread of their
// own; one that comes meanwhile waits for it, so the program never ends
// with the new file half made.
HANDLE ReplacementDone() {
  static const HANDLE done = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return done;
}

BOOL WINAPI HoldEndForReplacement(DWORD) {
  WaitForSingleObject(ReplacementDone(), kHoldLimit);
  return FALSE;  // the signal goes on to the console's own handling
}

class HoldSignals {
 public:
  HoldSignals() {
    ResetEvent(ReplacementDone());
    SetConsoleCtrlHandler(&HoldEndForReplacement, TRUE);
  }
  ~HoldSignals() {
    SetEvent(ReplacementDone());
    SetConsoleCtrlHandler(&HoldEndForReplacement, FALSE);
  }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
};

// Lower case and digits only: Windows names ignore case.
std::string NewName(std::mt19937& engine) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
  std::string name(1, '.');
  name.append(kConfigFileName).push_back('.');
  for (int i = 0; i < 8; ++i) name += kDigits[pick(engine)];
  return name;
}

std::mt19937 NameEngine() {
  std::random_device::result_type seed = 0;
  try {
    std::random_device device;
    seed = device();
  } catch (...) {
    // No entropy source: the clock and the process id still differ.
  }
  return std::mt19937(seed ^ static_cast<std::uint32_t>(GetTickCount64()) ^ (GetCurrentProcessId() << 16));
}

// Only an ordinary file that may be written is replaced: a read-only
// tovix.cfg, or a directory of that name, is access denied (5).
std::optional<IoError> CheckOldFile(FileSystem& fs, const std::string& name) {
  struct stat st {};
  if (fs.Stat(name, &st, true) != 0) {
    if (errno == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return Failure(errno, FileOperation::Create);
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return Failure(ERROR_ACCESS_DENIED, FileOperation::Create);
  // Open for writing, as an in-place write would: a file that another
  // program holds locked fails here, before anything is made.
  const int fd = fs.Open(name, O_WRONLY);
  if (fd < 0) return Failure(errno, FileOperation::Create);
  fs.Close(fd);
  return std::nullopt;
}

}  // namespace

std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings) {
  const std::string name(kConfigFileName);
  const std::string content = ConfigFileContent(settings);
  if (auto error = CheckOldFile(fs, name)) return error;

  HoldSignals hold;
  std::mt19937 engine = NameEngine();
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp = NewName(engine);
    fd = fs.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || (errno != ERROR_FILE_EXISTS && errno != ERROR_ALREADY_EXISTS)) break;
  }
  if (fd < 0) return Failure(errno, FileOperation::Create);

  // Everything that fails from here on removes the new file.
  auto abandon = [&](IoError error) -> std::optional<IoError> {
    if (fd >= 0) fs.Close(fd);
    fs.Unlink(temp);
    return error;
  };

  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = fs.Write(fd, content.data() + done, content.size() - done);
    if (n < 0) return abandon(Failure(errno, FileOperation::Write, ConfigLineAt(content, done)));
    // A write that takes nothing cannot make progress: a full disk.
    if (n == 0) return abandon(IoError{runerror::kDiskWriteError, FileOperation::Write, ConfigLineAt(content, done)});
    done += static_cast<std::size_t>(n);
  }
  if (fs.Fsync(fd) != 0) return abandon(Failure(errno, FileOperation::Close));
  const int closed = fs.Close(fd);
  fd = -1;
  if (closed != 0) return abandon(Failure(errno, FileOperation::Close));

  if (fs.Rename(temp, name) != 0) return abandon(Failure(errno, FileOperation::Replace));
  return std::nullopt;
}

void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings) {
  if (auto error = ReplaceConfigFile(fs, settings)) console.IoErrorStop(*error);
}

}  // namespace tovix
