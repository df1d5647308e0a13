// What a save keeps of tovix.cfg besides its bytes, owner, group and mode:
// access control lists, extended attributes, file attributes (chattr) and
// set-ID bits, each still in force afterwards, whether root saves a user's
// file or the user saves their own. In force means tried: other users open
// the file, in children that have become them.
//
// Needs root (to act for other users) and, on the file system of the
// temporary directory, the tools setfacl/getfacl (Debian package acl),
// setfattr/getfattr (attr) and chattr/lsattr (e2fsprogs).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/posix/file_attributes.h"
#include "settings/posix/file_system.h"
#include "support/child_process.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"
#include "support/writer_cases.h"

namespace tovix {
namespace {

using namespace testing_support;

// The owner of tovix.cfg and of its directory, who saves it when the writer
// is the ordinary user; a member of the file's group.
constexpr uid_t kOwner = 65534;
constexpr gid_t kOwnerGroup = 65534;
constexpr gid_t kFileGroup = 4242;
// Users whom the file's access control list names.
constexpr uid_t kNamed = 65533;     // may write by an entry of their own
constexpr uid_t kDenied = 65532;    // in the file's group, denied by an entry of their own
constexpr uid_t kMember = 65531;    // in the file's group, with no entry


bool Become(uid_t user, gid_t group, const std::vector<gid_t>& groups) {
  return setgroups(groups.size(), groups.data()) == 0 && setgid(group) == 0 && setuid(user) == 0;
}

// 0 when `user`, in `groups`, may open the file so; else the errno.
int OpenAs(uid_t user, const std::vector<gid_t>& groups, const std::string& path, int flags) {
  return InChild([&] {
    if (!Become(user, groups.empty() ? user : groups.front(), groups)) return 99;
    const int fd = open(path.c_str(), flags | O_NOCTTY);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// What a command prints on standard output; nullopt when it failed.
std::optional<std::string> Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[512];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  return pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

bool Shell(const std::string& command) { return Output(command).has_value(); }

bool OnPath(const std::string& tool) { return Shell("command -v " + tool); }

// The first tool of the list that is missing, with its Debian package.
std::string MissingTool() {
  const std::pair<const char*, const char*> tools[] = {{"setfacl", "acl"},   {"getfacl", "acl"},
                                                       {"setfattr", "attr"}, {"getfattr", "attr"},
                                                       {"chattr", "e2fsprogs"}, {"lsattr", "e2fsprogs"}};
  for (const auto& [tool, package] : tools) {
    if (!OnPath(tool)) return std::string(tool) + " (Debian package " + package + ")";
  }
  return "";
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777u;
}

// The flags of lsattr's line, without the name.
std::string Flags(const std::string& line) { return line.substr(0, line.find(' ')); }

enum class Writer { Root, Owner };

std::string WriterName(const testing::TestParamInfo<Writer>& info) {
  return info.param == Writer::Root ? "SavedByRoot" : "SavedByItsOwner";
}

class FileAttributesKept : public testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for other users";
    const std::string missing = MissingTool();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    oldUmask_ = umask(022);
    dir_.Put("tovix.cfg", kOld, 0664);
    ASSERT_EQ(chown(dir_.path().c_str(), kOwner, kOwnerGroup), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(file().c_str(), kOwner, kFileGroup), 0);
    if (!Shell("setfacl -m u:" + std::to_string(kNamed) + ":rw " + Quoted(file())) ||
        !Shell("setfattr -n user.probe -v 1 " + Quoted(file())) || !Shell("chattr +d " + Quoted(file()))) {
      GTEST_SKIP() << "the file system of " << dir_.path() << " takes no access control lists, user attributes "
                   << "or file attributes";
    }
    ASSERT_TRUE(Shell("setfattr -x user.probe " + Quoted(file())) && Shell("chattr -d " + Quoted(file())) &&
                Shell("setfacl -b " + Quoted(file())));
  }
  void TearDown() override {
    // Immutable or append-only files could not be removed.
    Shell("chattr -R -ia " + Quoted(dir_.path()));
    umask(oldUmask_);
  }

  std::string file() const { return dir_.File(); }

  // Where the new file can be given all of it, it is renamed; on a system
  // whose calls cannot tell, the old file is written in place.
  void ExpectRenamed(ino_t before) const {
    EXPECT_EQ(Inode(file()) != before, CanCarryAttributes()) << "the road taken";
  }

  // Saves as the writer of the test; the run-time error code, 0 when saved.
  int Save() {
    const std::string directory = dir_.path();
    return InChild([&] {
      if (GetParam() == Writer::Owner && !Become(kOwner, kOwnerGroup, {kOwnerGroup, kFileGroup})) return 99;
      HostFileSystem fs(directory);
      const auto error = ReplaceConfigFile(fs, Defaults());
      return error ? error->code : 0;
    });
  }

  // Everything that a save must keep, as the tools print it.
  std::string Listing() const {
    const std::string f = Quoted(file());
    return Output("getfacl -cn " + f).value_or("(no getfacl)") + Output("getfattr -d -m - " + f).value_or("") +
           Flags(Output("lsattr " + f).value_or("(no lsattr)"));
  }

  ScratchDirectory dir_;
  mode_t oldUmask_ = 0;
};

TEST_P(FileAttributesKept, ANamedUsersWriteEntryStillLetsThemWrite) {
  ASSERT_TRUE(Shell("setfacl -m u:" + std::to_string(kNamed) + ":rw " + Quoted(file())));
  ASSERT_EQ(OpenAs(kNamed, {}, file(), O_WRONLY), 0);
  const std::string before = Listing();
  const ino_t inode = Inode(file());
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(dir_.Get(), kDefaults);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(OpenAs(kNamed, {}, file(), O_WRONLY), 0);
  ExpectRenamed(inode);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_P(FileAttributesKept, ADenialForOneMemberOfTheGroupStillDeniesThem) {
  ASSERT_TRUE(Shell("setfacl -m u:" + std::to_string(kDenied) + ":--- " + Quoted(file())));
  ASSERT_EQ(OpenAs(kDenied, {kFileGroup}, file(), O_RDONLY), EACCES);
  const std::string before = Listing();
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(dir_.Get(), kDefaults);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(OpenAs(kDenied, {kFileGroup}, file(), O_RDONLY), EACCES);
  EXPECT_EQ(OpenAs(kMember, {kFileGroup}, file(), O_RDONLY), 0) << "the group itself may still read";
  EXPECT_EQ(OpenAs(kMember, {kFileGroup}, file(), O_WRONLY), 0) << "and write";
}

TEST_P(FileAttributesKept, UserAttributesAreKept) {
  ASSERT_TRUE(Shell("setfattr -n user.origin -v 'set by hand' " + Quoted(file())));
  ASSERT_TRUE(Shell("setfattr -n user.empty " + Quoted(file())));
  const std::string before = Listing();
  const ino_t inode = Inode(file());
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(Listing(), before);
  EXPECT_NE(before.find("user.origin=\"set by hand\""), std::string::npos) << before;
  ExpectRenamed(inode);
}

// No dump, no access times, synchronous updates, secure deletion, undelete,
// compression: what this disk takes of them.
TEST_P(FileAttributesKept, FileAttributesAreKept) {
  int taken = 0;
  for (const char* flag : {"d", "A", "S", "s", "u", "c"}) {
    if (Shell(std::string("chattr +") + flag + " " + Quoted(file()))) ++taken;
  }
  ASSERT_GE(taken, 2);
  const std::string before = Listing();
  const ino_t inode = Inode(file());
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(dir_.Get(), kDefaults);
  EXPECT_EQ(Listing(), before);
  ExpectRenamed(inode);
}

// A new file takes the directory's default list; the old file had none, so
// neither has the saved one: a user it names may not write.
TEST_P(FileAttributesKept, TheDirectorysDefaultListIsNotAddedToTheFile) {
  ASSERT_TRUE(Shell("setfacl -d -m u:" + std::to_string(kNamed) + ":rw,o::rw " + Quoted(dir_.path())));
  ASSERT_EQ(OpenAs(kNamed, {}, file(), O_WRONLY), EACCES);
  const std::string before = Listing();
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(OpenAs(kNamed, {}, file(), O_WRONLY), EACCES);
  EXPECT_EQ(ModeOf(file()), 0664u);
}

// An attribute that only root may set (any of the security namespace but
// the file capabilities): root's save gives it to the new file, the
// owner's cannot and writes the old file in place.
TEST_P(FileAttributesKept, AnAttributeOnlyRootMaySetIsKeptByEitherRoad) {
  if (!Shell("setfattr -n security.tovix -v kept " + Quoted(file()))) {
    GTEST_SKIP() << "the file system takes no security attributes";
  }
  const std::string before = Listing();
  const ino_t inode = Inode(file());
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(dir_.Get(), kDefaults);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Inode(file()) != inode, GetParam() == Writer::Root && CanCarryAttributes());
}

// Only root sees trusted attributes: an ordinary user's rename cannot know
// of them, and the new file has none. The README says so.
TEST_P(FileAttributesKept, TrustedAttributesAreKeptWhenRootSaves) {
  if (!Shell("setfattr -n trusted.tovix -v kept " + Quoted(file()))) {
    GTEST_SKIP() << "the file system takes no trusted attributes";
  }
  EXPECT_EQ(Save(), 0);
  const bool kept = Output("getfattr -n trusted.tovix " + Quoted(file())).has_value();
  EXPECT_EQ(kept, GetParam() == Writer::Root || !CanCarryAttributes());
}

// File capabilities go with any change of the file's bytes, root's write
// included, so neither road keeps them; the rest is kept and renamed.
TEST_P(FileAttributesKept, FileCapabilitiesGoAsAnyWriteTakesThemOff) {
  if (!OnPath("setcap")) GTEST_SKIP() << "needs setcap (Debian package libcap2-bin)";
  ASSERT_TRUE(Shell("setcap cap_net_raw+ep " + Quoted(file())));
  ASSERT_TRUE(Shell("setfattr -n user.origin -v kept " + Quoted(file())));
  const ino_t inode = Inode(file());
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(dir_.Get(), kDefaults);
  EXPECT_EQ(Output("getfattr -n security.capability " + Quoted(file())), std::nullopt);
  EXPECT_NE(Listing().find("user.origin=\"kept\""), std::string::npos);
  ExpectRenamed(inode);
}

// Everything at once, with a second name: written in place, all kept.
TEST_P(FileAttributesKept, AFileWrittenInPlaceKeepsEverything) {
  ASSERT_TRUE(Shell("setfacl -m u:" + std::to_string(kNamed) + ":rw,u:" + std::to_string(kDenied) + ":--- " +
                  Quoted(file())));
  ASSERT_TRUE(Shell("setfattr -n user.origin -v kept " + Quoted(file())) && Shell("chattr +dA " + Quoted(file())));
  ASSERT_EQ(link(file().c_str(), dir_.File("second").c_str()), 0);
  const std::string before = Listing();
  const ino_t inode = Inode(file());
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(dir_.Get("second"), kDefaults);
  EXPECT_EQ(Inode(file()), inode);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(OpenAs(kNamed, {}, file(), O_WRONLY), 0);
  EXPECT_EQ(OpenAs(kDenied, {kFileGroup}, file(), O_RDONLY), EACCES);
}

// Immutable and append-only files may not be written over by anyone, root
// included: code 5, the file as it was, nothing left beside it.
TEST_P(FileAttributesKept, ImmutableAndAppendOnlyFilesAreRefusedAndUnchanged) {
  for (const char* flag : {"i", "a"}) {
    SCOPED_TRACE(flag);
    ASSERT_TRUE(Shell(std::string("chattr +") + flag + " " + Quoted(file())));
    const std::string before = Listing();
    EXPECT_EQ(Save(), 5);
    EXPECT_EQ(dir_.Get(), kOld);
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
    ASSERT_TRUE(Shell(std::string("chattr -") + flag + " " + Quoted(file())));
  }
}

// The owner's set-ID bits stay, by either road (a second name makes the
// write in place, which the system would take them off).
TEST_P(FileAttributesKept, TheOwnersSetIdBitsAreKept) {
  for (const unsigned mode : {04755u, 02775u, 06775u, 02664u}) {
    for (const bool secondName : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::oct << mode << (secondName ? " with a second name" : ""));
      dir_.Put("tovix.cfg", kOld);
      ASSERT_EQ(chown(file().c_str(), kOwner, kFileGroup), 0);
      ASSERT_EQ(chmod(file().c_str(), mode), 0);
      if (secondName) {
        ASSERT_EQ(link(file().c_str(), dir_.File("second").c_str()), 0);
      }
      const ino_t inode = Inode(file());
      EXPECT_EQ(Save(), 0);
      EXPECT_EQ(dir_.Get(), kDefaults);
      EXPECT_EQ(ModeOf(file()), mode);
      EXPECT_EQ(Inode(file()) == inode, secondName || !CanCarryAttributes());
      unlink(dir_.File("second").c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, FileAttributesKept, testing::Values(Writer::Root, Writer::Owner), WriterName);

// Another user's file, which the ordinary user may write but not give away,
// is written in place, and the system takes its set-ID bits off, as it does
// for any write by someone else; nothing else of it changes.
TEST(FileAttributesOfAnotherUsersFile, ItsSetIdBitsAreTakenByTheSystemAndItsListKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for other users";
  const std::string missing = MissingTool();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld, 04664);
  ASSERT_EQ(chown(dir.path().c_str(), kOwner, kOwnerGroup), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.File().c_str(), kNamed, kFileGroup), 0);
  ASSERT_EQ(chmod(dir.File().c_str(), 04664), 0);
  if (!Shell("setfacl -m u:" + std::to_string(kOwner) + ":rw,u:" + std::to_string(kDenied) + ":--- " +
           Quoted(dir.File()))) {
    GTEST_SKIP() << "the file system of " << dir.path() << " takes no access control lists";
  }
  const ino_t inode = Inode(dir.File());
  const int code = InChild([&] {
    if (!Become(kOwner, kOwnerGroup, {kOwnerGroup})) return 99;
    HostFileSystem fs(dir.path());
    const auto error = ReplaceConfigFile(fs, Defaults());
    return error ? error->code : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Get(), kDefaults);
  EXPECT_EQ(Inode(dir.File()), inode);
  EXPECT_EQ(ModeOf(dir.File()), 0664u);
  EXPECT_EQ(OpenAs(kDenied, {kFileGroup}, dir.File(), O_RDONLY), EACCES);
}

// The same again on a tmpfs, which keeps fewer file attributes than a disk
// and stores the rest differently: mounted in a private mount namespace,
// where this test program runs once more with its temporary directory there.
TEST(FileAttributesOnATmpfs, AreKeptThereToo) {
  constexpr const char* kInnerRun = "TOVIX_ATTRIBUTES_ON_TMPFS";
  if (std::getenv(kInnerRun) != nullptr) GTEST_SKIP() << "this is the inner run";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (!OnPath("unshare")) GTEST_SKIP() << "needs unshare (Debian package util-linux)";
  const std::string missing = MissingTool();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  ScratchDirectory mount;
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string inner = std::string(kInnerRun) + "=1 TMPDIR=" + Quoted(mount.path()) + " " + Quoted(self) +
                            " --gtest_filter='Writers/FileAttributesKept.*:FileAttributesOfAnotherUsersFile.*'";
  const std::string script = "mount -t tmpfs -o mode=1777 tovix-test " + Quoted(mount.path()) + " && " + inner;
  const int status = InChild([&] {
    execlp("unshare", "unshare", "-m", "--propagation", "private", "sh", "-c", script.c_str(),
           static_cast<char*>(nullptr));
    return 127;
  });
  EXPECT_EQ(status, 0) << "the inner run failed; its output is above";
}

// Until the new file carries the old one's list, a member of the group
// that the list denies could open it and read the settings through that
// descriptor later: only the owner may open it meanwhile.
TEST(FileAttributesCarried, NobodyButTheOwnerMayOpenTheNewFileBeforeItCarriesTheList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for other users";
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld, 0666);
  ASSERT_EQ(chown(dir.File().c_str(), kOwner, kFileGroup), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  FaultFileSystem fs(dir.path());
  int member = -1;
  int others = -1;
  fs.Before(Call::CarryOver, [&] {
    ASSERT_EQ(fs.created().size(), 1u);
    member = OpenAs(kDenied, {kFileGroup}, dir.File(fs.created()[0]), O_RDONLY);
    others = OpenAs(kNamed, {}, dir.File(fs.created()[0]), O_RDONLY);
  });
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(member, EACCES);
  EXPECT_EQ(others, EACCES);
  EXPECT_EQ(ModeOf(dir.File()), 0666u);
}

// The real file system, with a look at the new file just before it is given
// its owner and group.
class OwnerProbe : public HostFileSystem {
 public:
  OwnerProbe(const std::string& directory, std::function<void()> probe)
      : HostFileSystem(directory), probe_(std::move(probe)) {}
  FileError SetOwner(FileHandle file, uint32_t owner, uint32_t group) override {
    probe_();
    return HostFileSystem::SetOwner(file, owner, group);
  }

 private:
  std::function<void()> probe_;
};

// Root makes the new file in root's group and then gives it away: a list
// carried over before that would open it to root's group meanwhile.
TEST(FileAttributesCarried, TheListIsCarriedOnlyOnceTheFileHasTheOldGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act for other users";
  if (!OnPath("setfacl")) GTEST_SKIP() << "needs setfacl (Debian package acl)";
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld, 0640);
  ASSERT_EQ(chown(dir.File().c_str(), kOwner, kFileGroup), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  if (!Shell("setfacl -m u:" + std::to_string(kNamed) + ":rw " + Quoted(dir.File()))) {
    GTEST_SKIP() << "the file system of " << dir.path() << " takes no access control lists";
  }
  int probed = -1;
  OwnerProbe fs(dir.path(), [&] {
    for (const std::string& entry : dir.Entries()) {
      if (entry != "tovix.cfg") probed = OpenAs(kMember, {getegid()}, dir.File(entry), O_RDONLY);
    }
  });
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(probed, EACCES) << "a member of root's group opened the new file";
  EXPECT_EQ(OpenAs(kNamed, {}, dir.File(), O_WRONLY), 0);
}

// Whatever the platform cannot carry to a new file, the old file is written
// in place instead.
TEST(FileAttributesCarried, WhatCannotBeCarriedMakesTheWriteInPlace) {
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld);
  const ino_t inode = Inode(dir.File());
  FaultFileSystem fs(dir.path());
  fs.Fail({Call::CarryOver, 1, FileErrorOfErrno(ENOTSUP)});
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(fs.calls(Call::CarryOver), 1);
  EXPECT_EQ(dir.Get(), kDefaults);
  EXPECT_EQ(Inode(dir.File()), inode);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
}

}  // namespace
}  // namespace tovix
