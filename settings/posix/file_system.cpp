#include "settings/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovix {

PosixFileSystem::PosixFileSystem(std::string directory) : directory_(std::move(directory)) {}

std::string PosixFileSystem::Resolve(const std::string& name) const {
  if (!name.empty() && name.front() == '/') return name;
  if (directory_.empty() || directory_ == ".") return name;
  return directory_ + "/" + name;
}

int PosixFileSystem::Open(const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(Resolve(name).c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t PosixFileSystem::Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t PosixFileSystem::Write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
int PosixFileSystem::Fsync(int fd) { return ::fsync(fd); }
int PosixFileSystem::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixFileSystem::Close(int fd) { return ::close(fd); }
int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(Resolve(from).c_str(), Resolve(to).c_str());
}
int PosixFileSystem::Unlink(const std::string& name) { return ::unlink(Resolve(name).c_str()); }
int PosixFileSystem::Stat(const std::string& name, struct stat* result, bool follow) {
  return follow ? ::stat(Resolve(name).c_str(), result) : ::lstat(Resolve(name).c_str(), result);
}
ssize_t PosixFileSystem::Readlink(const std::string& name, char* buffer, size_t size) {
  return ::readlink(Resolve(name).c_str(), buffer, size);
}

int PosixFileSystem::SyncDirectoryOf(const std::string& name) {
  const std::string path = Resolve(name);
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return rc;
}

}  // namespace tovix
