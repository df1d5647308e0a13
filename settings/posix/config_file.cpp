#include "settings/config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>

namespace tovix {

namespace {

// Symbolic links followed from tovix.cfg to the file they name, as the
// kernel's own limit.
constexpr int kMaxLinks = 40;
// Names tried before giving up on a unique hidden name.
constexpr int kNameAttempts = 100;

// The signals that ask the program to stop: they are held off while the new
// file is written and acted on once it is cleaned up or in place.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

// A stop signal has arrived during the write, and the caller did not hold it
// off already (one it holds off would never act, and we would retry forever).
bool StopRequested(const sigset_t& callerMask) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    if (sigismember(&pending, sig) == 1 && sigismember(&callerMask, sig) != 1) return true;
  }
  return false;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);  // keeps the slash
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

IoError Failure(int errnoValue, FileOperation operation, uint16_t line = 0) {
  return IoError{RunErrorCode(errnoValue, operation), operation, line};
}

// What stands at tovix.cfg once symbolic links are followed.
struct Target {
  std::string path;  // the file to replace, or to create
  bool exists = false;
  mode_t mode = 0;
};

std::optional<IoError> FindTarget(FileSystem& fs, Target& target) {
  std::string path(kConfigFileName);
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (fs.Stat(path, &st, false) != 0) {
      if (errno != ENOENT) return Failure(errno, FileOperation::Create);
      target = Target{path, false, 0};  // a new file, or a link to a missing one
      return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
      char buffer[PATH_MAX];
      const ssize_t n = fs.Readlink(path, buffer, sizeof buffer);
      if (n < 0) return Failure(errno, FileOperation::Create);
      if (n == 0 || static_cast<std::size_t>(n) >= sizeof buffer) return Failure(ENAMETOOLONG, FileOperation::Create);
      const std::string link(buffer, static_cast<std::size_t>(n));
      path = link.front() == '/' ? link : DirectoryOf(path) + link;
      continue;
    }
    // Only an ordinary file is replaced: a directory, device or pipe of that
    // name stays as it is.
    if (!S_ISREG(st.st_mode)) return Failure(EACCES, FileOperation::Create);
    target = Target{path, true, st.st_mode & 07777};
    return std::nullopt;
  }
  return Failure(ELOOP, FileOperation::Create);
}

// The rename would step over a file that may not be written (a read-only
// tovix.cfg), so ask for write access as opening it in place would.
std::optional<IoError> ProbeWritable(FileSystem& fs, const Target& target) {
  const int fd = fs.Open(target.path, O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Failure(errno, FileOperation::Create);
  fs.Close(fd);
  return std::nullopt;
}

class NameSource {
 public:
  NameSource() {
    std::random_device::result_type seed = 0;
    try {
      std::random_device device;
      seed = device();
    } catch (...) {
      // No entropy source: the clock and the process id still differ.
    }
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    engine_.seed(seed ^ static_cast<std::uint32_t>(ticks) ^ (static_cast<std::uint32_t>(getpid()) << 16));
  }

  std::string Next(const std::string& target) {
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = DirectoryOf(target) + "." + BaseOf(target) + ".";
    std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
    for (int i = 0; i < 8; ++i) name += kDigits[pick(engine_)];
    return name;
  }

 private:
  std::mt19937 engine_;
};

// One attempt at the replacement, with the stop signals held off. Returns
// true in `stopped` when a stop signal came before the new file took the
// old one's place; the new file is then gone and nothing has changed.
std::optional<IoError> ReplaceOnce(FileSystem& fs, const Target& target, const std::string& content,
                                   const sigset_t& callerMask, bool& stopped) {
  stopped = false;
  NameSource names;
  std::string temp;
  int fd = -1;
  // A file that replaces another starts with its permissions, so it is never
  // more open than the old one, even for a moment.
  const mode_t createMode = target.exists ? (target.mode & 0777) : 0666;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp = names.Next(target.path);
    fd = fs.Open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, createMode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Failure(errno, FileOperation::Create);

  // Everything that fails from here on removes the new file.
  auto abandon = [&](IoError error) -> std::optional<IoError> {
    if (fd >= 0) fs.Close(fd);
    fs.Unlink(temp);
    return error;
  };

  if (target.exists) {
    struct stat st {};
    if (fs.Stat(temp, &st, false) != 0) return abandon(Failure(errno, FileOperation::Create));
    if ((st.st_mode & 07777) != target.mode && fs.Fchmod(fd, target.mode) != 0) {
      return abandon(Failure(errno, FileOperation::Create));
    }
  }

  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = fs.Write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(Failure(errno, FileOperation::Write, ConfigLineAt(content, done)));
    }
    // A write that takes nothing cannot make progress: a full disk.
    if (n == 0) return abandon(IoError{runerror::kDiskWriteError, FileOperation::Write, ConfigLineAt(content, done)});
    done += static_cast<std::size_t>(n);
  }

  int rc;
  do {
    rc = fs.Fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return abandon(Failure(errno, FileOperation::Close));

  // On EINTR the descriptor is released all the same, and the data is already
  // on the disk by the sync above; any other failure counts.
  const int closed = fs.Close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return abandon(Failure(errno, FileOperation::Close));

  if (StopRequested(callerMask)) {
    abandon(IoError{});
    stopped = true;
    return std::nullopt;
  }

  if (fs.Rename(temp, target.path) != 0) return abandon(Failure(errno, FileOperation::Replace));

  // The new file is in place. A file system that cannot sync a directory
  // says so with EINVAL, and a directory that may not be read cannot be
  // opened to sync it; any other failure leaves the rename unconfirmed.
  if (fs.SyncDirectoryOf(target.path) != 0) {
    const int e = errno;
    if (e != EINVAL && e != EOPNOTSUPP && e != ENOTSUP && e != EACCES) return Failure(e, FileOperation::Replace);
  }
  return std::nullopt;
}

}  // namespace

std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings) {
  const std::string content = ConfigFileContent(settings);
  for (;;) {
    Target target;
    if (auto error = FindTarget(fs, target)) return error;
    if (target.exists) {
      if (auto error = ProbeWritable(fs, target)) return error;
    }

    const sigset_t stopSignals = StopSignals();
    sigset_t callerMask;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &callerMask);
    bool stopped = false;
    const std::optional<IoError> result = ReplaceOnce(fs, target, content, callerMask, stopped);
    const int savedErrno = errno;
    // A stop signal that came meanwhile acts here, with the old file intact.
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    errno = savedErrno;
    // Still running: the signal's handler let the program go on, so the
    // program still wants its file.
    if (!stopped) return result;
  }
}

void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings) {
  if (auto error = ReplaceConfigFile(fs, settings)) console.IoErrorStop(*error);
}

}  // namespace tovix
