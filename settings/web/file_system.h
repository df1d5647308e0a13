// The page's file calls: one directory of files, the ones the program
// writes kept in the browser's storage (tovix_host.js). A file's bytes go
// to the storage whole, in one step, when it is synced or put in place of
// another, so what the storage holds under a name is always one whole file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "settings/file_system.h"

namespace tovix {

class WebFileSystem : public FileSystem {
 public:
  // The files the page's storage holds now.
  WebFileSystem();

  // One directory, the start and the root alike; it holds no directories.
  FileError OpenStart(DirHandle& dir) override;
  FileError OpenRoot(DirHandle& dir) override;
  FileError OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) override;
  void CloseDirectory(DirHandle dir) override;
  FileError VisitNames(DirHandle dir, const NameVisitor& visit) override;
  FileError Look(DirHandle at, const std::string& name, FileFacts& facts) override;
  // The storage holds no links.
  FileError ReadLink(DirHandle at, const std::string& name, std::string& text) override;
  FileError OpenToRead(const std::string& name, FileHandle& file) override;
  FileError CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) override;
  FileError OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) override;
  FileError Describe(FileHandle file, FileFacts& facts) override;
  FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) override;
  FileError Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) override;
  void SkipHole(FileHandle file) override;
  FileError CutTo(FileHandle file, uint64_t length) override;
  // The file's bytes to the storage, whole; a full storage is a full disk.
  FileError Sync(FileHandle file) override;
  // Every file is the running user's.
  FileError SetOwner(FileHandle file, uint32_t owner, uint32_t group) override;
  FileError SetPermissions(FileHandle file, uint32_t permissions) override;
  FileError Close(FileHandle file) override;
  // The storage's entry of `to` set to the new bytes in one step, then
  // `from`'s removed.
  FileError Replace(DirHandle at, const std::string& from, const std::string& to) override;
  FileError Remove(DirHandle at, const std::string& name) override;
  FileError SyncDirectory(DirHandle dir) override;
  uint32_t RunningUser() override;
  int64_t Now() override;

 private:
  struct File {
    std::string bytes;
    int64_t modified = 0;
    uint32_t permissions = permission::kReadWrite;
    uint64_t number = 0;  // which file this is, kept by a rename
  };
  struct Open {
    std::string name;  // empty: the handle is free
    std::size_t at = 0;
  };

  File* FileOf(FileHandle handle);
  FileError Keep(const std::string& name, FileHandle& file);
  FileError Store(const std::string& name, const File& file);
  FileFacts FactsOf(const File& file) const;

  std::map<std::string, File> files_;
  std::vector<Open> open_;  // handle - kFirstHandle indexes this
  uint64_t numbered_ = 0;   // files numbered so far
};

}  // namespace tovix
