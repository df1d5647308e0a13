// The file calls on POSIX: every name is looked up relative to an open
// directory (openat and its kin), so that a name swapped meanwhile changes
// nothing outside that directory.
#pragma once

#include <string>

#include "settings/file_system.h"

namespace tovix {

// The error numbers of a failed call, as the code table has them.
FileError FileErrorOfErrno(int errnoValue);

class PosixFileSystem : public FileSystem {
 public:
  // Names are relative to `directory` ("." is the current one).
  explicit PosixFileSystem(std::string directory = ".");

  FileError OpenStart(DirHandle& dir) override;
  FileError OpenRoot(DirHandle& dir) override;
  FileError OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) override;
  void CloseDirectory(DirHandle dir) override;
  FileError VisitNames(DirHandle dir, const NameVisitor& visit) override;
  FileError Look(DirHandle at, const std::string& name, FileFacts& facts) override;
  FileError ReadLink(DirHandle at, const std::string& name, std::string& text) override;
  FileError OpenToRead(const std::string& name, FileHandle& file) override;
  FileError CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) override;
  FileError OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) override;
  FileError Describe(FileHandle file, FileFacts& facts) override;
  FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) override;
  FileError Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) override;
  void SkipHole(FileHandle file) override;
  FileError CutTo(FileHandle file, uint64_t length) override;
  FileError Sync(FileHandle file) override;
  FileError SetOwner(FileHandle file, uint32_t owner, uint32_t group) override;
  FileError SetPermissions(FileHandle file, uint32_t permissions) override;
  FileError CarryOver(FileHandle from, FileHandle to) override;
  FileError Close(FileHandle file) override;
  FileError Replace(DirHandle at, const std::string& from, const std::string& to) override;
  FileError Remove(DirHandle at, const std::string& name) override;
  FileError SyncDirectory(DirHandle dir) override;
  uint32_t RunningUser() override;
  int64_t Now() override;

 private:
  std::string directory_;
};

}  // namespace tovix
