// Writing tovix.cfg on Windows files: the replacement in one step, and
// every failure leaving the old file whole and no new file behind.
#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/windows/file_system.h"

namespace tovix {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each test.
class Scratch {
 public:
  Scratch() {
    const fs::path base = fs::temp_directory_path();
    for (int n = 0;; ++n) {
      path_ = base / ("tovix-win-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n));
      if (CreateDirectoryW(path_.wstring().c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no scratch directory");
    }
  }
  ~Scratch() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string path() const { return path_.string(); }
  fs::path File(const std::string& name = "tovix.cfg") const { return path_ / name; }
  void Put(const std::string& bytes) const { std::ofstream(File(), std::ios::binary) << bytes; }
  std::optional<std::string> Content() const {
    std::ifstream in(File(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

ModemSettings Typical() {
  ModemSettings s;
  SetCommandDefaults(s);
  s.version = "2.17";
  s.mode = "B0";
  s.dialSpeed = "S11=70";
  return s;
}

const std::string kTypical = "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n";
const std::string kOld = "an older tovix.cfg, longer than the new one, with other text\r\n";

TEST(WindowsConfigFile, WritesTheEightLinesAndLeavesNothingElse) {
  Scratch dir;
  WindowsFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Content(), kTypical);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, ReplacesALongerFileCompletely) {
  Scratch dir;
  dir.Put(kOld);
  WindowsFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Content(), kTypical);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, AReadOnlyFileIsAccessDeniedAndStaysAsItWas) {
  Scratch dir;
  dir.Put(kOld);
  ASSERT_TRUE(SetFileAttributesW(dir.File().wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsFileSystem files(dir.path());
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(error->operation, FileOperation::Create);
  EXPECT_EQ(dir.Content(), kOld);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, ADirectoryOfThatNameIsAccessDenied) {
  Scratch dir;
  ASSERT_TRUE(CreateDirectoryW(dir.File().wstring().c_str(), nullptr));
  WindowsFileSystem files(dir.path());
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, AMissingDirectoryIsPathNotFound) {
  Scratch dir;
  WindowsFileSystem files((dir.File("gone")).string());
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 3);
  EXPECT_EQ(error->operation, FileOperation::Create);
}

// The real calls, with one of them failing as told.
class FailingFiles : public WindowsFileSystem {
 public:
  using WindowsFileSystem::WindowsFileSystem;
  enum class Step { None, Create, Write, ShortWrite, Sync, Close, Replace };
  Step failAt = Step::None;
  int error = 0;

  int Open(const std::string& name, int flags, mode_t mode) override {
    if (failAt == Step::Create && (flags & O_CREAT)) return Fail();
    return WindowsFileSystem::Open(name, flags, mode);
  }
  ssize_t Write(int fd, const void* buffer, size_t size) override {
    if (failAt == Step::Write) return Fail();
    // Takes ten bytes, then nothing more: a disk that has filled up.
    if (failAt == Step::ShortWrite) return written_ >= 10 ? 0 : Count(WindowsFileSystem::Write(fd, buffer, std::min<size_t>(size, 10)));
    return WindowsFileSystem::Write(fd, buffer, size);
  }
  int Fsync(int fd) override { return failAt == Step::Sync ? Fail() : WindowsFileSystem::Fsync(fd); }
  int Close(int fd) override {
    const int rc = WindowsFileSystem::Close(fd);
    return failAt == Step::Close ? Fail() : rc;
  }
  int Rename(const std::string& from, const std::string& to) override {
    return failAt == Step::Replace ? Fail() : WindowsFileSystem::Rename(from, to);
  }

 private:
  int Fail() const {
    errno = error;
    return -1;
  }
  ssize_t Count(ssize_t n) {
    if (n > 0) written_ += n;
    return n;
  }
  ssize_t written_ = 0;
};

struct FailureCase {
  const char* name;
  FailingFiles::Step step;
  int error;
  int code;
  FileOperation operation;
  uint16_t line;
};

const FailureCase kFailures[] = {
    {"CreateOnAWriteProtectedDisk", FailingFiles::Step::Create, ERROR_WRITE_PROTECT, 150, FileOperation::Create, 0},
    {"WriteOnAFullDisk", FailingFiles::Step::Write, ERROR_DISK_FULL, 101, FileOperation::Write, 1},
    {"WriteThatStopsTakingBytes", FailingFiles::Step::ShortWrite, 0, 101, FileOperation::Write, 3},
    {"FlushWithADriveNotReady", FailingFiles::Step::Sync, ERROR_NOT_READY, 152, FileOperation::Close, 0},
    {"CloseWithAWriteFault", FailingFiles::Step::Close, ERROR_WRITE_FAULT, 160, FileOperation::Close, 0},
    {"ReplaceRefused", FailingFiles::Step::Replace, ERROR_ACCESS_DENIED, 5, FileOperation::Replace, 0},
};

class WindowsConfigFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WindowsConfigFileFailure, LeavesTheOldFileWholeAndNoNewFile) {
  const FailureCase& c = GetParam();
  Scratch dir;
  dir.Put(kOld);
  FailingFiles files(dir.path());
  files.failAt = c.step;
  files.error = c.error;
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, c.code);
  EXPECT_EQ(error->operation, c.operation);
  EXPECT_EQ(error->line, c.line);
  EXPECT_EQ(dir.Content(), kOld);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"tovix.cfg"});
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsConfigFileFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsFiles, ReadWhatIsThereAndSayWhyNot) {
  Scratch dir;
  WindowsFileSystem files(dir.path());
  EXPECT_LT(files.Open("tovix.cfg", O_RDONLY), 0);
  EXPECT_EQ(errno, ERROR_FILE_NOT_FOUND);

  dir.Put(kTypical);
  struct stat st {};
  ASSERT_EQ(files.Stat("tovix.cfg", &st, true), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, static_cast<decltype(st.st_size)>(kTypical.size()));
  const int fd = files.Open("tovix.cfg", O_RDONLY | O_NONBLOCK | O_NOCTTY);
  ASSERT_GE(fd, 0);
  std::string got(100, '\0');
  const ssize_t n = files.Read(fd, got.data(), got.size());
  ASSERT_EQ(n, static_cast<ssize_t>(kTypical.size()));
  got.resize(static_cast<size_t>(n));
  EXPECT_EQ(got, kTypical);
  EXPECT_EQ(files.Read(fd, got.data(), got.size()), 0);  // the end of the file
  EXPECT_EQ(files.Close(fd), 0);
  EXPECT_LT(files.Read(fd, got.data(), got.size()), 0);
  EXPECT_EQ(errno, ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace tovix
