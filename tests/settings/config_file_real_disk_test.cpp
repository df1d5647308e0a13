// The writer on a real full disk and a real read-only file system: a tiny
// tmpfs, mounted in a private mount namespace so nothing outside sees it.
// Needs root and unshare(1); skipped otherwise. The outer test runs this test
// program once more under `unshare -m`, where the inner tests do the work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/file_system.h"
#include "support/scratch_directory.h"
#include "support/writer_cases.h"

extern char** environ;

namespace tovix {
namespace {

using testing_support::ScratchDirectory;
using testing_support::Defaults;
using testing_support::kDefaults;
using testing_support::kOld;

constexpr const char* kInnerRun = "TOVIX_PRIVATE_MOUNTS";

// Runs a program found on PATH; its exit status, or -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConfigFileOnARealDisk, RunsInAPrivateMountNamespace) {
  if (std::getenv(kInnerRun) != nullptr) GTEST_SKIP() << "this is the inner run";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (RunProgram({"unshare", "-m", "--propagation", "private", "true"}) != 0) {
    GTEST_SKIP() << "unshare -m is not available here";
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  setenv(kInnerRun, "1", 1);
  const int status = RunProgram({"unshare", "-m", "--propagation", "private", self,
                                 "--gtest_filter=ConfigFileInAPrivateMount.*"});
  unsetenv(kInnerRun);
  EXPECT_EQ(status, 0) << "the inner run failed; its output is above";
}

class ConfigFileInAPrivateMount : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kInnerRun) == nullptr) GTEST_SKIP() << "runs only inside the private mount namespace";
    ASSERT_EQ(RunProgram({"mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tovix-test", dir_.path()}), 0);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) RunProgram({"umount", dir_.path()});
  }

  // Fills the disk with one file: "filler", or an old tovix.cfg made long.
  void FillTheDisk(const std::string& name = "filler") {
    const int fd = open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (;;) {
      const ssize_t n = write(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        EXPECT_EQ(errno, ENOSPC);
        break;
      }
    }
    close(fd);
  }

  ScratchDirectory dir_;
  bool mounted_ = false;
};

// The disk has no room for a second copy, but the old file's own room
// takes the new bytes, as the plain rewrite would use it.
TEST_F(ConfigFileInAPrivateMount, AFullDiskWithAnOldFileWritesItInPlace) {
  dir_.Put("tovix.cfg", kOld);
  FillTheDisk();
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"filler", "tovix.cfg"}));
}

TEST_F(ConfigFileInAPrivateMount, AFullDiskWhoseOnlyFileIsTheOldOneWritesItInPlace) {
  dir_.Put("tovix.cfg", kOld);
  FillTheDisk("tovix.cfg");
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileInAPrivateMount, AFullDiskWithNoOldFileIsADiskWriteError) {
  FillTheDisk();
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 101);
  EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 101 at 0002:0001.\r\n");
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"filler"});
}

TEST_F(ConfigFileInAPrivateMount, AReadOnlyFileSystemIsWriteProtectedAndKeepsTheOldFile) {
  dir_.Put("tovix.cfg", kOld);
  ASSERT_EQ(RunProgram({"mount", "-o", "remount,ro", dir_.path()}), 0);
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 150);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileInAPrivateMount, ANewFileOnAReadOnlyFileSystemIsWriteProtected) {
  ASSERT_EQ(RunProgram({"mount", "-o", "remount,ro", dir_.path()}), 0);
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 150 at 0001:0000.\r\n");
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{});
}

#ifdef __linux__
// Sets or clears the append-only attribute (chattr +a) of a directory.
bool SetAppendOnly(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// A directory that takes new names but never lets one go keeps no hidden
// file: an old tovix.cfg is written in place, a new one made under its own
// name at once.
TEST_F(ConfigFileInAPrivateMount, AnAppendOnlyDirectoryKeepsNoHiddenFile) {
  for (bool old : {true, false}) {
    const std::string where = dir_ / (old ? "old" : "new");
    ASSERT_EQ(mkdir(where.c_str(), 0755), 0);
    if (old) {
      const int fd = open((where + "/tovix.cfg").c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(write(fd, kOld.data(), kOld.size()), static_cast<ssize_t>(kOld.size()));
      close(fd);
    }
    ASSERT_TRUE(SetAppendOnly(where, true)) << "the file system takes no append-only attribute";
    HostFileSystem fs(where);
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt) << old;
    EXPECT_TRUE(SetAppendOnly(where, false));
    EXPECT_EQ(dir_.Get((old ? "old" : "new") + std::string("/tovix.cfg")), kDefaults);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"tovix.cfg"}) << old;
  }
}

// A tovix.cfg that is a file bound over another (as containers are given
// one) cannot be renamed over, but it can be written in place.
TEST_F(ConfigFileInAPrivateMount, AFileBoundOverTovixCfgIsWrittenInPlace) {
  dir_.Put("outside.cfg", kOld);
  dir_.Put("tovix.cfg", "");
  ASSERT_EQ(RunProgram({"mount", "--bind", dir_ / "outside.cfg", dir_ / "tovix.cfg"}), 0);
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(RunProgram({"umount", dir_ / "tovix.cfg"}), 0);
  EXPECT_EQ(dir_.Get("outside.cfg"), kDefaults);
  EXPECT_EQ(dir_.Get("tovix.cfg"), "");
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"outside.cfg", "tovix.cfg"}));
}
#endif

}  // namespace
}  // namespace tovix
