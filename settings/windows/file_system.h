// The file calls on Windows, behind the same seam: CreateFileW and its
// kin, with the Windows error number left in errno on failure (see
// RunErrorCode). Open takes the POSIX flags; the ones that mean nothing to
// Windows files are defined as no flags at all.
#pragma once

#include <fcntl.h>

#include <string>
#include <vector>

#include "settings/file_system.h"

#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows handles are not inherited unless asked
#endif

namespace tovix {

class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(std::string directory = ".");
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  int Open(const std::string& name, int flags, mode_t mode = 0) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* buffer, size_t size) override;
  // FlushFileBuffers.
  int Fsync(int fd) override;
  // Only the write permission has a Windows form: the read-only attribute.
  int Fchmod(int fd, mode_t mode) override;
  int Close(int fd) override;
  // One step, replacing an existing file, done on the disk before it returns.
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& name) override;
  // st_mode is S_IFDIR or S_IFREG, with write bits unless read-only.
  int Stat(const std::string& name, struct stat* result, bool follow) override;
  // Windows links are replaced as files; there is nothing to read.
  ssize_t Readlink(const std::string& name, char* buffer, size_t size) override;
  // A write-through move is on the disk already.
  int SyncDirectoryOf(const std::string& name) override;

  const std::string& directory() const { return directory_; }

 private:
  std::wstring Resolve(const std::string& name) const;
  void* HandleOf(int fd);

  std::string directory_;
  std::vector<void*> handles_;  // fd - kFirstFd indexes this; null is free
};

// The file system the programs use on the machine they run on.
using HostFileSystem = WindowsFileSystem;

}  // namespace tovix
