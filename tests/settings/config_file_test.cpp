// Writing tovix.cfg: exact bytes, replacing what stands there, and failures
// that leave the previous file as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/virtual/virtual_pc.h"
#include "settings/config_file.h"
#include "settings/fault_file_system.h"
#include "settings/scratch_directory.h"

namespace tovix {
namespace {

using testing_fs::Call;
using testing_fs::Fault;
using testing_fs::FaultFileSystem;
using testing_fs::ScratchDirectory;

const std::string kDefaults = "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n";
// A previous configuration, longer than any new one.
const std::string kOld = "2.17\r\nB0\r\n&G2\r\n&K2\r\nM3\r\nS11=255\r\n&A2\r\n&P1\r\n; kept by hand\r\n";

ModemSettings Defaults() {
  ModemSettings s;
  s.version = std::string(kConfiguratorVersion);
  SetCommandDefaults(s);
  return s;
}

class ConfigFileWriter : public testing::Test {
 protected:
  void SetUp() override { oldUmask_ = umask(022); }
  void TearDown() override { umask(oldUmask_); }

  ScratchDirectory dir_;
  mode_t oldUmask_ = 0;
};

TEST_F(ConfigFileWriter, WritesThe42ByteFileAndNothingElse) {
  PosixFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  EXPECT_EQ(dir_.Mode("tovix.cfg"), 0644u);  // 0666 under the umask
}

TEST_F(ConfigFileWriter, SlowDialingGives43Bytes) {
  PosixFileSystem fs(dir_.path());
  ModemSettings s = Defaults();
  s.dialSpeed = "S11=255";
  EXPECT_EQ(ReplaceConfigFile(fs, s), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=255\r\n&A1\r\n&P0\r\n");
  EXPECT_EQ(dir_.Get("tovix.cfg").size(), 43u);
}

TEST_F(ConfigFileWriter, ReplacesALongerFileCompletely) {
  dir_.Put("tovix.cfg", kOld + std::string(5000, 'z'));
  PosixFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, KeepsTheModeOfTheFileItReplaces) {
  for (mode_t mode : {0600, 0640, 0664, 0604, 0755}) {
    dir_.Put("tovix.cfg", kOld, mode);
    PosixFileSystem fs(dir_.path());
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
    EXPECT_EQ(dir_.Mode("tovix.cfg"), mode) << std::oct << mode;
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  }
}

TEST_F(ConfigFileWriter, ANewFileTakesTheUmask) {
  umask(027);
  PosixFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Mode("tovix.cfg"), 0640u);
}

struct LinkCase {
  const char* name;
  std::string link;       // what tovix.cfg points at; empty: a chain of two links
  std::string target;     // the file that gets the new content, below the directory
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

  PosixFileSystem fs(dir_.path());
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
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigFileWriter, ALinkLoopIsAPathError) {
  ASSERT_EQ(symlink("tovix.cfg", (dir_ / "tovix.cfg").c_str()), 0);
  PosixFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 3);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "tovix.cfg"));
}

// What stands at tovix.cfg and is no ordinary file stays as it was.
TEST_F(ConfigFileWriter, ADirectoryNamedTovixCfgIsNotReplaced) {
  std::filesystem::create_directories(dir_ / "tovix.cfg");
  dir_.Put("tovix.cfg/inside", "keep");
  PosixFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(error->operation, FileOperation::Create);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "tovix.cfg"));
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"tovix.cfg", "tovix.cfg/inside"}));
}

TEST_F(ConfigFileWriter, APipeNamedTovixCfgIsNotReplaced) {
  ASSERT_EQ(mkfifo((dir_ / "tovix.cfg").c_str(), 0644), 0);
  PosixFileSystem fs(dir_.path());
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "tovix.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

// Permission bits do not stop root, so as root the writer runs in a child
// that has become an ordinary user; the child's exit status is the code.
void WriteAsOrdinaryUser(const std::string& directory) {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(99);
  PosixFileSystem fs(directory);
  const auto error = ReplaceConfigFile(fs, Defaults());
  std::_Exit(error ? error->code : 0);
}

TEST_F(ConfigFileWriter, AReadOnlyFileIsAccessDenied) {
  GTEST_FLAG_SET(death_test_style, "fast");
  dir_.Put("tovix.cfg", kOld, 0444);
  chmod(dir_.path().c_str(), 0777);  // the directory itself would take a new file
  EXPECT_EXIT(WriteAsOrdinaryUser(dir_.path()), testing::ExitedWithCode(5), "");
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, ADirectoryThatTakesNoNewFileIsAccessDenied) {
  GTEST_FLAG_SET(death_test_style, "fast");
  dir_.Put("tovix.cfg", kOld, 0666);  // the file itself may be written
  chmod(dir_.path().c_str(), 0555);
  EXPECT_EXIT(WriteAsOrdinaryUser(dir_.path()), testing::ExitedWithCode(5), "");
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

// A failure at each step: the code and place of the report, the previous
// file byte for byte, and no new file left behind.
struct FailureCase {
  const char* name;
  Fault fault;
  int code;
  FileOperation operation;
  uint16_t line;
  mode_t oldMode = 0644;
};

class InjectedFailures : public ConfigFileWriter, public testing::WithParamInterface<FailureCase> {};

TEST_P(InjectedFailures, LeaveTheOldFileIntact) {
  const FailureCase& c = GetParam();
  dir_.Put("tovix.cfg", kOld, c.oldMode);
  FaultFileSystem fs(dir_.path());
  fs.Fail(c.fault);
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, c.code);
  EXPECT_EQ(error->operation, c.operation);
  EXPECT_EQ(error->line, c.line);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Mode("tovix.cfg"), c.oldMode);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

using Op = FileOperation;
INSTANTIATE_TEST_SUITE_P(
    ConfigFile, InjectedFailures,
    testing::Values(
        FailureCase{"LookUpDenied", {Call::Stat, 1, EACCES}, 5, Op::Create, 0},
        FailureCase{"ReadOnlyFile", {Call::OpenOther, 1, EACCES}, 5, Op::Create, 0},
        FailureCase{"ReadOnlyFileSystemAtTheProbe", {Call::OpenOther, 1, EROFS}, 150, Op::Create, 0},
        FailureCase{"CreateDenied", {Call::Create, 1, EACCES}, 5, Op::Create, 0},
        FailureCase{"CreateOnAFullDisk", {Call::Create, 1, ENOSPC}, 101, Op::Create, 0},
        FailureCase{"CreateWriteProtected", {Call::Create, 1, EROFS}, 150, Op::Create, 0},
        FailureCase{"CreateTooManyFiles", {Call::Create, 1, EMFILE}, 4, Op::Create, 0},
        FailureCase{"NoUniqueName", {Call::Create, 0, EEXIST}, 5, Op::Create, 0},
        FailureCase{"ModeNotKept", {Call::Fchmod, 1, EPERM}, 5, Op::Create, 0, 0664},
        FailureCase{"WriteOnAFullDisk", {Call::Write, 1, ENOSPC}, 101, Op::Write, 1},
        FailureCase{"WriteOverQuota", {Call::Write, 1, EDQUOT}, 101, Op::Write, 1},
        FailureCase{"WriteFault", {Call::Write, 1, EIO}, 160, Op::Write, 1},
        FailureCase{"SyncFault", {Call::Fsync, 1, EIO}, 160, Op::Close, 0},
        FailureCase{"SyncOnAFullDisk", {Call::Fsync, 1, ENOSPC}, 101, Op::Close, 0},
        FailureCase{"CloseFault", {Call::CloseNew, 1, EIO}, 160, Op::Close, 0},
        FailureCase{"CloseOnAFullDisk", {Call::CloseNew, 1, ENOSPC}, 101, Op::Close, 0},
        FailureCase{"RenameDenied", {Call::Rename, 1, EACCES}, 5, Op::Replace, 0},
        FailureCase{"RenameBusy", {Call::Rename, 1, EBUSY}, 5, Op::Replace, 0},
        FailureCase{"RenameWriteProtected", {Call::Rename, 1, EROFS}, 150, Op::Replace, 0},
        FailureCase{"RenameFault", {Call::Rename, 1, EIO}, 160, Op::Replace, 0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigFileWriter, AShortWriteThatCannotGoOnIsADiskWriteError) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.StallAfter(10);  // "2.17\r\nB1\r\n", then nothing more goes
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 101);
  EXPECT_EQ(error->operation, FileOperation::Write);
  EXPECT_EQ(error->line, 3);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, AFailureWithNoOldFileLeavesNoFile) {
  for (const Fault& fault : {Fault{Call::Write, 1, ENOSPC}, Fault{Call::Fsync, 1, EIO}, Fault{Call::Rename, 1, EIO}}) {
    FaultFileSystem fs(dir_.path());
    fs.Fail(fault);
    EXPECT_TRUE(ReplaceConfigFile(fs, Defaults()).has_value());
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{});
  }
}

TEST_F(ConfigFileWriter, ShortAndInterruptedWritesStillWriteEverything) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.LimitWrites(1);
  fs.InterruptWrites(3);
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(fs.calls(Call::Write), 42);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, ANameAlreadyTakenIsTriedAgainWithAnother) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail({Call::Create, 1, EEXIST});
  fs.Fail({Call::Create, 2, EEXIST});
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(fs.calls(Call::Create), 3);
}

TEST_F(ConfigFileWriter, TheNewFileIsHiddenBesideTheOldAndMadeExclusively) {
  FaultFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  FaultFileSystem again(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(again, Defaults()), std::nullopt);
  ASSERT_EQ(fs.created().size(), 1u);
  ASSERT_EQ(again.created().size(), 1u);
  EXPECT_EQ(fs.created()[0].rfind(".tovix.cfg.", 0), 0u) << fs.created()[0];
  EXPECT_NE(fs.created()[0], again.created()[0]);
  EXPECT_EQ(fs.calls(Call::Fsync), 1);
  EXPECT_EQ(fs.calls(Call::SyncDirectory), 1);
}

TEST_F(ConfigFileWriter, ADirectoryThatCannotBeSyncedIsNoFailure) {
  for (int error : {EINVAL, EOPNOTSUPP, EACCES}) {
    dir_.Put("tovix.cfg", kOld);
    FaultFileSystem fs(dir_.path());
    fs.Fail({Call::SyncDirectory, 1, error});
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt) << error;
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  }
}

// The new file is in place by then; the failure is still reported, since the
// replacement may not survive a crash.
TEST_F(ConfigFileWriter, AFailedDirectorySyncIsReported) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail({Call::SyncDirectory, 1, EIO});
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 160);
  EXPECT_EQ(error->operation, FileOperation::Replace);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

// A stop signal that arrives while the new file is written ends the program
// only once the new file is gone, with the old one as it was.
class StopSignals : public ConfigFileWriter, public testing::WithParamInterface<int> {};

TEST_P(StopSignals, EndTheProgramWithTheOldFileIntact) {
  // The child is a fork, so it writes in this test's own directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  const int sig = GetParam();
  dir_.Put("tovix.cfg", kOld);
  EXPECT_EXIT(
      {
        signal(sig, SIG_DFL);
        FaultFileSystem fs(dir_.path());
        fs.RaiseOnFirstWrite(sig);
        ReplaceConfigFile(fs, Defaults());
        std::_Exit(0);  // not reached: the signal acts first
      },
      testing::KilledBySignal(sig), "");
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, StopSignals, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("SIGTERM")
                                  : info.param == SIGHUP ? std::string("SIGHUP")
                                                         : std::string("SIGINT");
                         });

volatile sig_atomic_t handled = 0;
void CountSignal(int) { handled = handled + 1; }

TEST_F(ConfigFileWriter, ASignalWhoseHandlerLetsTheProgramGoOnStillGetsTheFileWritten) {
  dir_.Put("tovix.cfg", kOld);
  struct sigaction action {}, previous{};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &previous);
  handled = 0;
  FaultFileSystem fs(dir_.path());
  fs.RaiseOnFirstWrite(SIGTERM);
  const auto error = ReplaceConfigFile(fs, Defaults());
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(fs.calls(Call::Create), 2);  // the first new file was dropped
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileWriter, ASignalTheCallerHoldsOffIsLeftToTheCaller) {
  sigset_t hup, before, after;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, &before);
  FaultFileSystem fs(dir_.path());
  fs.RaiseOnFirstWrite(SIGHUP);
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGHUP), 1);
  // Take the pending signal away before the mask goes back.
  const struct timespec now {};
  EXPECT_EQ(sigtimedwait(&hup, nullptr, &now), SIGHUP);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST_F(ConfigFileWriter, TheStopReportEndsTheRunWithTheCode) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail({Call::OpenOther, 1, EACCES});
  VirtualPc pc;
  bool ranOn = false;
  const auto status = pc.Run([&](Console& console) {
    console.ClearScreen();
    console.WriteText("before");
    WriteConfigFile(console, fs, Defaults());
    ranOn = true;
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 5);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(pc.standardOutput(), "Runtime error 005 at 0001:0000.\r\n");
  EXPECT_EQ(pc.Row(1).substr(0, 6), "before");
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
}

TEST_F(ConfigFileWriter, ASuccessfulWriteGoesOnQuietly) {
  PosixFileSystem fs(dir_.path());
  VirtualPc pc;
  const auto status = pc.Run([&](Console& console) { WriteConfigFile(console, fs, Defaults()); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.standardOutput(), "");
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
}

}  // namespace
}  // namespace tovix
