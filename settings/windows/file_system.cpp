// The file calls on Windows, behind the same seam: CreateFileW and its
// kin. Windows files have no owners the programs could keep and no links
// that the writer follows; the read-only attribute is the write permission.
#include "settings/windows/file_system.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tovix {

// Turns a Windows error code into the fault the callers branch on, keeping the code itself beside
// it. Named cases come first, then the contiguous run of device errors through a table, and the
// rest become Other. A new code outside that run needs its own case here, or callers can tell it
// only by its number.
FileError FileErrorOfWindowsError(unsigned long e) {
  switch (e) {
    // A failed call may leave no error code behind. It must still count as a failure, so 0 gets a
    // fault of its own.
    case 0: return {FileFault::GeneralFailure, 0};
    case ERROR_FILE_NOT_FOUND: return {FileFault::NotFound, static_cast<int>(e)};
    case ERROR_PATH_NOT_FOUND: return {FileFault::PathNotFound, static_cast<int>(e)};
    case ERROR_TOO_MANY_OPEN_FILES: return {FileFault::TooManyOpenFiles, static_cast<int>(e)};
    case ERROR_ACCESS_DENIED: return {FileFault::AccessDenied, static_cast<int>(e)};
    // Two codes say that the name is taken, depending on the call; both become Exists.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return {FileFault::Exists, static_cast<int>(e)};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return {FileFault::DiskFull, static_cast<int>(e)};
    default: break;
  }
  // The device errors, in the table's order.
  static constexpr FileFault kDevice[] = {
      FileFault::WriteProtected, FileFault::NoSuchUnit,     FileFault::DriveNotReady,  FileFault::UnknownCommand,
      FileFault::DataError,      FileFault::BadRequestLength, FileFault::SeekError,    FileFault::UnknownMedia,
      FileFault::SectorNotFound, FileFault::OutOfPaper,     FileFault::WriteFault,     FileFault::ReadFault,
      FileFault::GeneralFailure,
  };
  // The table is indexed by position, so an entry too many or too few would go unnoticed at run
  // time. The codes run from 19 to 31, which makes 13 entries.
  static_assert(std::size(kDevice) == ERROR_GEN_FAILURE - ERROR_WRITE_PROTECT + 1);
  // For example ERROR_CRC is 23, and 23 - 19 = 4 picks DataError. ERROR_SHARING_VIOLATION, 32, is
  // just past the run and ends as Other.
  if (e >= ERROR_WRITE_PROTECT && e <= ERROR_GEN_FAILURE) return {kDevice[e - ERROR_WRITE_PROTECT], static_cast<int>(e)};
  return {FileFault::Other, static_cast<int>(e)};
}

namespace {

// Numbers below this would look like the standard streams.
constexpr int kFirstHandle = 3;
// 100-nanosecond steps from 1601 to 1970.
constexpr int64_t kEpochSteps = 116444736000000000LL;

// Reads the thread's last error, so it has to come straight after the call that failed: another
// Windows call in between, even a CloseHandle, may overwrite the code.
FileError Failed() { return FileErrorOfWindowsError(GetLastError()); }

// Names are bytes in the system's ANSI code page. The first call only measures, the second fills
// the string. The length is passed explicitly, so no terminating null is counted in.
std::wstring Widen(const std::string& text) {
  // The conversion call treats a length of 0 as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// The way back from Widen, through the same code page, for names and paths that Windows hands out
// in wide characters. It measures first and then fills, in the same manner.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

// Joins the two 32-bit halves, moves the start from 1601 to 1970 and drops the fraction of a
// second: kEpochSteps + 25000000 steps give 2.
int64_t SecondsOf(const FILETIME& time) {
  const int64_t steps = (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (steps - kEpochSteps) / 10000000;
}

// The part that Look and Describe share. Size is left to both of them, and device and file index
// to Describe, because they come from different Windows structures.
FileFacts FactsOf(DWORD attributes, const FILETIME& written, uint64_t links) {
  FileFacts facts;
  facts.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileFacts::Kind::Directory : FileFacts::Kind::Ordinary;
  facts.permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : permission::kReadWrite;
  facts.links = links;
  facts.modified = SecondsOf(written);
  return facts;
}

// Others may read, write, and replace the file while it is open, as on
// POSIX; nothing here holds a lock on it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// Two tables of slots behind the handle numbers. An open file is a Windows handle, but an open
// directory is only its path, which PathIn puts before a name at each call. A freed slot is used
// again, so a number means nothing once it has been closed.
struct HostFileSystem::Platform {
  explicit Platform(std::string start) : directory(std::move(start)) {}
  // Closes the files still open; the directories hold nothing of the system's.
  ~Platform() {
    for (void* handle : files) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
  // A copy would own the same Windows handles and close them a second time.
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  std::wstring PathIn(DirHandle at, const std::string& name) const;
  void* HandleOf(FileHandle file) const;
  FileError Keep(void* handle, FileHandle& file);

  // The start directory, which PathIn falls back on when a handle number has no slot.
  std::string directory;
  std::vector<std::string> directories;  // dir - kFirstHandle indexes this; empty is free
  std::vector<void*> files;              // file - kFirstHandle indexes this; null is free
};

// Nothing is opened or checked here: a start directory that does not exist shows up as the error
// of the first call that uses it.
HostFileSystem::HostFileSystem(const std::string& directory) : platform_(std::make_unique<Platform>(directory)) {}

// Defined here, where Platform is complete, since unique_ptr must see the whole type to delete it.
HostFileSystem::~HostFileSystem() = default;

// The path of `name` in the directory `at`. In a directory `data`, the name `a.cfg` gives
// `data\a.cfg` and `.` gives `data` itself; in the directory `.` the name stays bare, relative to
// the process's current directory.
std::wstring HostFileSystem::Platform::PathIn(DirHandle at, const std::string& name) const {
  const int slot = at - kFirstHandle;
  const std::string& dir = slot >= 0 && slot < static_cast<int>(directories.size()) ? directories[slot] : directory;
  if (name == ".") return Widen(dir);
  if (dir.empty() || dir == ".") return Widen(name);
  return Widen(dir + "\\" + name);
}

// Null for a number that was never given out or is closed already. The last error is set as well,
// so callers can answer with Failed() just as after a failing Windows call.
void* HostFileSystem::Platform::HandleOf(FileHandle file) const {
  const int slot = file - kFirstHandle;
  if (slot < 0 || slot >= static_cast<int>(files.size()) || files[slot] == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return files[slot];
}

// Takes over the Windows handle, which from here on Close or the destructor closes. The first free
// slot is used: with slots 0 and 2 taken, the new file gets slot 1 and so the number 4.
FileError HostFileSystem::Platform::Keep(void* handle, FileHandle& file) {
  auto free = std::find(files.begin(), files.end(), nullptr);
  if (free == files.end()) free = files.insert(files.end(), nullptr);
  *free = handle;
  file = kFirstHandle + static_cast<int>(free - files.begin());
  return kNoFileError;
}

// Relies on kNoHandle matching no slot, so that PathIn turns to the start directory.
FileError HostFileSystem::OpenStart(DirHandle& dir) { return OpenDirectory(kNoHandle, ".", dir); }

// Links are never followed on Windows, so no name starts at the root.
FileError HostFileSystem::OpenRoot(DirHandle&) { return FileErrorOfWindowsError(ERROR_PATH_NOT_FOUND); }

FileError HostFileSystem::OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) {
  const std::wstring path = platform_->PathIn(at, name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A directory that is not there is a path not found, as DOS has it.
  if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND) return Failed();
  // An ordinary file under that name is refused in the same way as a missing one.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return FileErrorOfWindowsError(ERROR_PATH_NOT_FOUND);
  }
  // The stored path must not be empty, because an empty string marks a free slot.
  std::string narrow = path.empty() ? std::string(1, '.') : Narrow(path);
  std::vector<std::string>& directories = platform_->directories;
  auto free = std::find(directories.begin(), directories.end(), std::string());
  if (free == directories.end()) free = directories.insert(directories.end(), std::string());
  *free = std::move(narrow);
  dir = kFirstHandle + static_cast<int>(free - directories.begin());
  return kNoFileError;
}

// Emptying the path frees the slot for the next OpenDirectory; a number out of range is ignored.
void HostFileSystem::CloseDirectory(DirHandle dir) {
  const int slot = dir - kFirstHandle;
  std::vector<std::string>& directories = platform_->directories;
  if (slot >= 0 && slot < static_cast<int>(directories.size())) directories[slot].clear();
}

FileError HostFileSystem::VisitNames(DirHandle dir, const NameVisitor& visit) {
  WIN32_FIND_DATAW entry{};
  // The search takes a pattern, not a directory: `data` becomes `data\*`. This call already
  // delivers the first entry, hence the loop that tests at its end.
  const HANDLE find = FindFirstFileW((platform_->PathIn(dir, ".") + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return Failed();
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L".." && !visit(Narrow(name))) break;
  } while (FindNextFileW(find, &entry));
  // Reached too when the visitor stops the walk by returning false, which counts as success; the
  // search handle is released either way.
  FindClose(find);
  return kNoFileError;
}

// Asks by name without opening the file, so device and file index are not filled in and the link
// count is simply given as 1. Use Describe to tell which file it is.
FileError HostFileSystem::Look(DirHandle at, const std::string& name, FileFacts& facts) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(platform_->PathIn(at, name).c_str(), GetFileExInfoStandard, &data)) return Failed();
  facts = FactsOf(data.dwFileAttributes, data.ftLastWriteTime, 1);
  facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return kNoFileError;
}

FileError HostFileSystem::ReadLink(DirHandle, const std::string&, std::string&) {
  return FileErrorOfWindowsError(ERROR_NOT_A_REPARSE_POINT);
}

// The name is taken from the start directory. Look comes first so that a directory is refused as
// access denied before any open is tried.
FileError HostFileSystem::OpenToRead(const std::string& name, FileHandle& file) {
  FileFacts facts;
  if (FileError error = Look(kNoHandle, name, facts)) return error;
  if (facts.kind != FileFacts::Kind::Ordinary) return FileErrorOfWindowsError(ERROR_ACCESS_DENIED);
  const std::wstring path = platform_->PathIn(kNoHandle, name);
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  // A name can also open a console, a port or a pipe. The handle is in no slot yet, so it has to
  // be closed here.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return FileErrorOfWindowsError(ERROR_ACCESS_DENIED);
  }
  return platform_->Keep(handle, file);
}

// Written through to the disk.
FileError HostFileSystem::CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) {
  DWORD attributes = FILE_FLAG_WRITE_THROUGH;
  // The attribute binds later opens only; the handle made by this very call can still write.
  attributes |= (permissions & permission::kWriteByAnyone) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  const std::wstring path = platform_->PathIn(at, name);
  // CREATE_NEW makes the check and the creation one step: a name already taken fails as Exists and
  // the file there is untouched.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  return platform_->Keep(handle, file);
}

// Neither creates nor shortens the file: writing starts at offset 0 over the old bytes, and what
// lies beyond them stays until CutTo. A read-only file fails with access denied.
FileError HostFileSystem::OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) {
  const std::wstring path = platform_->PathIn(at, name);
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return FileErrorOfWindowsError(ERROR_ACCESS_DENIED);
  }
  return platform_->Keep(handle, file);
}

// The volume and the file's index say which file it is.
FileError HostFileSystem::Describe(FileHandle file, FileFacts& facts) {
  void* handle = platform_->HandleOf(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == nullptr || !GetFileInformationByHandle(handle, &info)) return Failed();
  facts = FactsOf(info.dwFileAttributes, info.ftLastWriteTime, info.nNumberOfLinks);
  facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.device = info.dwVolumeSerialNumber;
  facts.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return kNoFileError;
}

// One call may deliver less than `size`, so callers go on by `done`. Success with `done` at 0 for
// a nonzero size means the end of the file.
FileError HostFileSystem::Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  void* handle = platform_->HandleOf(file);
  if (handle == nullptr) return Failed();
  DWORD got = 0;
  // The system call counts in 32 bits: a request for 5000000000 bytes is cut to 4294967295 instead
  // of wrapping round to a small number.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  if (!ReadFile(handle, buffer, want, &got, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return kNoFileError;
    return Failed();
  }
  done = got;
  return kNoFileError;
}

// As with Read, `done` may be less than `size`, and the caller has to write the rest; it stays 0
// on failure.
FileError HostFileSystem::Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  void* handle = platform_->HandleOf(file);
  if (handle == nullptr) return Failed();
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  if (!WriteFile(handle, buffer, want, &put, nullptr)) return Failed();
  done = put;
  return kNoFileError;
}

// Holes are not looked for.
void HostFileSystem::SkipHole(FileHandle) {}

// SetEndOfFile cuts at the current position, so the position is moved first and stays there: the
// next Write goes on at `length`. A length beyond the end makes the file longer.
FileError HostFileSystem::CutTo(FileHandle file, uint64_t length) {
  void* handle = platform_->HandleOf(file);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  if (handle == nullptr || !SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) return Failed();
  return kNoFileError;
}

// Flushing needs a handle open for writing, as CreateNew and OpenToWrite give.
FileError HostFileSystem::Sync(FileHandle file) {
  void* handle = platform_->HandleOf(file);
  if (handle == nullptr || !FlushFileBuffers(handle)) return Failed();
  return kNoFileError;
}

// Every file is the running user's here: nothing to give.
FileError HostFileSystem::SetOwner(FileHandle, uint32_t, uint32_t) { return kNoFileError; }

// Only the write permission has a Windows form: the read-only attribute.
FileError HostFileSystem::SetPermissions(FileHandle file, uint32_t permissions) {
  void* handle = platform_->HandleOf(file);
  if (handle == nullptr) return Failed();
  FILE_BASIC_INFO info{};
  // The structure also carries the file's times, and the whole of it is set again below, so it is
  // read first and only the attributes are changed.
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return Failed();
  DWORD attributes = info.FileAttributes & ~FILE_ATTRIBUTE_NORMAL;
  attributes = (permissions & permission::kWriteByAnyone) ? (attributes & ~FILE_ATTRIBUTE_READONLY)
                                                          : (attributes | FILE_ATTRIBUTE_READONLY);
  // An attribute value of 0 would mean no change, and NORMAL is valid only alone. Clearing
  // read-only from 0x01 leaves 0, so NORMAL is set; from 0x21 it leaves 0x20, the archive
  // attribute, which is set as it is.
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) return Failed();
  return kNoFileError;
}

// Windows files hold nothing the programs carry beyond the read-only
// attribute.
FileError HostFileSystem::CarryOver(FileHandle from, FileHandle to) { return FileSystem::CarryOver(from, to); }

FileError HostFileSystem::Close(FileHandle file) {
  void* handle = platform_->HandleOf(file);
  if (handle == nullptr) return Failed();
  // The slot is freed before the result is known, so a failed close is not tried again by the
  // destructor.
  platform_->files[file - kFirstHandle] = nullptr;
  if (!CloseHandle(handle)) return Failed();
  return kNoFileError;
}

// One write-through move (MoveFileExW), replacing an existing file.
FileError HostFileSystem::Replace(DirHandle at, const std::string& from, const std::string& to) {
  const std::wstring source = platform_->PathIn(at, from);
  const std::wstring target = platform_->PathIn(at, to);
  // Copying is not allowed for, so a move to another volume fails instead of becoming a copy that
  // could stop halfway.
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Failed();
  }
  return kNoFileError;
}

// A read-only file or a directory is not deleted; the system refuses it as access denied.
FileError HostFileSystem::Remove(DirHandle at, const std::string& name) {
  if (!DeleteFileW(platform_->PathIn(at, name).c_str())) return Failed();
  return kNoFileError;
}

// A write-through move is on the disk already.
FileError HostFileSystem::SyncDirectory(DirHandle) { return kNoFileError; }

// A fixed number, as SetOwner ignores the ids it is given.
uint32_t HostFileSystem::RunningUser() { return 0; }

// In whole seconds since 1970 through SecondsOf, so it compares directly with the `modified` of a
// file's facts.
int64_t HostFileSystem::Now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return SecondsOf(now);
}

}  // namespace tovix
