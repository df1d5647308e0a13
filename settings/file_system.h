// The file calls the programs make on tovix.cfg, behind one seam so that
// tests can run them in a directory of their own and inject failures, and
// so that each platform says in its own calls what each one means. Every
// call returns a FileError (kNoFileError when it worked); each platform maps
// its error numbers onto it and retries calls that a signal interrupted.
// No link is ever followed by these calls, except by OpenToRead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/file_error.h"

namespace tovix {

// An open directory or file; kNoHandle when there is none.
using DirHandle = int;
using FileHandle = int;
inline constexpr int kNoHandle = -1;

// Permission bits, numbered as in a POSIX mode; a platform without owners
// gives every file the running user's 0666, or 0444 when read-only.
namespace permission {
inline constexpr uint32_t kAll = 07777;
inline constexpr uint32_t kReadWrite = 0666;
inline constexpr uint32_t kWriteByAnyone = 0222;
inline constexpr uint32_t kWriteByOthers = 0002;
inline constexpr uint32_t kSticky = 01000;
}  // namespace permission

// What stands at a name, as the directory entry has it.
struct FileFacts {
  enum class Kind : uint8_t { Ordinary, Directory, Link, Other };
  Kind kind = Kind::Other;
  uint32_t permissions = 0;  // of permission::kAll
  uint32_t owner = 0;
  uint32_t group = 0;
  uint64_t links = 1;
  uint64_t size = 0;     // bytes
  int64_t modified = 0;  // seconds since 1970
  // Which file this is: the same two numbers are the same file while it
  // exists; 0 and 0 where the platform cannot tell from a name.
  uint64_t device = 0;
  uint64_t file = 0;
  // A file system mounted on this very name (a file bound over another):
  // nothing can take its place by a rename.
  bool mountPoint = false;
  // A directory whose entries may be added but never renamed or removed.
  bool appendOnly = false;

  bool Identified() const { return device != 0 || file != 0; }
};

// The two facts are of one file, as far as the platform can tell.
inline bool SameFile(const FileFacts& a, const FileFacts& b) {
  return !a.Identified() || !b.Identified() || (a.device == b.device && a.file == b.file);
}

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The directory the file system was made for, and the root of the names.
  virtual FileError OpenStart(DirHandle& dir) = 0;
  virtual FileError OpenRoot(DirHandle& dir) = 0;
  // A directory below (or "..", above) an open one.
  virtual FileError OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) = 0;
  virtual void CloseDirectory(DirHandle dir) = 0;
  // Gives `visit` every name in the directory but "." and "..", one at a
  // time as the directory yields them, none kept; stops early when `visit`
  // says false.
  using NameVisitor = std::function<bool(const std::string& name)>;
  virtual FileError VisitNames(DirHandle dir, const NameVisitor& visit) = 0;
  // "." describes the directory itself.
  virtual FileError Look(DirHandle at, const std::string& name, FileFacts& facts) = 0;
  virtual FileError ReadLink(DirHandle at, const std::string& name, std::string& text) = 0;

  // An ordinary file of the start directory, links followed, opened for
  // reading only: anything else (a directory, a pipe, a device) is refused
  // before it is opened, and the open itself never waits.
  virtual FileError OpenToRead(const std::string& name, FileHandle& file) = 0;
  // A new empty file that did not exist, for writing; permissions are
  // limited further as the platform limits new files (the umask).
  virtual FileError CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) = 0;
  // An existing ordinary file, opened to be written over in place; nothing
  // in it changes yet, and the open never waits.
  virtual FileError OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) = 0;

  virtual FileError Describe(FileHandle file, FileFacts& facts) = 0;
  // One call each: `done` says how many bytes went; 0 at the end of a file.
  virtual FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) = 0;
  virtual FileError Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) = 0;
  // Moves a file being read past the zero bytes of a hole that it does not
  // store (a sparse file); it stays put where it has none here, or the
  // platform cannot tell.
  virtual void SkipHole(FileHandle file) = 0;
  // Cuts the file to `length` bytes.
  virtual FileError CutTo(FileHandle file, uint64_t length) = 0;
  // Puts the file's content on the disk.
  virtual FileError Sync(FileHandle file) = 0;
  virtual FileError SetOwner(FileHandle file, uint32_t owner, uint32_t group) = 0;
  virtual FileError SetPermissions(FileHandle file, uint32_t permissions) = 0;
  // Gives the new file `to`, still empty, whatever else of `from` the system
  // enforces or keeps beyond owner, group and mode (access control lists,
  // extended attributes, file attributes), and nothing that `from` lacks;
  // fails when that cannot be done or cannot be told, and then `to` may not
  // stand in for `from`. A platform whose files hold nothing more has
  // nothing to carry.
  virtual FileError CarryOver(FileHandle from, FileHandle to) {
    (void)from;
    (void)to;
    return kNoFileError;
  }
  // The handle is released even when closing reports a failure.
  virtual FileError Close(FileHandle file) = 0;

  // Puts `from` in place of `to` in one step, within one directory.
  virtual FileError Replace(DirHandle at, const std::string& from, const std::string& to) = 0;
  virtual FileError Remove(DirHandle at, const std::string& name) = 0;
  // Makes the directory's entries durable; a directory that cannot be
  // synced is no failure.
  virtual FileError SyncDirectory(DirHandle dir) = 0;

  // The user the program runs as, as file owners are numbered.
  virtual uint32_t RunningUser() = 0;
  // Seconds since 1970, as FileFacts::modified counts them.
  virtual int64_t Now() = 0;
};

// The file system of the machine the programs run on: declared once, its
// calls and what it keeps of open files defined by each platform's folder.
class HostFileSystem : public FileSystem {
 public:
  // Names are relative to `directory` ("." is the current one); the page
  // has its one directory and no other.
  explicit HostFileSystem(const std::string& directory = ".");
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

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
  struct Platform;  // the platform's own handles and names
  std::unique_ptr<Platform> platform_;
};

inline std::unique_ptr<FileSystem> MakeHostFileSystem(const std::string& directory = ".") {
  return std::make_unique<HostFileSystem>(directory);
}

}  // namespace tovix
