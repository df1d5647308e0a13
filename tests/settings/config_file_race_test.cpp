// Another user swaps names while tovix.cfg is written: in a directory that
// everyone may write to and that has no sticky bit, anyone may exchange
// tovix.cfg with a file of their choosing, though they may not write that
// file. A racing process exchanges the two names on every event the
// directory reports, back and forth, while the writer runs; whatever it
// does, no byte of the settings may land in the other file. Trials per case:
// TOVIX_RACE_TRIALS (40 unless set).
#include <gtest/gtest.h>

#ifdef __linux__

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "settings/config_file.h"
#include "settings/file_system.h"
#include "settings/posix/file_attributes.h"
#include "support/case_names.h"
#include "support/child_process.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"
#include "support/writer_cases.h"

namespace tovix {
namespace {

using namespace testing_support;

constexpr uid_t kOther = 65534;
constexpr gid_t kOtherGroup = 65534;


int Trials() {
  const char* text = std::getenv("TOVIX_RACE_TRIALS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 40;
}

// A count that the racing process adds to and the test reads, in memory
// that both share.
class SharedCount {
 public:
  SharedCount()
      : count_(static_cast<volatile int*>(
            mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
  ~SharedCount() {
    if (count_ != MAP_FAILED) munmap(const_cast<int*>(count_), sizeof(int));
  }
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;

  volatile int* get() const { return count_; }

 private:
  volatile int* count_;
};

// The racing process: exchanges the two names once for every batch of
// events the directory reports, until it is ended, and counts the
// exchanges. Says on `ready` when it watches.
int ExchangeOnEveryEvent(const std::string& dir, const std::string& a, const std::string& b, int ready,
                         volatile int* exchanges) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_ALL_EVENTS & ~(IN_MOVED_FROM | IN_MOVED_TO)) < 0) {
    return 90;
  }
  if (write(ready, "r", 1) != 1) return 91;
  alignas(inotify_event) char events[4096];
  for (;;) {
    if (read(watch, events, sizeof events) <= 0 && errno != EINTR) return 92;
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) *exchanges = *exchanges + 1;
  }
}

std::string Contents(int fd) {
  std::string bytes;
  char block[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, block, sizeof block, at);
    if (n <= 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(n));
    at += n;
  }
}

// Runs the writer in `dir`, as root or as the ordinary user, while the
// racing process exchanges tovix.cfg and `other`; the writer's code, or 99
// where it could not become the user.
int RaceTheWriter(const ScratchDirectory& dir, const std::string& other, bool ordinaryUser, volatile int* exchanges) {
  int ready[2];
  if (pipe(ready) != 0) return 98;
  const pid_t racer =
      StartChild([&] { return ExchangeOnEveryEvent(dir.path(), dir.File(), dir.File(other), ready[1], exchanges); });
  char byte = 0;
  const bool watching = read(ready[0], &byte, 1) == 1;
  const pid_t writer = StartChild([&] {
    if (!watching) return 97;
    if (ordinaryUser && (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOther) != 0)) return 99;
    HostFileSystem fs(dir.path());
    const auto error = ReplaceConfigFile(fs, Defaults());
    return error ? error->code : 0;
  });
  const int code = WaitForChild(writer);
  kill(racer, SIGKILL);
  WaitForChild(racer);
  close(ready[0]);
  close(ready[1]);
  return code;
}

enum class Road : uint8_t {
  Rename,            // tovix.cfg of one name, the writer's own
  InPlace,           // tovix.cfg of two names
  InPlaceAfterward,  // another user's writable file: the new file cannot be it
};

struct RaceCase {
  const char* name;
  Road road;
  bool ordinaryUser;
};

class NamesSwappedMeanwhile : public testing::TestWithParam<RaceCase> {};

TEST_P(NamesSwappedMeanwhile, NeverSendTheSettingsIntoAnotherFile) {
  const RaceCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
  if (!CanCarryAttributes()) {
    GTEST_SKIP() << "a build that cannot tell a file's attributes writes every existing file in place, so a name "
                    "swapped before the look-up leads the write (README)";
  }
  const std::string decoy(20000, 'T');
  const SharedCount exchanges;
  ASSERT_NE(exchanges.get(), MAP_FAILED);
  long exchanged = 0;
  int refused = 0;
  int spoiled = 0;
  const int trials = Trials();
  for (int trial = 0; trial < trials; ++trial) {
    ScratchDirectory dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const uid_t user = c.ordinaryUser ? kOther : 0;
    const gid_t group = c.ordinaryUser ? kOtherGroup : 0;
    dir.Put("tovix.cfg", kOld, c.road == Road::InPlaceAfterward ? 0666 : 0644);
    dir.Put("thesis.txt", decoy, 0644);
    ASSERT_EQ(chown(dir.File("thesis.txt").c_str(), user, group), 0);
    if (c.road != Road::InPlaceAfterward) {
      ASSERT_EQ(chown(dir.File().c_str(), user, group), 0);
    }
    if (c.road == Road::InPlace) {
      ASSERT_EQ(link(dir.File().c_str(), dir.File("second.cfg").c_str()), 0);
    }
    const int thesis = open(dir.File("thesis.txt").c_str(), O_RDONLY | O_CLOEXEC);
    const int config = open(dir.File().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(thesis, 0);
    ASSERT_GE(config, 0);
    *exchanges.get() = 0;
    const int code = RaceTheWriter(dir, "thesis.txt", c.ordinaryUser, exchanges.get());

    exchanged += *exchanges.get();
    if (code == 5) ++refused;
    EXPECT_TRUE(code == 0 || code == 5) << "trial " << trial << ": status " << code;
    if (Contents(thesis) != decoy) ++spoiled;
    const std::string left = Contents(config);
    EXPECT_TRUE(left == kOld || left == kDefaults) << "trial " << trial << ": " << left;
    for (const std::string& entry : dir.Entries()) {
      EXPECT_TRUE(entry == "tovix.cfg" || entry == "thesis.txt" || entry == "second.cfg")
          << "trial " << trial << ": " << entry << " left";
    }
    close(thesis);
    close(config);
  }
  std::cout << c.name << ": " << trials << " racing trials, " << exchanged << " exchanges, refused (005) in "
            << refused << ", the other file written in " << spoiled << "\n";
  EXPECT_EQ(spoiled, 0) << "trials that sent the settings into the other file";
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFile, NamesSwappedMeanwhile,
    testing::Values(RaceCase{"RenameAsRoot", Road::Rename, false},
                    RaceCase{"RenameAsAnOrdinaryUser", Road::Rename, true},
                    RaceCase{"InPlaceAsRoot", Road::InPlace, false},
                    RaceCase{"InPlaceAsAnOrdinaryUser", Road::InPlace, true},
                    RaceCase{"InPlaceAfterTheNewFileAsAnOrdinaryUser", Road::InPlaceAfterward, true}),
    testing_support::ByName());

// As root on a full disk, where the old file is written in place: the
// other file is another user's that nobody may write, which root is never
// to write. Runs on a tiny tmpfs in a private mount namespace: the outer
// test runs this program again under `unshare -m` for the inner one.
constexpr const char* kInnerRun = "TOVIX_PRIVATE_MOUNTS";

TEST(ConfigFileNamesSwapped, OnAFullDiskRunInAPrivateMount) {
  if (std::getenv(kInnerRun) != nullptr) GTEST_SKIP() << "this is the inner run";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (std::system("unshare -m --propagation private true") != 0) GTEST_SKIP() << "unshare -m is not available here";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  setenv(kInnerRun, "1", 1);
  const int status = std::system(("unshare -m --propagation private " + self +
                                  " --gtest_filter='NamesSwappedOnAFullDiskInAPrivateMount.*'")
                                     .c_str());
  unsetenv(kInnerRun);
  EXPECT_EQ(status, 0) << "the inner run failed; its output is above";
}

TEST(NamesSwappedOnAFullDiskInAPrivateMount, NeverWriteAnotherUsersReadOnlyFile) {
  if (std::getenv(kInnerRun) == nullptr) GTEST_SKIP() << "runs only inside the private mount namespace";
  const std::string theirs(2000, 'R');
  const SharedCount exchanges;
  ASSERT_NE(exchanges.get(), MAP_FAILED);
  int spoiled = 0;
  int refused = 0;
  const int trials = Trials();
  for (int trial = 0; trial < trials; ++trial) {
    ScratchDirectory dir;
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=64k,mode=0777 tovix-race " + dir.path()).c_str()), 0);
    dir.Put("tovix.cfg", kOld);
    dir.Put("theirs.txt", theirs, 0444);
    ASSERT_EQ(chown(dir.File("theirs.txt").c_str(), kOther, kOtherGroup), 0);
    {
      std::ofstream filler(dir.File("filler"), std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size())) {
      }
    }
    const int other = open(dir.File("theirs.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    *exchanges.get() = 0;
    const int code = RaceTheWriter(dir, "theirs.txt", false, exchanges.get());
    if (code == 5) ++refused;
    EXPECT_TRUE(code == 0 || code == 5) << "trial " << trial << ": status " << code;
    struct stat st {};
    fstat(other, &st);
    if (Contents(other) != theirs || (st.st_mode & 07777) != 0444) ++spoiled;
    close(other);
    EXPECT_EQ(std::system(("umount " + dir.path()).c_str()), 0);
  }
  std::cout << "OnAFullDiskAsRoot: " << trials << " racing trials, refused (005) in " << refused
            << ", the other user's read-only file written in " << spoiled << "\n";
  EXPECT_EQ(spoiled, 0);
}

// The same exchange made at one known moment, once the old file is checked
// and before anything is written: on either road nothing changes, and the
// other file keeps its name, its place and its bytes.
TEST(ConfigFileNamesSwapped, AfterTheChecksChangeNothing) {
  for (const bool twoNames : {false, true}) {
    ScratchDirectory dir;
    dir.Put("tovix.cfg", kOld);
    dir.Put("thesis.txt", "my thesis");
    if (twoNames) {
      ASSERT_EQ(link(dir.File().c_str(), dir.File("second.cfg").c_str()), 0);
    }
    FaultFileSystem fs(dir.path());
    fs.Before(Call::Names, [&] {
      ASSERT_EQ(renameat2(AT_FDCWD, dir.File().c_str(), AT_FDCWD, dir.File("thesis.txt").c_str(), RENAME_EXCHANGE), 0);
    });
    const auto error = ReplaceConfigFile(fs, Defaults());
    ASSERT_TRUE(error.has_value()) << twoNames;
    EXPECT_EQ(FormatRunErrorReport(*error), twoNames ? "Runtime error 005 at 0001:0000.\r\n"
                                                     : "Runtime error 005 at 0004:0000.\r\n");
    EXPECT_EQ(dir.Get("tovix.cfg"), "my thesis");
    EXPECT_EQ(dir.Get("thesis.txt"), kOld);
    std::set<std::string> entries = {"thesis.txt", "tovix.cfg"};
    if (twoNames) entries.insert("second.cfg");
    EXPECT_EQ(dir.Entries(), entries);
  }
}

}  // namespace
}  // namespace tovix

#endif  // __linux__
