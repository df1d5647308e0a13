// The page's file calls: one directory of files, the ones the program
// writes kept in the browser's storage (tovix_host.js). A file's bytes go
// to the storage whole, in one step, when it is synced or put in place of
// another, so what the storage holds under a name is always one whole file.
#include "settings/file_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
// See console/web/library_tovix.js.
unsigned char* tovix_store_load();
int tovix_store_put(const char* name, int nameLength, const void* data, int length, int modified, int permissions);
void tovix_store_remove(const char* name, int nameLength);
}

namespace tovix {

namespace {

constexpr DirHandle kDirectory = 3;
constexpr FileHandle kFirstHandle = 4;
// The new files' permissions are limited as by the usual umask.
constexpr uint32_t kMask = 022;

constexpr FileError kNotFound{FileFault::NotFound, 0};
constexpr FileError kBadHandle{FileFault::AccessDenied, 0};

uint32_t WordAt(const unsigned char*& at) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | at[i];
  at += 4;
  return n;
}

std::string BytesAt(const unsigned char*& at) {
  const uint32_t length = WordAt(at);
  std::string bytes(reinterpret_cast<const char*>(at), length);
  at += length;
  return bytes;
}

struct File {
  std::string bytes;
  int64_t modified = 0;
  uint32_t permissions = permission::kReadWrite;
  uint64_t number = 0;  // which file this is, kept by a rename
};

FileFacts FactsOf(const File& file) {
  FileFacts facts;
  facts.kind = FileFacts::Kind::Ordinary;
  facts.permissions = file.permissions;
  facts.size = file.bytes.size();
  facts.modified = file.modified;
  facts.device = 1;
  facts.file = file.number;
  return facts;
}

FileError Store(const std::string& name, const File& file) {
  const int full = tovix_store_put(name.data(), static_cast<int>(name.size()), file.bytes.data(),
                                   static_cast<int>(file.bytes.size()), static_cast<int>(file.modified),
                                   static_cast<int>(file.permissions));
  return full != 0 ? FileError{FileFault::DiskFull, 0} : kNoFileError;
}

}  // namespace

struct HostFileSystem::Platform {
  struct Open {
    std::string name;  // empty: the handle is free
    std::size_t at = 0;
  };

  File* FileOf(FileHandle handle);
  FileError Keep(const std::string& name, FileHandle& file);

  std::map<std::string, File> files;
  std::vector<Open> open;  // handle - kFirstHandle indexes this
  uint64_t numbered = 0;   // files numbered so far
};

// The files the page's storage holds now; the page has no other directory.
HostFileSystem::HostFileSystem(const std::string&) : platform_(std::make_unique<Platform>()) {
  const std::unique_ptr<unsigned char, decltype(&std::free)> block(tovix_store_load(), &std::free);
  const unsigned char* at = block.get();
  for (uint32_t count = WordAt(at); count > 0; --count) {
    std::string name = BytesAt(at);
    File file;
    file.bytes = BytesAt(at);
    file.modified = WordAt(at);
    file.permissions = WordAt(at) & permission::kAll;
    file.number = ++platform_->numbered;
    platform_->files[std::move(name)] = std::move(file);
  }
}

HostFileSystem::~HostFileSystem() = default;

// One directory, the start and the root alike; it holds no directories.
FileError HostFileSystem::OpenStart(DirHandle& dir) {
  dir = kDirectory;
  return kNoFileError;
}

FileError HostFileSystem::OpenRoot(DirHandle& dir) { return OpenStart(dir); }

FileError HostFileSystem::OpenDirectory(DirHandle, const std::string& name, DirHandle& dir) {
  dir = kNoHandle;
  if (name == "..") return OpenStart(dir);
  return {FileFault::PathNotFound, 0};
}

void HostFileSystem::CloseDirectory(DirHandle) {}

FileError HostFileSystem::VisitNames(DirHandle, const NameVisitor& visit) {
  // The visitor may remove the name it is given: the names are taken first.
  std::vector<std::string> names;
  names.reserve(platform_->files.size());
  for (const auto& entry : platform_->files) names.push_back(entry.first);
  for (const std::string& name : names) {
    if (!visit(name)) break;
  }
  return kNoFileError;
}

FileError HostFileSystem::Look(DirHandle, const std::string& name, FileFacts& facts) {
  facts = FileFacts{};
  if (name == "." || name == "..") {
    facts.kind = FileFacts::Kind::Directory;
    facts.permissions = 0755;
    return kNoFileError;
  }
  const auto found = platform_->files.find(name);
  if (found == platform_->files.end()) return kNotFound;
  facts = FactsOf(found->second);
  return kNoFileError;
}

// The storage holds no links.
FileError HostFileSystem::ReadLink(DirHandle, const std::string&, std::string& text) {
  text.clear();
  return kBadHandle;
}

FileError HostFileSystem::Platform::Keep(const std::string& name, FileHandle& file) {
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (open[i].name.empty()) {
      open[i] = Open{name, 0};
      file = kFirstHandle + static_cast<int>(i);
      return kNoFileError;
    }
  }
  open.push_back(Open{name, 0});
  file = kFirstHandle + static_cast<int>(open.size() - 1);
  return kNoFileError;
}

File* HostFileSystem::Platform::FileOf(FileHandle handle) {
  const auto index = static_cast<std::size_t>(handle - kFirstHandle);
  if (handle < kFirstHandle || index >= open.size() || open[index].name.empty()) return nullptr;
  const auto found = files.find(open[index].name);
  return found == files.end() ? nullptr : &found->second;
}

FileError HostFileSystem::OpenToRead(const std::string& name, FileHandle& file) {
  file = kNoHandle;
  if (platform_->files.count(name) == 0) return kNotFound;
  return platform_->Keep(name, file);
}

FileError HostFileSystem::CreateNew(DirHandle, const std::string& name, uint32_t permissions, FileHandle& file) {
  file = kNoHandle;
  if (platform_->files.count(name) != 0) return {FileFault::Exists, 0};
  platform_->files[name] = File{"", Now(), permissions & ~kMask & permission::kAll, ++platform_->numbered};
  return platform_->Keep(name, file);
}

FileError HostFileSystem::OpenToWrite(DirHandle, const std::string& name, FileHandle& file) {
  file = kNoHandle;
  const auto found = platform_->files.find(name);
  if (found == platform_->files.end()) return kNotFound;
  if ((found->second.permissions & permission::kWriteByAnyone) == 0) return {FileFault::AccessDenied, 0};
  return platform_->Keep(name, file);
}

FileError HostFileSystem::Describe(FileHandle handle, FileFacts& facts) {
  const File* file = platform_->FileOf(handle);
  if (file == nullptr) return kBadHandle;
  facts = FactsOf(*file);
  return kNoFileError;
}

FileError HostFileSystem::Read(FileHandle handle, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  const File* file = platform_->FileOf(handle);
  if (file == nullptr) return kBadHandle;
  std::size_t& at = platform_->open[static_cast<std::size_t>(handle - kFirstHandle)].at;
  if (at < file->bytes.size()) done = std::min(size, file->bytes.size() - at);
  std::memcpy(buffer, file->bytes.data() + at, done);
  at += done;
  return kNoFileError;
}

FileError HostFileSystem::Write(FileHandle handle, const void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  File* file = platform_->FileOf(handle);
  if (file == nullptr) return kBadHandle;
  std::size_t& at = platform_->open[static_cast<std::size_t>(handle - kFirstHandle)].at;
  if (file->bytes.size() < at + size) file->bytes.resize(at + size);
  std::memcpy(file->bytes.data() + at, buffer, size);
  at += size;
  done = size;
  file->modified = Now();
  return kNoFileError;
}

void HostFileSystem::SkipHole(FileHandle) {}

FileError HostFileSystem::CutTo(FileHandle handle, uint64_t length) {
  File* file = platform_->FileOf(handle);
  if (file == nullptr) return kBadHandle;
  file->bytes.resize(static_cast<std::size_t>(length));
  return kNoFileError;
}

// The file's bytes to the storage, whole; a full storage is a full disk.
FileError HostFileSystem::Sync(FileHandle handle) {
  const File* file = platform_->FileOf(handle);
  if (file == nullptr) return kBadHandle;
  return Store(platform_->open[static_cast<std::size_t>(handle - kFirstHandle)].name, *file);
}

// Every file is the running user's.
FileError HostFileSystem::SetOwner(FileHandle handle, uint32_t, uint32_t) {
  return platform_->FileOf(handle) == nullptr ? kBadHandle : kNoFileError;
}

FileError HostFileSystem::SetPermissions(FileHandle handle, uint32_t permissions) {
  File* file = platform_->FileOf(handle);
  if (file == nullptr) return kBadHandle;
  file->permissions = permissions & permission::kAll;
  return kNoFileError;
}

// The storage's files hold nothing beyond their bytes and permissions.
FileError HostFileSystem::CarryOver(FileHandle from, FileHandle to) { return FileSystem::CarryOver(from, to); }

FileError HostFileSystem::Close(FileHandle handle) {
  if (platform_->FileOf(handle) == nullptr) return kBadHandle;
  platform_->open[static_cast<std::size_t>(handle - kFirstHandle)] = Platform::Open{};
  return kNoFileError;
}

// The storage's entry of `to` set to the new bytes in one step, then
// `from`'s removed.
FileError HostFileSystem::Replace(DirHandle, const std::string& from, const std::string& to) {
  const auto found = platform_->files.find(from);
  if (found == platform_->files.end()) return kNotFound;
  if (FileError error = Store(to, found->second)) return error;
  tovix_store_remove(from.data(), static_cast<int>(from.size()));
  File moved = std::move(found->second);
  platform_->files.erase(found);
  platform_->files[to] = std::move(moved);
  return kNoFileError;
}

FileError HostFileSystem::Remove(DirHandle, const std::string& name) {
  if (platform_->files.erase(name) == 0) return kNotFound;
  tovix_store_remove(name.data(), static_cast<int>(name.size()));
  return kNoFileError;
}

FileError HostFileSystem::SyncDirectory(DirHandle) { return kNoFileError; }

uint32_t HostFileSystem::RunningUser() { return 0; }

int64_t HostFileSystem::Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tovix
