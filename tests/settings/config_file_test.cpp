// Writing tovix.cfg: exact bytes, replacing what stands there, and failures
// that leave the previous file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/virtual/virtual_pc.h"
#include "settings/config_file.h"
#include "settings/posix/file_attributes.h"
#include "settings/posix/file_system.h"
#include "support/case_names.h"
#include "support/child_process.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"
#include "support/writer_cases.h"

namespace tovix {
namespace {

using namespace testing_support;

// The ordinary user that tests run as, where being root would prove nothing.
constexpr uid_t kOther = 65534;
constexpr gid_t kOtherGroup = 65534;

FileError Errno(int e) { return FileErrorOfErrno(e); }

struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Becomes the ordinary user: permission bits do not stop root.
bool BecomeOrdinaryUser() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kOtherGroup) == 0 && setuid(kOther) == 0);
}


// The writer in `directory`; its run-time error code, 0 when it worked.
int WriteCode(const std::string& directory) {
  HostFileSystem fs(directory);
  const auto error = ReplaceConfigFile(fs, Defaults());
  return error ? error->code : 0;
}

class ConfigFileWriter : public testing::Test {
 protected:
  void SetUp() override { oldUmask_ = umask(022); }
  void TearDown() override { umask(oldUmask_); }

  // Runs the writer as the ordinary user, in a child.
  int WriteAsOrdinaryUser() {
    return InChild([&] { return BecomeOrdinaryUser() ? WriteCode(dir_.path()) : 99; });
  }

  ScratchDirectory dir_;
  mode_t oldUmask_ = 0;
};

TEST_F(ConfigFileWriter, WritesThe42ByteFileAndNothingElse) {
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  EXPECT_EQ(dir_.Mode("tovix.cfg"), 0644u);  // 0666 under the umask
}

TEST_F(ConfigFileWriter, SlowDialingGives43Bytes) {
  HostFileSystem fs(dir_.path());
  ModemSettings s = Defaults();
  s.dialSpeed = "S11=255";
  EXPECT_EQ(ReplaceConfigFile(fs, s), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=255\r\n&A1\r\n&P0\r\n");
  EXPECT_EQ(dir_.Get("tovix.cfg").size(), 43u);
}

TEST_F(ConfigFileWriter, ReplacesALongerFileCompletely) {
  dir_.Put("tovix.cfg", kOld + std::string(5000, 'z'));
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, KeepsTheModeOfTheFileItReplaces) {
  for (mode_t mode : {0600, 0640, 0664, 0604, 0755, 0200}) {
    dir_.Put("tovix.cfg", kOld, mode);
    HostFileSystem fs(dir_.path());
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
    EXPECT_EQ(dir_.Mode("tovix.cfg"), mode) << std::oct << mode;
    chmod(dir_.File().c_str(), 0600);
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  }
}

TEST_F(ConfigFileWriter, ANewFileTakesTheUmask) {
  umask(027);
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Mode("tovix.cfg"), 0640u);
}

struct LinkCase {
  const char* name;
  std::string link;    // what tovix.cfg points at; empty: a chain of two links
  std::string target;  // the file that gets the new content, below the directory
  bool targetExists;
};

class SymbolicLinks : public ConfigFileWriter, public testing::WithParamInterface<LinkCase> {};

TEST_P(SymbolicLinks, TheLinkKeepsPointingWhereItDidAndItsTargetIsReplaced) {
  const LinkCase& c = GetParam();
  std::filesystem::create_directories(dir_ / "sub");
  std::filesystem::create_directories(dir_ / "other");
  if (c.targetExists) dir_.Put(c.target, kOld, 0640);
  if (c.link.empty()) {
    // tovix.cfg -> other/second -> ../sub/real.cfg
    ASSERT_EQ(symlink("../sub/real.cfg", (dir_ / "other/second").c_str()), 0);
    ASSERT_EQ(symlink("other/second", (dir_ / "tovix.cfg").c_str()), 0);
  } else {
    const std::string link = c.link == "ABSOLUTE" ? dir_ / c.target : c.link;
    ASSERT_EQ(symlink(link.c_str(), (dir_ / "tovix.cfg").c_str()), 0);
  }
  const std::string linkText = std::filesystem::read_symlink(dir_ / "tovix.cfg").string();
  std::set<std::string> entries = dir_.Entries();
  entries.insert(c.target);

  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "tovix.cfg"));
  EXPECT_EQ(std::filesystem::read_symlink(dir_ / "tovix.cfg").string(), linkText);
  EXPECT_EQ(dir_.Get(c.target), kDefaults);
  EXPECT_EQ(dir_.Mode(c.target), c.targetExists ? 0640u : 0644u);
  EXPECT_EQ(dir_.Entries(), entries);  // no new file left anywhere
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, SymbolicLinks,
                         testing::Values(LinkCase{"Relative", "sub/real.cfg", "sub/real.cfg", true},
                                         LinkCase{"Absolute", "ABSOLUTE", "sub/real.cfg", true},
                                         LinkCase{"Dangling", "sub/new.cfg", "sub/new.cfg", false},
                                         LinkCase{"Chain", "", "sub/real.cfg", true}),
                         testing_support::ByName());

// As many links as the kernel follows are followed, and one more is a path
// error.
TEST_F(ConfigFileWriter, FortyLinksAreFollowedAndFortyOneAreNot) {
  for (const int links : {40, 41}) {
    ScratchDirectory dir;
    dir.Put("link0", kOld);
    for (int i = 1; i <= links; ++i) {
      const std::string name = i == links ? "tovix.cfg" : "link" + std::to_string(i);
      ASSERT_EQ(symlink(("link" + std::to_string(i - 1)).c_str(), (dir / name).c_str()), 0);
    }
    HostFileSystem fs(dir.path());
    const auto error = ReplaceConfigFile(fs, Defaults());
    if (links == 40) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(dir.Get("link0"), kDefaults);
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->code, 3);
      EXPECT_EQ(dir.Get("link0"), kOld);
    }
  }
}

TEST_F(ConfigFileWriter, ALinkLoopIsAPathError) {
  ASSERT_EQ(symlink("tovix.cfg", (dir_ / "tovix.cfg").c_str()), 0);
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 3);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "tovix.cfg"));
}

// In a directory that everyone may write to and only owners delete from
// (like /tmp), a link is followed only when it is the running user's or the
// directory owner's, as the kernel's protected-symlinks rule has it; root
// is never led to another file by a link someone else planted.
struct SharedDirectoryCase {
  const char* name;
  uid_t directoryOwner;
  uid_t linkOwner;
  bool followed;
  mode_t mode = 01777;
  gid_t group = kOtherGroup;  // the directory's
};

class LinksInASharedDirectory : public ConfigFileWriter, public testing::WithParamInterface<SharedDirectoryCase> {};

TEST_P(LinksInASharedDirectory, AreFollowedOnlyWhereTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for another user";
  const SharedDirectoryCase& c = GetParam();
  ScratchDirectory elsewhere;
  elsewhere.Put("victim", kOld, 0644);
  const std::string shared = dir_ / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chown(shared.c_str(), c.directoryOwner, c.group), 0);
  ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
  chmod(dir_.path().c_str(), 0755);
  const std::string link = shared + "/tovix.cfg";
  // The link is planted by its owner, in a child that has become that user.
  ASSERT_EQ(InChild([&] {
              if (c.linkOwner != 0 && !BecomeOrdinaryUser()) return 99;
              return symlink(elsewhere.File("victim").c_str(), link.c_str()) == 0 ? 0 : 98;
            }),
            0);
  ASSERT_EQ(Lstat(link).st_uid, c.linkOwner);

  HostFileSystem fs(shared);
  const auto error = ReplaceConfigFile(fs, Defaults());
  if (c.followed) {
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(elsewhere.Get("victim"), kDefaults);
  } else {
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 005 at 0001:0000.\r\n");
    EXPECT_EQ(elsewhere.Get("victim"), kOld);
  }
  EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
  EXPECT_EQ(elsewhere.Entries(), std::set<std::string>{"victim"});
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, LinksInASharedDirectory,
                         testing::Values(SharedDirectoryCase{"PlantedByAnotherUser", 0, kOther, false},
                                         SharedDirectoryCase{"TheRunningUsersOwn", kOther, 0, true},
                                         SharedDirectoryCase{"TheDirectoryOwners", kOther, kOther, true},
                                         // Only everyone's sticky directory is shared: where
                                         // one group may write, or nobody deletes only their own,
                                         // the link is followed.
                                         SharedDirectoryCase{"StickyForOneGroup", 0, kOther, true, 01770},
                                         SharedDirectoryCase{"WritableByAllButNotSticky", 0, kOther, true, 0777}),
                         testing_support::ByName());

// A name swapped for a link between the look-up and the rename no longer
// leads to the file that was checked: nothing changes, here or where the
// link leads.
TEST_F(ConfigFileWriter, ALinkSwappedInMeanwhileLeadsNowhere) {
  ScratchDirectory elsewhere;
  elsewhere.Put("victim", kOld);
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Before(Call::CreateNew, [&] {
    ASSERT_EQ(unlink(dir_.File().c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.File("victim").c_str(), dir_.File().c_str()), 0);
  });
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 005 at 0004:0000.\r\n");
  EXPECT_TRUE(S_ISLNK(Lstat(dir_.File()).st_mode));
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  EXPECT_EQ(elsewhere.Get("victim"), kOld);
  EXPECT_EQ(elsewhere.Entries(), std::set<std::string>{"victim"});
}

TEST_F(ConfigFileWriter, ADirectorySwappedForALinkMeanwhileLeadsNowhere) {
  ScratchDirectory elsewhere;
  elsewhere.Put("real.cfg", kOld);
  dir_.Put("sub/real.cfg", kOld);
  ASSERT_EQ(symlink("sub/real.cfg", dir_.File().c_str()), 0);
  FaultFileSystem fs(dir_.path());
  fs.Before(Call::CreateNew, [&] {
    ASSERT_EQ(rename((dir_ / "sub").c_str(), (dir_ / "held").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (dir_ / "sub").c_str()), 0);
  });
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("held/real.cfg"), kDefaults);
  EXPECT_EQ(elsewhere.Get("real.cfg"), kOld);
  EXPECT_EQ(elsewhere.Entries(), std::set<std::string>{"real.cfg"});
}

// What stands at tovix.cfg and is no ordinary file stays as it was.
TEST_F(ConfigFileWriter, ADirectoryNamedTovixCfgIsNotReplaced) {
  std::filesystem::create_directories(dir_ / "tovix.cfg");
  dir_.Put("tovix.cfg/inside", "keep");
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(error->operation, FileOperation::Create);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "tovix.cfg"));
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"tovix.cfg", "tovix.cfg/inside"}));
}

TEST_F(ConfigFileWriter, APipeNamedTovixCfgIsNotReplaced) {
  ASSERT_EQ(mkfifo((dir_ / "tovix.cfg").c_str(), 0644), 0);
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_TRUE(S_ISFIFO(Lstat(dir_.File()).st_mode));
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, AReadOnlyFileIsAccessDenied) {
  dir_.Put("tovix.cfg", kOld, 0444);
  chmod(dir_.path().c_str(), 0777);  // the directory itself would take a new file
  EXPECT_EQ(WriteAsOrdinaryUser(), 5);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

// Nobody may write it, so nobody does, root included.
TEST_F(ConfigFileWriter, AReadOnlyFileIsAccessDeniedToRootToo) {
  for (mode_t mode : {0444, 0400, 0555, 0000, 04555}) {
    dir_.Put("tovix.cfg", kOld, mode);
    HostFileSystem fs(dir_.path());
    const auto error = ReplaceConfigFile(fs, Defaults());
    ASSERT_TRUE(error.has_value()) << std::oct << mode;
    EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 005 at 0001:0000.\r\n");
    EXPECT_EQ(dir_.Mode(), mode);
    chmod(dir_.File().c_str(), 0600);
    EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

// A file that someone may write is written by root, whoever that is.
TEST_F(ConfigFileWriter, RootWritesAFileThatOnlyOthersMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  for (mode_t mode : {0064, 0066, 0020, 0002, 0200}) {
    dir_.Put("tovix.cfg", kOld, mode);
    HostFileSystem fs(dir_.path());
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt) << std::oct << mode;
    EXPECT_EQ(dir_.Mode(), mode);
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  }
}

// The new file is never more open than the old one, not even before its
// permissions are set: it is made with no more than the old one's.
TEST_F(ConfigFileWriter, TheNewFileIsNeverMoreOpenThanTheOld) {
  umask(0);
  for (mode_t mode : {0600, 0640, 0604, 0660}) {
    dir_.Put("tovix.cfg", kOld, mode);
    FaultFileSystem fs(dir_.path());
    mode_t seen = 07777;
    fs.Before(Call::Write, [&] { seen = Lstat(dir_ / fs.created().at(0)).st_mode & 07777; });
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
    ASSERT_EQ(fs.createdAs().size(), 1u);
    EXPECT_EQ(fs.createdAs()[0] & ~mode, 0u) << std::oct << mode;
    EXPECT_EQ(seen & ~mode, 0u) << std::oct << mode;
    EXPECT_EQ(dir_.Mode(), mode);
  }
}

TEST_F(ConfigFileWriter, ADirectoryThatTakesNoNewFileIsAccessDenied) {
  chmod(dir_.path().c_str(), 0555);
  EXPECT_EQ(WriteAsOrdinaryUser(), 5);
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{});
}

// Directories that grant the ordinary user few rights over its own file.
struct FewRightsCase {
  const char* name;
  mode_t directoryMode;
  bool inPlace;  // the old file itself is written
};

// One that takes no new file: the file itself may be written, so it is, in
// place, as the plain rewrite would. One that may be searched and written
// but not read: the file is still replaced, and a directory sync that is
// not allowed is no failure.
TEST_F(ConfigFileWriter, ADirectoryOfFewRightsStillTakesTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for another user";
  const FewRightsCase kCases[] = {{"TakesNoNewFile", 0555, true}, {"MayNotBeRead", 0333, false}};
  for (const FewRightsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    dir_.Put("tovix.cfg", kOld, 0644);
    ASSERT_EQ(chown(dir_.File().c_str(), kOther, kOtherGroup), 0);
    ASSERT_EQ(chown(dir_.path().c_str(), kOther, kOtherGroup), 0);
    chmod(dir_.path().c_str(), c.directoryMode);
    const ino_t inode = Lstat(dir_.File()).st_ino;
    EXPECT_EQ(WriteAsOrdinaryUser(), 0);
    chmod(dir_.path().c_str(), 0755);
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
    if (c.inPlace) {
      EXPECT_EQ(Lstat(dir_.File()).st_ino, inode);
    }
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

// Root writing another user's file leaves it theirs, exactly as it was but
// for the content; set-ID bits stay only because the owner does.
TEST_F(ConfigFileWriter, RootOverAnotherUsersFileKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for another user";
  for (mode_t mode : {0640, 0600, 06775, 02660, 0664}) {
    dir_.Put("tovix.cfg", kOld);
    ASSERT_EQ(chown(dir_.File().c_str(), kOther, kOtherGroup), 0);
    ASSERT_EQ(chmod(dir_.File().c_str(), mode), 0);
    EXPECT_EQ(WriteCode(dir_.path()), 0);
    const struct stat st = Lstat(dir_.File());
    EXPECT_EQ(st.st_uid, kOther) << std::oct << mode;
    EXPECT_EQ(st.st_gid, kOtherGroup) << std::oct << mode;
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

// An ordinary user may write root's file but cannot give a new one to
// root: the old one is written in place and stays root's.
TEST_F(ConfigFileWriter, AnotherUsersWritableFileIsWrittenInPlaceAndStaysTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for another user";
  dir_.Put("tovix.cfg", kOld, 0666);
  chmod(dir_.path().c_str(), 0777);
  const ino_t inode = Lstat(dir_.File()).st_ino;
  EXPECT_EQ(WriteAsOrdinaryUser(), 0);
  const struct stat st = Lstat(dir_.File());
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, AFileOfTwoNamesKeepsOneContentUnderBoth) {
  dir_.Put("tovix.cfg", kOld, 0640);
  ASSERT_EQ(link(dir_.File().c_str(), (dir_ / "second.cfg").c_str()), 0);
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Get("second.cfg"), kDefaults);
  EXPECT_EQ(Lstat(dir_.File()).st_nlink, 2u);
  EXPECT_EQ(dir_.Mode(), 0640u);
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"second.cfg", "tovix.cfg"}));
}

// Ages a file, as if it had been left that many seconds ago.
void Age(const std::string& path, int seconds) {
  const struct timeval then[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  utimes(path.c_str(), then);
}

// The hidden file a run leaves when it is killed just before its rename,
// beside `name` (tovix.cfg or where its link leads) in `dir`.
std::string LeftByAKilledRun(const ScratchDirectory& dir, const std::string& in = "") {
  const std::set<std::string> before = dir.Entries();
  InChild([&] {
    FaultFileSystem fs(dir.path());
    fs.RaiseAt(Call::Replace, SIGKILL);
    ReplaceConfigFile(fs, Defaults());
    return 0;
  });
  for (const std::string& entry : dir.Entries()) {
    if (before.count(entry) == 0 && entry.rfind(in, 0) == 0 && entry.find("/.") != std::string::npos) return entry;
    if (before.count(entry) == 0 && in.empty() && entry[0] == '.') return entry;
  }
  return "";
}

// Hidden files that a killed run left: the running user's own of the
// program's checked name form, older than a minute, go, whether or not
// tovix.cfg is there; a run going on now, another user's, a second name of
// one, and every name the user gave a copy stay.
TEST_F(ConfigFileWriter, RemovesItsOwnStaleHiddenFilesOnly) {
  for (bool old : {false, true}) {
    ScratchDirectory dir;
    // Every killed run first, since each run cleans what is stale already.
    const std::string stale = LeftByAKilledRun(dir);
    const std::string fresh = LeftByAKilledRun(dir);
    const std::string twice = LeftByAKilledRun(dir);
    const std::string others = geteuid() == 0 ? LeftByAKilledRun(dir) : "";
    ASSERT_EQ(stale.size(), 24u) << stale;
    ASSERT_EQ(fresh.size(), 24u) << fresh;
    Age(dir / stale, 120);
    Age(dir / fresh, 5);
    ASSERT_EQ(link((dir / twice).c_str(), (dir / "second-name").c_str()), 0);
    Age(dir / twice, 3600);
    std::string wrongCheck = stale;
    wrongCheck.back() = wrongCheck.back() == 'a' ? 'b' : 'a';
    std::string upper = stale;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::set<std::string> kept = {fresh, twice, "second-name", "tovix.cfg"};
    for (const std::string& own : {std::string(".tovix.cfg.original"), std::string(".tovix.cfg.20240101"),
                                   std::string(".tovix.cfg.BACKUP01"), std::string(".tovix.cfg.abcd1234"),
                                   wrongCheck, upper, stale + "x", ".other.cfg" + stale.substr(10)}) {
      dir.Put(own, kDefaults);
      Age(dir / own, 3600);
      kept.insert(own);
    }
    if (!others.empty()) {
      ASSERT_EQ(chown((dir / others).c_str(), kOther, kOtherGroup), 0);
      Age(dir / others, 3600);
      kept.insert(others);
    }
    if (old) dir.Put("tovix.cfg", kOld);
    HostFileSystem fs(dir.path());
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
    EXPECT_EQ(dir.Entries(), kept) << old;
    EXPECT_EQ(dir.Get("tovix.cfg"), kDefaults);
  }
}

// Beside the file that a link leads to, nothing is removed: neither the
// user's own files nor what the program left there.
TEST_F(ConfigFileWriter, RemovesNothingBesideALinksTarget) {
  dir_.Put("notes/notes.txt", kOld);
  ASSERT_EQ(symlink("notes/notes.txt", dir_.File().c_str()), 0);
  const std::string leftover = LeftByAKilledRun(dir_, "notes/");
  ASSERT_EQ(leftover.size(), std::string("notes/.notes.txt.").size() + 13) << leftover;
  Age(dir_ / leftover, 3600);
  dir_.Put("notes/.notes.txt.original", kOld);
  Age(dir_ / "notes/.notes.txt.original", 3600);
  const std::set<std::string> entries = dir_.Entries();
  HostFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Entries(), entries);
  EXPECT_EQ(dir_.Get("notes/notes.txt"), kDefaults);
}

// A write that is refused changes nothing, not even what earlier runs left.
TEST_F(ConfigFileWriter, ARefusedWriteLeavesStaleHiddenFilesToo) {
  const std::string stale = LeftByAKilledRun(dir_);
  ASSERT_FALSE(stale.empty());
  Age(dir_ / stale, 3600);
  dir_.Put("tovix.cfg", kOld, 0444);
  HostFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{stale, "tovix.cfg"}));
}

// Where the new file cannot be given the old one's owner or mode, the old
// file is written in place and keeps all it had, its inode too. (Where the
// directory takes no new file or the disk has no room, see the behaviour
// tests of every platform.)
struct InPlaceCase {
  const char* name;
  Fault fault;
  mode_t oldMode = 0644;
};

class InPlaceFallbacks : public ConfigFileWriter, public testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceFallbacks, WriteTheOldFileOver) {
  const InPlaceCase& c = GetParam();
  dir_.Put("tovix.cfg", kOld, c.oldMode);
  // Only another user's file needs an owner given.
  if (c.fault.call == Call::SetOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for another user";
    ASSERT_EQ(chown(dir_.File().c_str(), kOther, kOtherGroup), 0);
  }
  const ino_t inode = Lstat(dir_.File()).st_ino;
  FaultFileSystem fs(dir_.path());
  fs.Fail(c.fault);
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Mode(), c.oldMode);
  EXPECT_EQ(Lstat(dir_.File()).st_ino, inode);
  EXPECT_EQ(fs.calls(Call::CutTo), 1);
  EXPECT_EQ(fs.calls(Call::Replace), 0);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFile, InPlaceFallbacks,
    testing::Values(InPlaceCase{"OwnerNotGiven", {Call::SetOwner, 1, Errno(EPERM)}, 0664},
                    InPlaceCase{"ModeNotKept", {Call::SetPermissions, 1, Errno(EPERM)}, 0664}),
    testing_support::ByName());

// Every signal that would end the program, at each step of the writer: the
// program ends by it all the same, once tovix.cfg is whole, old or new, and
// no hidden file is left.
struct SignalCase {
  int signal;
  Call step;
  bool inPlace;   // tovix.cfg has a second name, so it is written in place
  bool written;   // the new content stands when the signal acts
};

// Every signal whose default ends the program, but those only a fault of
// the program itself raises (SEGV, BUS, FPE, ILL), by the name it goes by.
std::vector<std::pair<int, std::string>> EndingSignals() {
  std::vector<std::pair<int, std::string>> signals = {
      {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},
      {SIGTERM, "TERM"}, {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"}, {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"},
      {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGABRT, "ABRT"}, {SIGTRAP, "TRAP"}, {SIGSYS, "SYS"}};
#ifdef TOVIX_LINUX_EXTRAS  // the signals that the terminal platform knows beyond POSIX
  for (auto [sig, name] : {std::pair{SIGIO, "IO"}, std::pair{SIGPWR, "PWR"}, std::pair{SIGSTKFLT, "STKFLT"}}) {
    signals.emplace_back(sig, name);
  }
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  signals.emplace_back(SIGRTMIN, "RTMIN");
  signals.emplace_back(SIGRTMIN + 1, "RTMIN1");
  signals.emplace_back(SIGRTMAX, "RTMAX");
#endif
  return signals;
}

std::string SignalName(int sig) {
  for (const auto& [number, name] : EndingSignals()) {
    if (number == sig) return name;
  }
  return std::to_string(sig);
}

std::string StepName(Call step) {
  switch (step) {
    case Call::CreateNew: return "Create";
    case Call::Describe: return "Describe";
    case Call::Write: return "Write";
    case Call::Sync: return "Sync";
    case Call::CloseNew: return "Close";
    case Call::Replace: return "Replace";
    case Call::SyncDirectory: return "SyncDirectory";
    case Call::CutTo: return "Cut";
    case Call::Close: return "CloseInPlace";
    default: return "Other";
  }
}

std::vector<SignalCase> SignalCases() {
  std::vector<SignalCase> cases;
  for (const auto& ending : EndingSignals()) cases.push_back({ending.first, Call::Write, false, false});
  for (int sig : {SIGQUIT, SIGXFSZ}) {
    for (Call step : {Call::CreateNew, Call::Describe, Call::Sync, Call::CloseNew}) cases.push_back({sig, step, false, false});
    for (Call step : {Call::Replace, Call::SyncDirectory}) cases.push_back({sig, step, false, true});
    for (Call step : {Call::Write, Call::CutTo, Call::Sync, Call::Close}) cases.push_back({sig, step, true, true});
  }
  return cases;
}

class StopSignals : public ConfigFileWriter, public testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignals, EndTheProgramOnceTheFileIsWhole) {
  const SignalCase& c = GetParam();
  dir_.Put("tovix.cfg", kOld);
  std::set<std::string> entries = {"tovix.cfg"};
  if (c.inPlace) {
    ASSERT_EQ(link(dir_.File().c_str(), (dir_ / "second.cfg").c_str()), 0);
    entries.insert("second.cfg");
  }
  const int status = InChild([&] {
    signal(c.signal, SIG_DFL);
    FaultFileSystem fs(dir_.path());
    fs.RaiseAt(c.step, c.signal);
    ReplaceConfigFile(fs, Defaults());
    return 0;  // not reached: the signal acts first
  });
  EXPECT_EQ(status, 128 + c.signal);
  EXPECT_EQ(dir_.Get("tovix.cfg"), c.written ? kDefaults : kOld);
  EXPECT_EQ(dir_.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, StopSignals, testing::ValuesIn(SignalCases()), [](const auto& info) {
  return "SIG" + SignalName(info.param.signal) + "At" + StepName(info.param.step) + (info.param.inPlace ? "InPlace" : "");
});

// A file-size limit (ulimit -f) makes the write fail instead of ending the
// program: the report says a disk write error, and the old file stays.
TEST_F(ConfigFileWriter, AFileSizeLimitIsADiskWriteError) {
  for (bool old : {false, true}) {
    if (old) dir_.Put("tovix.cfg", kOld);
    const std::set<std::string> entries = dir_.Entries();
    const int status = InChild([&] {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit small{20, 20};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 99;
      HostFileSystem fs(dir_.path());
      const auto error = ReplaceConfigFile(fs, Defaults());
      if (!error || FormatRunErrorReport(*error) != "Runtime error 101 at 0002:0005.\r\n") return 98;
      return error->code;
    });
    EXPECT_EQ(status, 101) << old;
    EXPECT_EQ(dir_.Entries(), entries);
    // Renamed, the old file stays whole; a system that cannot tell a file's
    // attributes writes it in place.
    if (old && CanCarryAttributes()) {
      EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
    }
  }
}

// Written in place under a file-size limit, the file is left as it was when
// the limit stops the first write, else empty: never the new lines before
// the old tail, which would read as a configuration nobody chose. The status
// is the report's code.
TEST_F(ConfigFileWriter, AFileSizeLimitInPlaceLeavesNoMixOfOldAndNew) {
  for (const rlim_t limit : {0, 20, 40, 41}) {
    dir_.Put("tovix.cfg", kOld);
    ASSERT_EQ(link(dir_.File().c_str(), (dir_ / "second.cfg").c_str()), 0);
    const int status = InChild([&] {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit small{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 99;
      HostFileSystem fs(dir_.path());
      const auto error = ReplaceConfigFile(fs, Defaults());
      return error ? error->code : 0;
    });
    EXPECT_EQ(status, 101) << limit;
    EXPECT_EQ(dir_.Get("tovix.cfg"), limit == 0 ? kOld : "") << limit;
    EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"second.cfg", "tovix.cfg"}));
    unlink((dir_ / "second.cfg").c_str());
  }
}

volatile sig_atomic_t handled = 0;
void CountSignal(int) { handled = handled + 1; }

// While it stands, SIGTERM is counted in `handled` and the program goes on.
class CountingSigterm {
 public:
  CountingSigterm() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &previous_);
    handled = 0;
  }
  ~CountingSigterm() { sigaction(SIGTERM, &previous_, nullptr); }
  CountingSigterm(const CountingSigterm&) = delete;
  CountingSigterm& operator=(const CountingSigterm&) = delete;

 private:
  struct sigaction previous_ {};
};

TEST_F(ConfigFileWriter, ASignalWhoseHandlerLetsTheProgramGoOnStillGetsTheFileWritten) {
  dir_.Put("tovix.cfg", kOld);
  const CountingSigterm counting;
  FaultFileSystem fs(dir_.path());
  fs.RaiseAt(Call::Write, SIGTERM);
  const auto error = ReplaceConfigFile(fs, Defaults());
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(fs.calls(Call::CreateNew), 2);  // the first new file was dropped
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

// A stream of signals whose handler lets the program go on (as SIGINT is
// once Ctrl-Break checking is off) begins the replacement again once, not
// once for each: the second attempt finishes, and they act after it.
TEST_F(ConfigFileWriter, AStreamOfSignalsThatLetTheProgramGoOnBeginsItAgainOnce) {
  // Raises SIGTERM before each of the first 100 writes.
  class Raising : public FaultFileSystem {
   public:
    using FaultFileSystem::FaultFileSystem;
    FileError Write(FileHandle file, const void* buffer, std::size_t size, std::size_t& done) override {
      if (raised_++ < 100) std::raise(SIGTERM);
      return FaultFileSystem::Write(file, buffer, size, done);
    }

   private:
    int raised_ = 0;
  };
  for (bool old : {false, true}) {
    if (old) dir_.Put("tovix.cfg", kOld);
    const CountingSigterm counting;
    Raising fs(dir_.path());
    fs.LimitWrites(4);  // a write for every four bytes: a signal before each
    const auto error = ReplaceConfigFile(fs, Defaults());
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(fs.calls(Call::CreateNew), 2) << old;
    EXPECT_GE(handled, 1);
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

TEST_F(ConfigFileWriter, ASignalTheCallerHoldsOffIsLeftToTheCaller) {
  sigset_t hup, before, after;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, &before);
  FaultFileSystem fs(dir_.path());
  fs.RaiseAt(Call::Write, SIGHUP);
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGHUP), 1);
  // Take the pending signal away before the mask goes back.
  const struct timespec now {};
  EXPECT_EQ(sigtimedwait(&hup, nullptr, &now), SIGHUP);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace tovix
