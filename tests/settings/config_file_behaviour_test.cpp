// The writer's behaviour, the same on every platform: each failure brought
// about by a fault injected into the host's file calls, with its code and
// place, and what it leaves. How each platform's own error numbers map onto
// the faults, and what the real system does (links, owners, modes, a real
// disk), is tested per platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "console/virtual/virtual_pc.h"
#include "settings/config_file.h"
#include "support/case_names.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"
#include "support/writer_cases.h"

namespace tovix {
namespace {

using namespace testing_support;

constexpr FileError Fails(FileFault fault) { return {fault, 0}; }


// The writer failed and reported the case's code, operation and line.
template <class Error, class Case>
void ExpectReported(const Error& error, const Case& c) {
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, c.code);
  EXPECT_EQ(error->operation, c.operation);
  EXPECT_EQ(error->line, c.line);
}

class ConfigFileBehaviour : public testing::Test {
 protected:
  ScratchDirectory dir_;
};

// A failure at each step: the code and place of the report, the previous
// file byte for byte, and no new file left behind.
struct FailureCase {
  const char* name;
  Fault fault;
  int code;
  FileOperation operation;
  uint16_t line;
};

class InjectedFailures : public ConfigFileBehaviour, public testing::WithParamInterface<FailureCase> {};

TEST_P(InjectedFailures, LeaveTheOldFileIntact) {
  const FailureCase& c = GetParam();
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail(c.fault);
  ExpectReported(ReplaceConfigFile(fs, Defaults()), c);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kOld);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

using Op = FileOperation;
INSTANTIATE_TEST_SUITE_P(
    ConfigFile, InjectedFailures,
    testing::Values(
        FailureCase{"StartDirectoryDenied", {Call::OpenStart, 1, Fails(FileFault::AccessDenied)}, 5, Op::Create, 0},
        FailureCase{"LookUpDenied", {Call::Look, 1, Fails(FileFault::AccessDenied)}, 5, Op::Create, 0},
        FailureCase{"ReadOnlyFile", {Call::OpenToWrite, 1, Fails(FileFault::AccessDenied)}, 5, Op::Create, 0},
        FailureCase{"ReadOnlyFileSystemAtTheProbe", {Call::OpenToWrite, 1, Fails(FileFault::WriteProtected)}, 150, Op::Create, 0},
        FailureCase{"OldFileUnreadable", {Call::Describe, 1, Fails(FileFault::DeviceFault)}, 160, Op::Create, 0},
        FailureCase{"CreateWriteProtected", {Call::CreateNew, 1, Fails(FileFault::WriteProtected)}, 150, Op::Create, 0},
        FailureCase{"CreateTooManyFiles", {Call::CreateNew, 1, Fails(FileFault::TooManyOpenFiles)}, 4, Op::Create, 0},
        FailureCase{"NoUniqueName", {Call::CreateNew, 0, Fails(FileFault::Exists)}, 5, Op::Create, 0},
        FailureCase{"NewFileUnreadable", {Call::Describe, 2, Fails(FileFault::DeviceFault)}, 160, Op::Create, 0},
        // Every write fails, the one in place as well, before any byte.
        FailureCase{"WriteOnAFullDisk", {Call::Write, 0, Fails(FileFault::DiskFull)}, 101, Op::Write, 1},
        FailureCase{"WriteOverQuota", {Call::Write, 0, Fails(FileFault::DiskFull)}, 101, Op::Write, 1},
        FailureCase{"WriteBeyondTheSizeLimit", {Call::Write, 1, Fails(FileFault::FileTooLarge)}, 101, Op::Write, 1},
        FailureCase{"WriteFault", {Call::Write, 1, Fails(FileFault::DeviceFault)}, 160, Op::Write, 1},
        FailureCase{"SyncFault", {Call::Sync, 1, Fails(FileFault::DeviceFault)}, 160, Op::Close, 0},
        FailureCase{"SyncOnAFullDisk", {Call::Sync, 1, Fails(FileFault::DiskFull)}, 101, Op::Close, 0},
        FailureCase{"CloseFault", {Call::CloseNew, 1, Fails(FileFault::DeviceFault)}, 160, Op::Close, 0},
        FailureCase{"CloseOnAFullDisk", {Call::CloseNew, 1, Fails(FileFault::DiskFull)}, 101, Op::Close, 0},
        FailureCase{"RenameDenied", {Call::Replace, 1, Fails(FileFault::AccessDenied)}, 5, Op::Replace, 0},
        FailureCase{"RenameBusy", {Call::Replace, 1, Fails(FileFault::AccessDenied)}, 5, Op::Replace, 0},
        FailureCase{"RenameWriteProtected", {Call::Replace, 1, Fails(FileFault::WriteProtected)}, 150, Op::Replace, 0},
        FailureCase{"RenameFault", {Call::Replace, 1, Fails(FileFault::DeviceFault)}, 160, Op::Replace, 0}),
    testing_support::ByName());

// Where the directory takes no new file or the disk has no room for a
// second copy, the old file is written in place.
TEST_F(ConfigFileBehaviour, WithNoRoomForANewFileTheOldOneIsWrittenInPlace) {
  for (const Fault& fault : {Fault{Call::CreateNew, 1, Fails(FileFault::AccessDenied)},
                             Fault{Call::CreateNew, 1, Fails(FileFault::DiskFull)},
                             Fault{Call::Write, 1, Fails(FileFault::DiskFull)}}) {
    dir_.Put("tovix.cfg", kOld);
    FaultFileSystem fs(dir_.path());
    fs.Fail(fault);
    EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
    EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
    EXPECT_EQ(fs.calls(Call::CutTo), 1);
    EXPECT_EQ(fs.calls(Call::Replace), 0);
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

// Written in place, a failure leaves the old file where nothing was written
// yet, else an empty one: never a mix of new and old lines that might read
// as a configuration nobody chose. Only a close that fails once the new
// bytes are on the disk leaves them.
TEST_F(ConfigFileBehaviour, FailuresInPlaceAreReportedAtTheirStep) {
  const struct {
    Fault fault;
    int code;
    FileOperation operation;
    uint16_t line;
    std::string left;
  } kCases[] = {
      {{Call::Write, 0, Fails(FileFault::DeviceFault)}, 160, Op::Write, 1, kOld},
      {{Call::Write, 2, Fails(FileFault::DeviceFault)}, 160, Op::Write, 3, ""},
      {{Call::CutTo, 1, Fails(FileFault::DeviceFault)}, 160, Op::Close, 0, ""},
      {{Call::Sync, 1, Fails(FileFault::DeviceFault)}, 160, Op::Close, 0, ""},
      {{Call::Close, 1, Fails(FileFault::DeviceFault)}, 160, Op::Close, 0, kDefaults},
  };
  for (const auto& c : kCases) {
    dir_.Put("tovix.cfg", kOld);
    std::filesystem::create_hard_link(dir_.File(), dir_ / "second.cfg");
    FaultFileSystem fs(dir_.path());
    fs.LimitWrites(10);
    fs.Fail(c.fault);
    ExpectReported(ReplaceConfigFile(fs, Defaults()), c);
    EXPECT_EQ(dir_.Get("tovix.cfg"), c.left);
    EXPECT_EQ(dir_.Get("second.cfg"), dir_.Get("tovix.cfg"));
    EXPECT_EQ(fs.calls(Call::CreateNew), 0);
    std::filesystem::remove(dir_ / "second.cfg");
  }
}

TEST_F(ConfigFileBehaviour, AShortWriteThatCannotGoOnIsADiskWriteError) {
  FaultFileSystem fs(dir_.path());
  fs.StallAfter(10);  // "2.17\r\nB1\r\n", then nothing more goes
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 101);
  EXPECT_EQ(error->operation, FileOperation::Write);
  EXPECT_EQ(error->line, 3);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{});
}

TEST_F(ConfigFileBehaviour, AShortWriteOverAnOldFileGoesOnInPlace) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.StallAfter(10);
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 101 at 0002:0003.\r\n");
  EXPECT_EQ(dir_.Get("tovix.cfg"), "");
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileBehaviour, AFailureWithNoOldFileLeavesNoFile) {
  for (const Fault& fault : {Fault{Call::CreateNew, 1, Fails(FileFault::AccessDenied)}, Fault{Call::CreateNew, 1, Fails(FileFault::DiskFull)},
                             Fault{Call::Write, 1, Fails(FileFault::DiskFull)}, Fault{Call::Sync, 1, Fails(FileFault::DeviceFault)},
                             Fault{Call::Replace, 1, Fails(FileFault::DeviceFault)}}) {
    FaultFileSystem fs(dir_.path());
    fs.Fail(fault);
    EXPECT_TRUE(ReplaceConfigFile(fs, Defaults()).has_value());
    EXPECT_EQ(dir_.Entries(), std::set<std::string>{});
  }
}

TEST_F(ConfigFileBehaviour, ShortWritesStillWriteEverything) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.LimitWrites(1);
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(fs.calls(Call::Write), 42);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileBehaviour, ANameAlreadyTakenIsTriedAgainWithAnother) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail({Call::CreateNew, 1, Fails(FileFault::Exists)});
  fs.Fail({Call::CreateNew, 2, Fails(FileFault::Exists)});
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(fs.calls(Call::CreateNew), 3);
}

TEST_F(ConfigFileBehaviour, TheNewFileIsHiddenBesideTheOldAndMadeExclusively) {
  FaultFileSystem fs(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(fs, Defaults()), std::nullopt);
  FaultFileSystem again(dir_.path());
  EXPECT_EQ(ReplaceConfigFile(again, Defaults()), std::nullopt);
  ASSERT_EQ(fs.created().size(), 1u);
  ASSERT_EQ(again.created().size(), 1u);
  EXPECT_EQ(fs.created()[0].rfind(".tovix.cfg.", 0), 0u) << fs.created()[0];
  EXPECT_EQ(fs.created()[0].size(), 24u) << fs.created()[0];
  EXPECT_EQ(fs.created()[0][19], '~') << fs.created()[0];
  EXPECT_NE(fs.created()[0], again.created()[0]);
  EXPECT_EQ(fs.calls(Call::Sync), 1);
  EXPECT_EQ(fs.calls(Call::SyncDirectory), 1);
  EXPECT_EQ(again.calls(Call::CutTo), 0);
}

// The new file is in place by then; the failure is still reported, since the
// replacement may not survive a crash.
TEST_F(ConfigFileBehaviour, AFailedDirectorySyncIsReported) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail({Call::SyncDirectory, 1, Fails(FileFault::DeviceFault)});
  const auto error = ReplaceConfigFile(fs, Defaults());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 160);
  EXPECT_EQ(error->operation, FileOperation::Replace);
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
  EXPECT_EQ(dir_.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST_F(ConfigFileBehaviour, TheStopReportEndsTheRunWithTheCode) {
  dir_.Put("tovix.cfg", kOld);
  FaultFileSystem fs(dir_.path());
  fs.Fail({Call::OpenToWrite, 1, Fails(FileFault::AccessDenied)});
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

TEST_F(ConfigFileBehaviour, ASuccessfulWriteGoesOnQuietly) {
  const auto fs = MakeHostFileSystem(dir_.path());
  VirtualPc pc;
  const auto status = pc.Run([&](Console& console) { WriteConfigFile(console, *fs, Defaults()); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.standardOutput(), "");
  EXPECT_EQ(dir_.Get("tovix.cfg"), kDefaults);
}

}  // namespace
}  // namespace tovix
