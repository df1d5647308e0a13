#include "settings/web/file_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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

}  // namespace

WebFileSystem::WebFileSystem() {
  const std::unique_ptr<unsigned char, decltype(&std::free)> block(tovix_store_load(), &std::free);
  const unsigned char* at = block.get();
  for (uint32_t count = WordAt(at); count > 0; --count) {
    std::string name = BytesAt(at);
    File file;
    file.bytes = BytesAt(at);
    file.modified = WordAt(at);
    file.permissions = WordAt(at) & permission::kAll;
    file.number = ++numbered_;
    files_[std::move(name)] = std::move(file);
  }
}

FileError WebFileSystem::OpenStart(DirHandle& dir) {
  dir = kDirectory;
  return kNoFileError;
}

FileError WebFileSystem::OpenRoot(DirHandle& dir) { return OpenStart(dir); }

FileError WebFileSystem::OpenDirectory(DirHandle, const std::string& name, DirHandle& dir) {
  dir = kNoHandle;
  if (name == "..") return OpenStart(dir);
  return {FileFault::PathNotFound, 0};
}

void WebFileSystem::CloseDirectory(DirHandle) {}

FileError WebFileSystem::VisitNames(DirHandle, const NameVisitor& visit) {
  // The visitor may remove the name it is given: the names are taken first.
  std::vector<std::string> names;
  names.reserve(files_.size());
  for (const auto& entry : files_) names.push_back(entry.first);
  for (const std::string& name : names) {
    if (!visit(name)) break;
  }
  return kNoFileError;
}

FileFacts WebFileSystem::FactsOf(const File& file) const {
  FileFacts facts;
  facts.kind = FileFacts::Kind::Ordinary;
  facts.permissions = file.permissions;
  facts.size = file.bytes.size();
  facts.modified = file.modified;
  facts.device = 1;
  facts.file = file.number;
  return facts;
}

FileError WebFileSystem::Look(DirHandle, const std::string& name, FileFacts& facts) {
  facts = FileFacts{};
  if (name == "." || name == "..") {
    facts.kind = FileFacts::Kind::Directory;
    facts.permissions = 0755;
    return kNoFileError;
  }
  const auto found = files_.find(name);
  if (found == files_.end()) return kNotFound;
  facts = FactsOf(found->second);
  return kNoFileError;
}

FileError WebFileSystem::ReadLink(DirHandle, const std::string&, std::string& text) {
  text.clear();
  return kBadHandle;
}

FileError WebFileSystem::Keep(const std::string& name, FileHandle& file) {
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].name.empty()) {
      open_[i] = Open{name, 0};
      file = kFirstHandle + static_cast<int>(i);
      return kNoFileError;
    }
  }
  open_.push_back(Open{name, 0});
  file = kFirstHandle + static_cast<int>(open_.size() - 1);
  return kNoFileError;
}

WebFileSystem::File* WebFileSystem::FileOf(FileHandle handle) {
  const auto index = static_cast<std::size_t>(handle - kFirstHandle);
  if (handle < kFirstHandle || index >= open_.size() || open_[index].name.empty()) return nullptr;
  const auto found = files_.find(open_[index].name);
  return found == files_.end() ? nullptr : &found->second;
}

FileError WebFileSystem::OpenToRead(const std::string& name, FileHandle& file) {
  file = kNoHandle;
  if (files_.count(name) == 0) return kNotFound;
  return Keep(name, file);
}

FileError WebFileSystem::CreateNew(DirHandle, const std::string& name, uint32_t permissions, FileHandle& file) {
  file = kNoHandle;
  if (files_.count(name) != 0) return {FileFault::Exists, 0};
  files_[name] = File{"", Now(), permissions & ~kMask & permission::kAll, ++numbered_};
  return Keep(name, file);
}

FileError WebFileSystem::OpenToWrite(DirHandle, const std::string& name, FileHandle& file) {
  file = kNoHandle;
  const auto found = files_.find(name);
  if (found == files_.end()) return kNotFound;
  if ((found->second.permissions & permission::kWriteByAnyone) == 0) return {FileFault::AccessDenied, 0};
  return Keep(name, file);
}

FileError WebFileSystem::Describe(FileHandle handle, FileFacts& facts) {
  const File* file = FileOf(handle);
  if (file == nullptr) return kBadHandle;
  facts = FactsOf(*file);
  return kNoFileError;
}

FileError WebFileSystem::Read(FileHandle handle, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  const File* file = FileOf(handle);
  if (file == nullptr) return kBadHandle;
  std::size_t& at = open_[static_cast<std::size_t>(handle - kFirstHandle)].at;
  if (at < file->bytes.size()) done = std::min(size, file->bytes.size() - at);
  std::memcpy(buffer, file->bytes.data() + at, done);
  at += done;
  return kNoFileError;
}

FileError WebFileSystem::Write(FileHandle handle, const void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  File* file = FileOf(handle);
  if (file == nullptr) return kBadHandle;
  std::size_t& at = open_[static_cast<std::size_t>(handle - kFirstHandle)].at;
  if (file->bytes.size() < at + size) file->bytes.resize(at + size);
  std::memcpy(file->bytes.data() + at, buffer, size);
  at += size;
  done = size;
  file->modified = Now();
  return kNoFileError;
}

void WebFileSystem::SkipHole(FileHandle) {}

FileError WebFileSystem::CutTo(FileHandle handle, uint64_t length) {
  File* file = FileOf(handle);
  if (file == nullptr) return kBadHandle;
  file->bytes.resize(static_cast<std::size_t>(length));
  return kNoFileError;
}

FileError WebFileSystem::Store(const std::string& name, const File& file) {
  const int full = tovix_store_put(name.data(), static_cast<int>(name.size()), file.bytes.data(),
                                   static_cast<int>(file.bytes.size()), static_cast<int>(file.modified),
                                   static_cast<int>(file.permissions));
  return full != 0 ? FileError{FileFault::DiskFull, 0} : kNoFileError;
}

FileError WebFileSystem::Sync(FileHandle handle) {
  const File* file = FileOf(handle);
  if (file == nullptr) return kBadHandle;
  return Store(open_[static_cast<std::size_t>(handle - kFirstHandle)].name, *file);
}

FileError WebFileSystem::SetOwner(FileHandle handle, uint32_t, uint32_t) {
  return FileOf(handle) == nullptr ? kBadHandle : kNoFileError;
}

FileError WebFileSystem::SetPermissions(FileHandle handle, uint32_t permissions) {
  File* file = FileOf(handle);
  if (file == nullptr) return kBadHandle;
  file->permissions = permissions & permission::kAll;
  return kNoFileError;
}

FileError WebFileSystem::Close(FileHandle handle) {
  if (FileOf(handle) == nullptr) return kBadHandle;
  open_[static_cast<std::size_t>(handle - kFirstHandle)] = Open{};
  return kNoFileError;
}

FileError WebFileSystem::Replace(DirHandle, const std::string& from, const std::string& to) {
  const auto found = files_.find(from);
  if (found == files_.end()) return kNotFound;
  if (FileError error = Store(to, found->second)) return error;
  tovix_store_remove(from.data(), static_cast<int>(from.size()));
  File moved = std::move(found->second);
  files_.erase(found);
  files_[to] = std::move(moved);
  return kNoFileError;
}

FileError WebFileSystem::Remove(DirHandle, const std::string& name) {
  if (files_.erase(name) == 0) return kNotFound;
  tovix_store_remove(name.data(), static_cast<int>(name.size()));
  return kNoFileError;
}

FileError WebFileSystem::SyncDirectory(DirHandle) { return kNoFileError; }

uint32_t WebFileSystem::RunningUser() { return 0; }

int64_t WebFileSystem::Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::unique_ptr<FileSystem> MakeHostFileSystem(const std::string&) { return std::make_unique<WebFileSystem>(); }

}  // namespace tovix
