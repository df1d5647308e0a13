// The file calls on Windows, behind the same seam: CreateFileW and its
// kin. Windows files have no owners the programs could keep and no links
// that the writer follows; the read-only attribute is the write permission.
#pragma once

#include <string>
#include <vector>

#include "settings/file_system.h"

namespace tovix {

// A Windows error number (GetLastError) as the code table has it.
FileError FileErrorOfWindowsError(unsigned long error);

class WindowsFileSystem : public FileSystem {
 public:
  // Names are relative to `directory` ("." is the current one).
  explicit WindowsFileSystem(std::string directory = ".");
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  FileError OpenStart(DirHandle& dir) override;
  // Links are never followed on Windows, so no name starts at the root.
  FileError OpenRoot(DirHandle& dir) override;
  FileError OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) override;
  void CloseDirectory(DirHandle dir) override;
  FileError VisitNames(DirHandle dir, const NameVisitor& visit) override;
  FileError Look(DirHandle at, const std::string& name, FileFacts& facts) override;
  FileError ReadLink(DirHandle at, const std::string& name, std::string& text) override;
  FileError OpenToRead(const std::string& name, FileHandle& file) override;
  // Written through to the disk.
  FileError CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) override;
  FileError OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) override;
  // The volume and the file's index say which file it is.
  FileError Describe(FileHandle file, FileFacts& facts) override;
  FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) override;
  FileError Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) override;
  // Holes are not looked for.
  void SkipHole(FileHandle file) override;
  FileError CutTo(FileHandle file, uint64_t length) override;
  // FlushFileBuffers.
  FileError Sync(FileHandle file) override;
  // Every file is the running user's here: nothing to give.
  FileError SetOwner(FileHandle file, uint32_t owner, uint32_t group) override;
  // Only the write permission has a Windows form: the read-only attribute.
  FileError SetPermissions(FileHandle file, uint32_t permissions) override;
  FileError Close(FileHandle file) override;
  // One write-through move (MoveFileExW), replacing an existing file.
  FileError Replace(DirHandle at, const std::string& from, const std::string& to) override;
  FileError Remove(DirHandle at, const std::string& name) override;
  // A write-through move is on the disk already.
  FileError SyncDirectory(DirHandle dir) override;
  uint32_t RunningUser() override;
  int64_t Now() override;

 private:
  std::wstring PathIn(DirHandle at, const std::string& name) const;
  void* HandleOf(FileHandle file) const;
  FileError Keep(void* handle, FileHandle& file);

  std::string directory_;
  std::vector<std::string> directories_;  // dir - kFirstHandle indexes this; empty is free
  std::vector<void*> files_;              // file - kFirstHandle indexes this; null is free
};

}  // namespace tovix
