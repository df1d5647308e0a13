// The file calls the programs make on tovix.cfg, behind one seam so that
// tests can run them in a directory of their own and inject failures.
// Each call behaves like its POSIX namesake: -1 with errno set on failure.
// Names are relative to the directory the file system was made for.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace tovix {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const std::string& name, int flags, mode_t mode = 0) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t size) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& name) = 0;
  // lstat when follow is false.
  virtual int Stat(const std::string& name, struct stat* result, bool follow) = 0;
  virtual ssize_t Readlink(const std::string& name, char* buffer, size_t size) = 0;
  // Makes a rename within the directory of name durable.
  virtual int SyncDirectoryOf(const std::string& name) = 0;
};

// The real calls, relative to a directory ("." is the current one).
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string directory = ".");
  int Open(const std::string& name, int flags, mode_t mode = 0) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* buffer, size_t size) override;
  int Fsync(int fd) override;
  int Fchmod(int fd, mode_t mode) override;
  int Close(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& name) override;
  int Stat(const std::string& name, struct stat* result, bool follow) override;
  ssize_t Readlink(const std::string& name, char* buffer, size_t size) override;
  int SyncDirectoryOf(const std::string& name) override;

  const std::string& directory() const { return directory_; }

 private:
  std::string Resolve(const std::string& name) const;
  std::string directory_;
};

#ifndef _WIN32
// The file system the programs use on the machine they run on.
using HostFileSystem = PosixFileSystem;
#endif

}  // namespace tovix

#ifdef _WIN32
#include "settings/windows/file_system.h"  // HostFileSystem on Windows
#endif
