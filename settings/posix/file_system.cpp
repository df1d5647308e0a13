/*
 * Carries out the file operations of HostFileSystem with POSIX calls. A caller opens a starting
 * directory, goes down from it with OpenDirectory, and passes that handle with a name to the calls
 * that look at, create, rename or remove entries; OpenToRead instead opens and closes the starting
 * directory itself. Handles are plain descriptors, and those handed out are the caller's to close.
 * Failures travel through errno into a FileError, so errno must be read before another call can
 * change it.
 */
#include "settings/posix/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "settings/posix/file_attributes.h"
#include "settings/posix/file_extras.h"

namespace tovix {

FileError FileErrorOfErrno(int e) {
  switch (e) {
    // A failure that left errno at 0 is still given a fault, GeneralFailure.
    case 0: return {FileFault::GeneralFailure, 0};
    case ENOENT: return {FileFault::NotFound, e};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {FileFault::PathNotFound, e};
    case EMFILE:
    case ENFILE: return {FileFault::TooManyOpenFiles, e};
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return {FileFault::AccessDenied, e};
    case EEXIST: return {FileFault::Exists, e};
    case ENOSPC:
    case EDQUOT: return {FileFault::DiskFull, e};
    case EFBIG: return {FileFault::FileTooLarge, e};
    case EROFS: return {FileFault::WriteProtected, e};
    case ENXIO:
    case ENODEV: return {FileFault::NoSuchUnit, e};
#ifdef ENOMEDIUM
    case ENOMEDIUM: return {FileFault::DriveNotReady, e};
#endif
    case ENOTTY:
    // On Linux ENOTSUP has the same value, so this label covers it too; a second label would not
    // compile there.
    case EOPNOTSUPP: return {FileFault::UnknownCommand, e};
    case EBADMSG: return {FileFault::DataError, e};
    case ESPIPE: return {FileFault::SeekError, e};
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: return {FileFault::UnknownMedia, e};
#endif
    case EIO: return {FileFault::DeviceFault, e};
    default: return {FileFault::Other, e};
  }
}

namespace {

// Call this straight after the failed call, before a close or other cleanup can overwrite errno.
FileError Failed() { return FileErrorOfErrno(errno); }

FileError Done(int rc) { return rc == 0 ? kNoFileError : Failed(); }

// Calls again what a signal interrupted.
template <typename Call>
auto Retried(Call call) {
  // Other failures come back at once with errno untouched, ready for Failed().
  auto rc = call();
  while (rc < 0 && errno == EINTR) rc = call();
  return rc;
}

FileFacts FactsOf(const struct stat& st) {
  // The mount point and append-only facts are not in struct stat; Look and Describe add them
  // afterwards.
  FileFacts facts;
  facts.kind = S_ISREG(st.st_mode)   ? FileFacts::Kind::Ordinary
               : S_ISDIR(st.st_mode) ? FileFacts::Kind::Directory
               : S_ISLNK(st.st_mode) ? FileFacts::Kind::Link
                                     : FileFacts::Kind::Other;
  // The mask drops the file type bits that st_mode also holds.
  facts.permissions = static_cast<uint32_t>(st.st_mode) & permission::kAll;
  facts.owner = static_cast<uint32_t>(st.st_uid);
  facts.group = static_cast<uint32_t>(st.st_gid);
  facts.links = static_cast<uint64_t>(st.st_nlink);
  facts.size = static_cast<uint64_t>(st.st_size);
  facts.modified = static_cast<int64_t>(st.st_mtime);
  facts.device = static_cast<uint64_t>(st.st_dev);
  // An inode number is unique only within its device, so telling whether two names are one file
  // takes both fields.
  facts.file = static_cast<uint64_t>(st.st_ino);
  return facts;
}

// A directory that may be searched but not read is still a place to work
// in: where the platform has it, it is opened only as a place. A link is
// not followed unless `follow` says so.
FileError OpenDirectoryAt(int at, const char* name, DirHandle& dir, int follow = O_NOFOLLOW) {
  dir = Retried([&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC); });
#ifdef O_PATH
  // A handle opened this way serves as a base for the *at calls but cannot be read or synced,
  // which is why VisitNames and SyncDirectory open "." through it.
  if (dir < 0 && errno == EACCES) {
    dir = Retried([&] { return ::openat(at, name, O_PATH | O_DIRECTORY | follow | O_CLOEXEC); });
  }
#endif
  return dir < 0 ? Failed() : kNoFileError;
}

// A file opened for writing must be an ordinary one.
FileError KeepIfOrdinary(int fd, FileHandle& file) {
  struct stat st {};
  FileError error;
  if (::fstat(fd, &st) != 0) {
    error = Failed();
  } else if (!S_ISREG(st.st_mode)) {
    error = FileErrorOfErrno(EACCES);
  } else {
    file = fd;
    return kNoFileError;
  }
  ::close(fd);
  return error;
}

}  // namespace

struct HostFileSystem::Platform {
  std::string directory;
};

HostFileSystem::HostFileSystem(const std::string& directory)
    : platform_(std::make_unique<Platform>(Platform{directory})) {}

HostFileSystem::~HostFileSystem() = default;

FileError HostFileSystem::OpenStart(DirHandle& dir) {
  // The directory itself may be reached through links: it is where the
  // program was told to work.
  return OpenDirectoryAt(AT_FDCWD, platform_->directory.c_str(), dir, 0);
}

FileError HostFileSystem::OpenRoot(DirHandle& dir) { return OpenDirectoryAt(AT_FDCWD, "/", dir); }

FileError HostFileSystem::OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) {
  return OpenDirectoryAt(at, name.c_str(), dir);
}

void HostFileSystem::CloseDirectory(DirHandle dir) {
  // A failed open leaves the handle negative, and closing that does nothing.
  if (dir >= 0) ::close(dir);
}

FileError HostFileSystem::VisitNames(DirHandle dir, const NameVisitor& visit) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets
  // one of its own. The caller's `dir` stays open, and each visit starts at the first name.
  const int fd = Retried([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return Failed();
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const FileError error = Failed();
    ::close(fd);
    return error;
  }
  std::string name;  // one name at a time, its room used again
  while (const dirent* entry = ::readdir(listing)) {
    name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A visitor that returns false ends the listing early, which still counts as success.
    if (!visit(name)) break;
  }
  ::closedir(listing);
  return kNoFileError;
}

FileError HostFileSystem::Look(DirHandle at, const std::string& name, FileFacts& facts) {
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  facts = FactsOf(st);
  AddMountAndAppendFacts(at, name.c_str(), facts);
  return kNoFileError;
}

FileError HostFileSystem::ReadLink(DirHandle at, const std::string& name, std::string& text) {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlinkat(at, name.c_str(), buffer.data(), buffer.size());
  if (n < 0) return Failed();
  // readlinkat cuts a long text short without an error, so a full buffer may hold only part of it.
  // Texts of up to 4095 bytes are accepted.
  if (n == 0 || static_cast<std::size_t>(n) >= buffer.size()) return FileErrorOfErrno(ENAMETOOLONG);
  text.assign(buffer.data(), static_cast<std::size_t>(n));
  return kNoFileError;
}

FileError HostFileSystem::OpenToRead(const std::string& name, FileHandle& file) {
  DirHandle dir = kNoHandle;
  if (FileError error = OpenStart(dir)) return error;
  // Looked at before the open, so that no pipe or device is ever opened;
  // the open does not wait either, should one take the file's place.
  struct stat st {};
  FileError error;
  // With no flags this follows a link, as the open below does; OpenToWrite refuses one.
  if (::fstatat(dir, name.c_str(), &st, 0) != 0) {
    error = Failed();
  } else if (!S_ISREG(st.st_mode)) {
    error = FileErrorOfErrno(EACCES);
  } else {
    const int fd = Retried([&] { return ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    // The name may lead to another file by the time it is opened, so the opened file itself is
    // checked again.
    error = fd < 0 ? Failed() : KeepIfOrdinary(fd, file);
  }
  ::close(dir);
  return error;
}

// O_EXCL makes an existing name, even a dangling link, fail with Exists. The umask may take away
// more of the permissions, and bits above 0777 are dropped, so exact ones need SetPermissions
// afterwards.
FileError HostFileSystem::CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) {
  const int fd = Retried([&] {
    return ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    static_cast<mode_t>(permissions & 0777));
  });
  if (fd < 0) return Failed();
  file = fd;
  return kNoFileError;
}

// The old bytes stay until Write or CutTo changes them, as there is no O_TRUNC. O_NONBLOCK keeps
// the open from waiting on a pipe: without a reader it fails with ENXIO, which becomes NoSuchUnit.
FileError HostFileSystem::OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) {
  const int fd = Retried(
      [&] { return ::openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return Failed();
  return KeepIfOrdinary(fd, file);
}

FileError HostFileSystem::Describe(FileHandle file, FileFacts& facts) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return Failed();
  facts = FactsOf(st);
  // The empty name asks about the open file itself.
  AddMountAndAppendFacts(file, "", facts);
  return kNoFileError;
}

// For a nonzero size, no error with `done` at 0 means the end of the file.
FileError HostFileSystem::Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  const ssize_t n = Retried([&] { return ::read(file, buffer, size); });
  if (n < 0) return Failed();
  done = static_cast<std::size_t>(n);
  return kNoFileError;
}

// One call may take fewer bytes than asked; the caller goes on from `done`.
FileError HostFileSystem::Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  const ssize_t n = Retried([&] { return ::write(file, buffer, size); });
  if (n < 0) return Failed();
  done = static_cast<std::size_t>(n);
  return kNoFileError;
}

// Moves the file's offset past a hole, whose bytes would read as zeros, to the next data. With a
// hole from 4096 to 8191 and data after it, an offset of 4096 becomes 8192; an offset already in
// data stays.
void HostFileSystem::SkipHole(FileHandle file) {
#ifdef SEEK_DATA
  const off_t at = ::lseek(file, 0, SEEK_CUR);
  if (at < 0) return;
  off_t data = ::lseek(file, at, SEEK_DATA);
  if (data < 0 && errno == ENXIO) {
    // Nothing but a hole up to the end.
    data = ::lseek(file, 0, SEEK_END);
  }
  // A file system that cannot tell, or a file that shrank: stay put.
  if (data < at) ::lseek(file, at, SEEK_SET);
#else
  (void)file;
#endif
}

// A length beyond the end makes the file longer, the added bytes reading as zeros.
FileError HostFileSystem::CutTo(FileHandle file, uint64_t length) {
  return Done(Retried([&] { return ::ftruncate(file, static_cast<off_t>(length)); }));
}

FileError HostFileSystem::Sync(FileHandle file) { return Done(Retried([&] { return ::fsync(file); })); }

// Changing the owner can clear the set-user-ID and set-group-ID bits, so set the permissions after
// this, not before.
FileError HostFileSystem::SetOwner(FileHandle file, uint32_t owner, uint32_t group) {
  return Done(::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

// Unlike the mode given to CreateNew, these bits are not cut by the umask.
FileError HostFileSystem::SetPermissions(FileHandle file, uint32_t permissions) {
  return Done(::fchmod(file, static_cast<mode_t>(permissions & permission::kAll)));
}

FileError HostFileSystem::CarryOver(FileHandle from, FileHandle to) { return CarryAttributes(from, to); }

// Close is not run through Retried: a second close could hit a descriptor that another thread has
// just been given under the same number.
FileError HostFileSystem::Close(FileHandle file) {
  // Interrupted, the descriptor is released all the same.
  if (::close(file) != 0 && errno != EINTR) return Failed();
  return kNoFileError;
}

// Both names are in one directory. An existing file at `to` is replaced in one step, so others see
// the old file or the new one.
FileError HostFileSystem::Replace(DirHandle at, const std::string& from, const std::string& to) {
  return Done(::renameat(at, from.c_str(), at, to.c_str()));
}

FileError HostFileSystem::Remove(DirHandle at, const std::string& name) {
  // Without AT_REMOVEDIR a directory of that name is not removed.
  return Done(::unlinkat(at, name.c_str(), 0));
}

FileError HostFileSystem::SyncDirectory(DirHandle dir) {
  int rc = Retried([&] { return ::fsync(dir); });
  if (rc != 0 && errno == EBADF) {
    // Opened only as a place: the directory must be opened to be synced.
    const int fd = Retried([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // A directory that may not be read cannot be opened for this, and that counts as success, like
    // the cases below.
    if (fd < 0) return errno == EACCES ? kNoFileError : Failed();
    rc = Retried([&] { return ::fsync(fd); });
    const int saved = errno;
    ::close(fd);
    // The close may have changed errno, which the tests below still need from fsync.
    errno = saved;
  }
  if (rc == 0) return kNoFileError;
  // A file system that cannot sync a directory says so; that is no failure.
  if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EACCES) return kNoFileError;
  return Failed();
}

// The effective user, who becomes the owner of newly created files, not the one who started the
// program.
uint32_t HostFileSystem::RunningUser() { return static_cast<uint32_t>(::geteuid()); }

// Whole seconds since the epoch, on the same scale as FileFacts::modified.
int64_t HostFileSystem::Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tovix
