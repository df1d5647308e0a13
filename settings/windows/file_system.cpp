#include "settings/windows/file_system.h"

#include <windows.h>

#include <cerrno>
#include <limits>

namespace tovix {

namespace {

// Numbers below this would look like the standard streams.
constexpr int kFirstFd = 3;

int Failed() {
  errno = static_cast<int>(GetLastError());
  return -1;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name.front() == '/' || name.front() == '\\')) || (name.size() > 1 && name[1] == ':');
}

}  // namespace

WindowsFileSystem::WindowsFileSystem(std::string directory) : directory_(std::move(directory)) {}

WindowsFileSystem::~WindowsFileSystem() {
  for (void* handle : handles_) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

std::wstring WindowsFileSystem::Resolve(const std::string& name) const {
  if (IsAbsolute(name) || directory_.empty() || directory_ == ".") return Widen(name);
  return Widen(directory_ + "\\" + name);
}

void* WindowsFileSystem::HandleOf(int fd) {
  const int slot = fd - kFirstFd;
  if (slot < 0 || slot >= static_cast<int>(handles_.size()) || handles_[slot] == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return handles_[slot];
}

int WindowsFileSystem::Open(const std::string& name, int flags, mode_t mode) {
  DWORD access = 0;
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY: access = GENERIC_WRITE; break;
    case O_RDWR: access = GENERIC_READ | GENERIC_WRITE; break;
    default: access = GENERIC_READ; break;
  }
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    disposition = CREATE_NEW;
  } else if (flags & O_CREAT) {
    disposition = (flags & O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if (flags & O_TRUNC) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if ((flags & O_CREAT) && (mode & S_IWUSR) == 0 && mode != 0) attributes = FILE_ATTRIBUTE_READONLY;
  // What is written goes to the disk, not only to the cache.
  if (access & GENERIC_WRITE) attributes |= FILE_FLAG_WRITE_THROUGH;
  // Others may read, write, and replace the file while it is open, as on
  // POSIX; nothing here holds a lock on it.
  const HANDLE handle = CreateFileW(Resolve(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i] == nullptr) {
      handles_[i] = handle;
      return kFirstFd + static_cast<int>(i);
    }
  }
  handles_.push_back(handle);
  return kFirstFd + static_cast<int>(handles_.size() - 1);
}

ssize_t WindowsFileSystem::Read(int fd, void* buffer, size_t size) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return Failed();
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, std::numeric_limits<DWORD>::max()));
  if (!ReadFile(handle, buffer, want, &got, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return Failed();
  }
  return static_cast<ssize_t>(got);
}

ssize_t WindowsFileSystem::Write(int fd, const void* buffer, size_t size) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return Failed();
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, std::numeric_limits<DWORD>::max()));
  if (!WriteFile(handle, buffer, want, &put, nullptr)) return Failed();
  return static_cast<ssize_t>(put);
}

int WindowsFileSystem::Fsync(int fd) {
  void* handle = HandleOf(fd);
  if (handle == nullptr || !FlushFileBuffers(handle)) return Failed();
  return 0;
}

int WindowsFileSystem::Fchmod(int fd, mode_t mode) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return Failed();
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return Failed();
  DWORD attributes = info.FileAttributes & ~FILE_ATTRIBUTE_NORMAL;
  attributes = (mode & S_IWUSR) ? (attributes & ~FILE_ATTRIBUTE_READONLY) : (attributes | FILE_ATTRIBUTE_READONLY);
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) return Failed();
  return 0;
}

int WindowsFileSystem::Close(int fd) {
  void* handle = HandleOf(fd);
  if (handle == nullptr) return Failed();
  handles_[fd - kFirstFd] = nullptr;
  if (!CloseHandle(handle)) return Failed();
  return 0;
}

int WindowsFileSystem::Rename(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Resolve(from).c_str(), Resolve(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Failed();
  }
  return 0;
}

int WindowsFileSystem::Unlink(const std::string& name) {
  if (!DeleteFileW(Resolve(name).c_str())) return Failed();
  return 0;
}

int WindowsFileSystem::Stat(const std::string& name, struct stat* result, bool) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Resolve(name).c_str(), GetFileExInfoStandard, &data)) return Failed();
  *result = {};
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  result->st_mode = static_cast<decltype(result->st_mode)>((directory ? S_IFDIR : S_IFREG) | S_IRUSR |
                                                           (readOnly ? 0 : S_IWUSR));
  result->st_size = static_cast<decltype(result->st_size)>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                                           data.nFileSizeLow);
  return 0;
}

ssize_t WindowsFileSystem::Readlink(const std::string&, char*, size_t) {
  errno = ERROR_NOT_A_REPARSE_POINT;
  return -1;
}

int WindowsFileSystem::SyncDirectoryOf(const std::string&) { return 0; }

}  // namespace tovix
