// Linux: extended attributes (access control lists are the attribute
// system.posix_acl_access), the inode flags of chattr(1) and the project
// of project quotas.
#include "settings/posix/file_attributes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <map>
#include <string>

#include "settings/posix/file_system.h"

namespace tovix {

namespace {

using Attributes = std::map<std::string, std::string>;

// File capabilities are taken off a file by any change of its bytes; the new
// bytes never carry them, whichever way they are written.
constexpr const char* kCapabilities = "security.capability";

// The flags a user or root sets, each of which rules how the file is kept
// or used. Immutable and append-only forbid the write itself (the old file
// could not have been opened for it); the rest are the file system's own
// bookkeeping (extents, inline data, encryption, verity, indexes).
constexpr unsigned kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                   FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                                   FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;
constexpr unsigned kForbiddingFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

FileError Failed() { return FileErrorOfErrno(errno); }

// A file system that has no such thing says so with one of these.
bool Unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == ENOTTY || e == ENOSYS || e == EINVAL; }

// Calls `call(buffer, size)` with a buffer as large as it needs; the
// attribute may grow between the call that sizes it and the one that reads.
template <typename Call>
FileError ReadSized(Call call, std::string& text) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return Failed();
    text.assign(static_cast<std::size_t>(size), '\0');
    if (size == 0) return kNoFileError;
    const ssize_t n = call(text.data(), text.size());
    if (n >= 0) {
      text.resize(static_cast<std::size_t>(n));
      return kNoFileError;
    }
    if (errno != ERANGE) return Failed();
  }
  return FileErrorOfErrno(ERANGE);
}

// Every extended attribute of the file that the running user may see, but
// the file capabilities. A file system without them has none.
FileError ReadAttributes(int fd, Attributes& attributes) {
  attributes.clear();
  std::string names;
  if (FileError error = ReadSized([&](char* b, std::size_t s) { return ::flistxattr(fd, b, s); }, names)) {
    return Unsupported(error.number) ? kNoFileError : error;
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? names.size() : end + 1;
    if (name.empty() || name == kCapabilities) continue;
    std::string value;
    if (FileError error =
            ReadSized([&](char* b, std::size_t s) { return ::fgetxattr(fd, name.c_str(), b, s); }, value)) {
      return error;
    }
    attributes[name] = std::move(value);
  }
  return kNoFileError;
}

// The new file's attributes made the old one's: what the directory gave it
// (a default access control list) and the old one lacks is taken off.
FileError CarryExtendedAttributes(int from, int to) {
  Attributes old;
  Attributes now;
  if (FileError error = ReadAttributes(from, old)) return error;
  if (FileError error = ReadAttributes(to, now)) return error;
  if (now == old) return kNoFileError;
  for (const auto& [name, value] : now) {
    if (old.count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0) return Failed();
  }
  for (const auto& [name, value] : old) {
    auto it = now.find(name);
    if (it != now.end() && it->second == value) continue;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return Failed();
  }
  if (FileError error = ReadAttributes(to, now)) return error;
  return now == old ? kNoFileError : FileErrorOfErrno(EPERM);
}

// The flags, or none where the file system has no flags.
FileError ReadFlags(int fd, unsigned& flags) {
  int value = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
    flags = 0;
    return Unsupported(errno) ? kNoFileError : Failed();
  }
  flags = static_cast<unsigned>(value);
  return kNoFileError;
}

FileError CarryFlags(int from, int to) {
  unsigned old = 0;
  unsigned now = 0;
  if (FileError error = ReadFlags(from, old)) return error;
  if ((old & kForbiddingFlags) != 0) return FileErrorOfErrno(EPERM);
  if (FileError error = ReadFlags(to, now)) return error;
  if ((old & kCarriedFlags) == (now & kCarriedFlags)) return kNoFileError;
  const int wanted = static_cast<int>((now & ~kCarriedFlags) | (old & kCarriedFlags));
  if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0) return Failed();
  if (FileError error = ReadFlags(to, now)) return error;
  return (old & kCarriedFlags) == (now & kCarriedFlags) ? kNoFileError : FileErrorOfErrno(EPERM);
}

// The project counts the file's blocks against its quota; a new file takes
// its directory's.
FileError CarryProject(int from, int to) {
  fsxattr old{};
  fsxattr now{};
  if (::ioctl(from, FS_IOC_FSGETXATTR, &old) != 0) return Unsupported(errno) ? kNoFileError : Failed();
  if (::ioctl(to, FS_IOC_FSGETXATTR, &now) != 0) return Failed();
  if (old.fsx_projid == now.fsx_projid) return kNoFileError;
  now.fsx_projid = old.fsx_projid;
  if (::ioctl(to, FS_IOC_FSSETXATTR, &now) != 0) return Failed();
  if (::ioctl(to, FS_IOC_FSGETXATTR, &now) != 0) return Failed();
  return old.fsx_projid == now.fsx_projid ? kNoFileError : FileErrorOfErrno(EPERM);
}

}  // namespace

FileError CarryAttributes(int from, int to) {
  if (FileError error = CarryExtendedAttributes(from, to)) return error;
  if (FileError error = CarryFlags(from, to)) return error;
  return CarryProject(from, to);
}

bool CanCarryAttributes() { return true; }

}  // namespace tovix
