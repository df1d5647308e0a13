// A file system over a real directory that fails the calls a test names, so
// every failure of the writer can be brought about on purpose.
#pragma once

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/file_system.h"

namespace tovix::testing_fs {

enum class Call {
  Create,    // Open with O_CREAT
  OpenOther, // any other Open: the write probe of an existing file
  Write,
  Fsync,
  Fchmod,
  CloseNew,  // Close of a file that Create made
  Rename,
  Unlink,
  Stat,
  Readlink,
  SyncDirectory,
};

struct Fault {
  Call call;
  int nth = 1;  // the nth call of that kind fails; 0: every one
  int error = EIO;
};

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(std::string directory) : real_(std::move(directory)) {}

  void Fail(Fault fault) { faults_.push_back(fault); }
  // Each write takes at most this many bytes.
  void LimitWrites(std::size_t bytes) { writeLimit_ = bytes; }
  // Once this many bytes are written, writes take nothing (return 0).
  void StallAfter(std::size_t bytes) { stallAfter_ = bytes; }
  // The first write of each new file is interrupted (EINTR) this many times.
  void InterruptWrites(int times) { interrupts_ = times; }
  // The first write raises this signal, as if it came from outside meanwhile.
  void RaiseOnFirstWrite(int signal) { raiseSignal_ = signal; }

  int calls(Call call) const {
    auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
  }
  const std::vector<std::string>& created() const { return created_; }

  int Open(const std::string& name, int flags, mode_t mode = 0) override {
    const Call call = (flags & O_CREAT) ? Call::Create : Call::OpenOther;
    if (Failing(call)) return -1;
    const int fd = real_.Open(name, flags, mode);
    if (fd >= 0 && call == Call::Create) {
      newFiles_.insert(fd);
      created_.push_back(name);
    }
    return fd;
  }
  ssize_t Read(int fd, void* buffer, size_t size) override { return real_.Read(fd, buffer, size); }
  ssize_t Write(int fd, const void* buffer, size_t size) override {
    if (raiseSignal_ != 0) {
      const int sig = raiseSignal_;
      raiseSignal_ = 0;
      raise(sig);
    }
    if (interrupts_ > 0) {
      --interrupts_;
      errno = EINTR;
      return -1;
    }
    if (Failing(Call::Write)) return -1;
    if (size > writeLimit_) size = writeLimit_;
    if (written_ >= stallAfter_) return 0;
    if (size > stallAfter_ - written_) size = stallAfter_ - written_;
    const ssize_t n = real_.Write(fd, buffer, size);
    if (n > 0) written_ += static_cast<std::size_t>(n);
    return n;
  }
  int Fsync(int fd) override { return Failing(Call::Fsync) ? -1 : real_.Fsync(fd); }
  int Fchmod(int fd, mode_t mode) override { return Failing(Call::Fchmod) ? -1 : real_.Fchmod(fd, mode); }
  int Close(int fd) override {
    if (newFiles_.erase(fd) != 0 && Failing(Call::CloseNew)) {
      real_.Close(fd);  // released all the same, as close does
      errno = lastError_;
      return -1;
    }
    return real_.Close(fd);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return Failing(Call::Rename) ? -1 : real_.Rename(from, to);
  }
  int Unlink(const std::string& name) override { return Failing(Call::Unlink) ? -1 : real_.Unlink(name); }
  int Stat(const std::string& name, struct stat* result, bool follow) override {
    return Failing(Call::Stat) ? -1 : real_.Stat(name, result, follow);
  }
  ssize_t Readlink(const std::string& name, char* buffer, size_t size) override {
    return Failing(Call::Readlink) ? -1 : real_.Readlink(name, buffer, size);
  }
  int SyncDirectoryOf(const std::string& name) override {
    return Failing(Call::SyncDirectory) ? -1 : real_.SyncDirectoryOf(name);
  }

 private:
  bool Failing(Call call) {
    const int n = ++counts_[call];
    for (const Fault& f : faults_) {
      if (f.call == call && (f.nth == 0 || f.nth == n)) {
        lastError_ = f.error;
        errno = f.error;
        return true;
      }
    }
    return false;
  }

  PosixFileSystem real_;
  std::vector<Fault> faults_;
  std::map<Call, int> counts_;
  std::set<int> newFiles_;
  std::vector<std::string> created_;
  std::size_t writeLimit_ = static_cast<std::size_t>(-1);
  std::size_t stallAfter_ = static_cast<std::size_t>(-1);
  std::size_t written_ = 0;
  int interrupts_ = 0;
  int raiseSignal_ = 0;
  int lastError_ = 0;
};

}  // namespace tovix::testing_fs
