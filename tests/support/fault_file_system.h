// A file system over a real directory that fails the calls a test names, so
// every failure of the writer and the reader can be brought about on
// purpose, and that counts what was called.
#pragma once

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/file_system.h"

namespace tovix::testing_support {

enum class Call {
  OpenStart,
  OpenDirectory,
  Names,
  Look,
  ReadLink,
  OpenToRead,
  CreateNew,
  OpenToWrite,
  Describe,
  Read,
  Write,
  CutTo,
  Sync,
  SetOwner,
  SetPermissions,
  CarryOver,
  CloseNew,  // Close of a file that CreateNew made
  Close,     // Close of any other file
  Replace,
  Remove,
  SyncDirectory,
};

struct Fault {
  Call call;
  int nth = 1;  // the nth call of that kind fails; 0: every one
  FileError error{FileFault::DeviceFault, 0};
};

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(const std::string& directory) : real_(MakeHostFileSystem(directory)) {}

  void Fail(Fault fault) { faults_.push_back(fault); }
  // Each write takes at most this many bytes.
  void LimitWrites(std::size_t bytes) { writeLimit_ = bytes; }
  // Once this many bytes are written to one file, its writes take nothing.
  void StallAfter(std::size_t bytes) { stallAfter_ = bytes; }
  // Once this many bytes are read, reads fail.
  void FailReadsAfter(std::size_t bytes, FileError error) {
    readLimit_ = bytes;
    readError_ = error;
  }
  // The first call of this kind first does `meanwhile`, as if another
  // program or a signal came between two calls.
  void Before(Call call, std::function<void()> meanwhile) {
    beforeCall_ = call;
    meanwhile_ = std::move(meanwhile);
  }
  void RaiseAt(Call call, int signal) {
    Before(call, [signal] { std::raise(signal); });
  }

  int calls(Call call) const {
    auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
  }
  // The names CreateNew made, in order.
  const std::vector<std::string>& created() const { return created_; }
  // The permissions each of them was asked to be made with.
  const std::vector<uint32_t>& createdAs() const { return createdAs_; }
  std::size_t bytesRead() const { return bytesRead_; }
  // Calls that change something on the disk.
  int changes() const {
    return calls(Call::CreateNew) + calls(Call::OpenToWrite) + calls(Call::Write) + calls(Call::CutTo) +
           calls(Call::SetOwner) + calls(Call::SetPermissions) + calls(Call::Replace) + calls(Call::Remove);
  }

  FileError OpenStart(DirHandle& dir) override { return Unless(Call::OpenStart, [&] { return real_->OpenStart(dir); }); }
  FileError OpenRoot(DirHandle& dir) override { return real_->OpenRoot(dir); }
  FileError OpenDirectory(DirHandle at, const std::string& name, DirHandle& dir) override {
    return Unless(Call::OpenDirectory, [&] { return real_->OpenDirectory(at, name, dir); });
  }
  void CloseDirectory(DirHandle dir) override { real_->CloseDirectory(dir); }
  FileError VisitNames(DirHandle dir, const NameVisitor& visit) override {
    return Unless(Call::Names, [&] { return real_->VisitNames(dir, visit); });
  }
  FileError Look(DirHandle at, const std::string& name, FileFacts& facts) override {
    return Unless(Call::Look, [&] { return real_->Look(at, name, facts); });
  }
  FileError ReadLink(DirHandle at, const std::string& name, std::string& text) override {
    return Unless(Call::ReadLink, [&] { return real_->ReadLink(at, name, text); });
  }
  FileError OpenToRead(const std::string& name, FileHandle& file) override {
    return Unless(Call::OpenToRead, [&] { return real_->OpenToRead(name, file); });
  }
  FileError CreateNew(DirHandle at, const std::string& name, uint32_t permissions, FileHandle& file) override {
    if (FileError error = Failing(Call::CreateNew)) return error;
    const FileError error = real_->CreateNew(at, name, permissions, file);
    if (!error) {
      newFiles_.insert(file);
      created_.push_back(name);
      createdAs_.push_back(permissions);
    }
    return error;
  }
  FileError OpenToWrite(DirHandle at, const std::string& name, FileHandle& file) override {
    return Unless(Call::OpenToWrite, [&] { return real_->OpenToWrite(at, name, file); });
  }
  FileError Describe(FileHandle file, FileFacts& facts) override {
    return Unless(Call::Describe, [&] { return real_->Describe(file, facts); });
  }
  FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) override {
    done = 0;
    if (FileError error = Failing(Call::Read)) return error;
    if (bytesRead_ >= readLimit_) return readError_;
    if (size > readLimit_ - bytesRead_) size = readLimit_ - bytesRead_;
    const FileError error = real_->Read(file, buffer, size, done);
    bytesRead_ += done;
    return error;
  }
  FileError Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) override {
    done = 0;
    if (FileError error = Failing(Call::Write)) return error;
    std::size_t& written = written_[file];
    if (size > writeLimit_) size = writeLimit_;
    if (written >= stallAfter_) return kNoFileError;
    if (size > stallAfter_ - written) size = stallAfter_ - written;
    const FileError error = real_->Write(file, buffer, size, done);
    written += done;
    return error;
  }
  void SkipHole(FileHandle file) override { real_->SkipHole(file); }
  FileError CutTo(FileHandle file, uint64_t length) override {
    return Unless(Call::CutTo, [&] { return real_->CutTo(file, length); });
  }
  FileError Sync(FileHandle file) override { return Unless(Call::Sync, [&] { return real_->Sync(file); }); }
  FileError SetOwner(FileHandle file, uint32_t owner, uint32_t group) override {
    return Unless(Call::SetOwner, [&] { return real_->SetOwner(file, owner, group); });
  }
  FileError SetPermissions(FileHandle file, uint32_t permissions) override {
    return Unless(Call::SetPermissions, [&] { return real_->SetPermissions(file, permissions); });
  }
  // The test's own files hold nothing beyond owner, group and mode, so the
  // roads are the same on every platform; what is carried is tested on the
  // real file system.
  FileError CarryOver(FileHandle, FileHandle) override {
    return Unless(Call::CarryOver, [] { return kNoFileError; });
  }
  FileError Close(FileHandle file) override {
    written_.erase(file);
    const Call call = newFiles_.erase(file) != 0 ? Call::CloseNew : Call::Close;
    const FileError closed = real_->Close(file);  // released all the same, as close does
    return Unless(call, [&] { return closed; });
  }
  FileError Replace(DirHandle at, const std::string& from, const std::string& to) override {
    return Unless(Call::Replace, [&] { return real_->Replace(at, from, to); });
  }
  FileError Remove(DirHandle at, const std::string& name) override {
    return Unless(Call::Remove, [&] { return real_->Remove(at, name); });
  }
  FileError SyncDirectory(DirHandle dir) override {
    return Unless(Call::SyncDirectory, [&] { return real_->SyncDirectory(dir); });
  }
  uint32_t RunningUser() override { return real_->RunningUser(); }
  int64_t Now() override { return real_->Now(); }

 private:
  // The fault for this call, or what the real call does.
  template <typename Real>
  FileError Unless(Call call, Real real) {
    if (FileError error = Failing(call)) return error;
    return real();
  }

  FileError Failing(Call call) {
    if (meanwhile_ && beforeCall_ == call) {
      const std::function<void()> meanwhile = std::move(meanwhile_);
      meanwhile_ = nullptr;
      meanwhile();
    }
    const int n = ++counts_[call];
    for (const Fault& f : faults_) {
      if (f.call == call && (f.nth == 0 || f.nth == n)) return f.error;
    }
    return kNoFileError;
  }

  std::unique_ptr<FileSystem> real_;
  std::vector<Fault> faults_;
  std::map<Call, int> counts_;
  std::set<FileHandle> newFiles_;
  std::map<FileHandle, std::size_t> written_;
  std::vector<std::string> created_;
  std::vector<uint32_t> createdAs_;
  std::size_t writeLimit_ = static_cast<std::size_t>(-1);
  std::size_t stallAfter_ = static_cast<std::size_t>(-1);
  std::size_t readLimit_ = static_cast<std::size_t>(-1);
  FileError readError_;
  std::size_t bytesRead_ = 0;
  Call beforeCall_ = Call::Write;
  std::function<void()> meanwhile_;
};

}  // namespace tovix::testing_support
