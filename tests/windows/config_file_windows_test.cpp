// Writing tovix.cfg on Windows files: the replacement in one step, and
// every failure leaving the old file whole and no new file behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "settings/config_file.h"
#include "settings/windows/file_system.h"
#include "support/case_names.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"

namespace tovix {
namespace {

using testing_support::Call;
using testing_support::Fault;
using testing_support::FaultFileSystem;
using testing_support::ScratchDirectory;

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

FileError WindowsError(DWORD error) { return FileErrorOfWindowsError(error); }

TEST(WindowsConfigFile, WritesTheEightLinesAndLeavesNothingElse) {
  ScratchDirectory dir;
  WindowsFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Read(), kTypical);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, ReplacesALongerFileCompletely) {
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld);
  WindowsFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Read(), kTypical);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, AReadOnlyFileIsAccessDeniedAndStaysAsItWas) {
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld);
  ASSERT_TRUE(SetFileAttributesA(dir.File().c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsFileSystem files(dir.path());
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(error->operation, FileOperation::Create);
  EXPECT_EQ(dir.Read(), kOld);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
  SetFileAttributesA(dir.File().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsConfigFile, ADirectoryOfThatNameIsAccessDenied) {
  ScratchDirectory dir;
  ASSERT_TRUE(CreateDirectoryA(dir.File().c_str(), nullptr));
  WindowsFileSystem files(dir.path());
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, AMissingDirectoryIsPathNotFound) {
  ScratchDirectory dir;
  WindowsFileSystem files(dir.File("gone"));
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 3);
  EXPECT_EQ(error->operation, FileOperation::Create);
}

struct FailureCase {
  const char* name;
  Fault fault;
  int code;
  FileOperation operation;
  uint16_t line;
};

const FailureCase kFailures[] = {
    {"CreateOnAWriteProtectedDisk", {Call::CreateNew, 1, WindowsError(ERROR_WRITE_PROTECT)}, 150, FileOperation::Create, 0},
    {"WriteOnAFullDisk", {Call::Write, 0, WindowsError(ERROR_DISK_FULL)}, 101, FileOperation::Write, 1},
    {"FlushWithADriveNotReady", {Call::Sync, 1, WindowsError(ERROR_NOT_READY)}, 152, FileOperation::Close, 0},
    {"CloseWithAWriteFault", {Call::CloseNew, 1, WindowsError(ERROR_WRITE_FAULT)}, 160, FileOperation::Close, 0},
    {"ReplaceRefused", {Call::Replace, 1, WindowsError(ERROR_ACCESS_DENIED)}, 5, FileOperation::Replace, 0},
    {"OldFileLocked", {Call::OpenToWrite, 1, WindowsError(ERROR_SHARING_VIOLATION)}, 32, FileOperation::Create, 0},
};

class WindowsConfigFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WindowsConfigFileFailure, LeavesTheOldFileWholeAndNoNewFile) {
  const FailureCase& c = GetParam();
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld);
  FaultFileSystem files(dir.path());
  files.Fail(c.fault);
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, c.code);
  EXPECT_EQ(error->operation, c.operation);
  EXPECT_EQ(error->line, c.line);
  EXPECT_EQ(dir.Read(), kOld);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsConfigFileFailure, ::testing::ValuesIn(kFailures),
                         testing_support::ByName());

// Where no new file can be made beside it, or the disk has no room for a
// second copy, the old file is written in place, as on POSIX.
TEST(WindowsConfigFile, WithNoRoomForANewFileTheOldOneIsWrittenInPlace) {
  for (const Fault& fault : {Fault{Call::CreateNew, 1, WindowsError(ERROR_ACCESS_DENIED)},
                             Fault{Call::Write, 1, WindowsError(ERROR_DISK_FULL)}}) {
    ScratchDirectory dir;
    dir.Put("tovix.cfg", kOld);
    FaultFileSystem files(dir.path());
    files.Fail(fault);
    EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
    EXPECT_EQ(dir.Read(), kTypical);
    EXPECT_EQ(files.calls(Call::CutTo), 1);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

TEST(WindowsConfigFile, AFileOfTwoNamesKeepsOneContentUnderBoth) {
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld);
  ASSERT_TRUE(CreateHardLinkA(dir.File("second.cfg").c_str(), dir.File().c_str(), nullptr));
  FaultFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Read(), kTypical);
  EXPECT_EQ(dir.Read("second.cfg"), kTypical);
  EXPECT_EQ(files.calls(Call::CreateNew), 0);
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"second.cfg", "tovix.cfg"}));
}

// Hidden files that a run stopped for good left: those older than a minute
// go, a run going on now keeps its own.
TEST(WindowsConfigFile, RemovesStaleHiddenFiles) {
  ScratchDirectory dir;
  const auto aged = [&](const std::string& name, std::chrono::seconds age) {
    dir.Put(name, "2.17\r\nB1");
    std::filesystem::last_write_time(dir.File(name), std::filesystem::file_time_type::clock::now() - age);
  };
  aged(".tovix.cfg.abcd1234", std::chrono::seconds(3600));
  aged(".tovix.cfg.fresh123", std::chrono::seconds(5));
  aged(".tovix.cfg.short", std::chrono::seconds(3600));
  WindowsFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{".tovix.cfg.fresh123", ".tovix.cfg.short", "tovix.cfg"}));
}

TEST(WindowsConfigFile, AShortWriteThatCannotGoOnIsADiskWriteError) {
  ScratchDirectory dir;
  FaultFileSystem files(dir.path());
  files.StallAfter(10);
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(FormatRunErrorReport(*error), "Runtime error 101 at 0002:0003.\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{});
}

TEST(WindowsFiles, ReadWhatIsThereAndSayWhyNot) {
  ScratchDirectory dir;
  WindowsFileSystem files(dir.path());
  FileHandle file = kNoHandle;
  const FileError missing = files.OpenToRead("tovix.cfg", file);
  EXPECT_EQ(missing.fault, FileFault::NotFound);
  EXPECT_EQ(missing.number, static_cast<int>(ERROR_FILE_NOT_FOUND));

  dir.Put("tovix.cfg", kTypical);
  ASSERT_EQ(files.OpenToRead("tovix.cfg", file), FileFault::None);
  FileFacts facts;
  ASSERT_EQ(files.Describe(file, facts), FileFault::None);
  EXPECT_EQ(facts.kind, FileFacts::Kind::Ordinary);
  EXPECT_EQ(facts.permissions, 0666u);
  std::string got(100, '\0');
  std::size_t n = 0;
  ASSERT_EQ(files.Read(file, got.data(), got.size(), n), FileFault::None);
  ASSERT_EQ(n, kTypical.size());
  got.resize(n);
  EXPECT_EQ(got, kTypical);
  ASSERT_EQ(files.Read(file, got.data(), got.size(), n), FileFault::None);
  EXPECT_EQ(n, 0u);  // the end of the file
  EXPECT_EQ(files.Close(file), FileFault::None);
  const FileError closed = files.Read(file, got.data(), got.size(), n);
  EXPECT_EQ(closed.number, static_cast<int>(ERROR_INVALID_HANDLE));
}

TEST(WindowsFiles, ADirectoryIsNoFileToRead) {
  ScratchDirectory dir;
  ASSERT_TRUE(CreateDirectoryA(dir.File().c_str(), nullptr));
  WindowsFileSystem files(dir.path());
  FileHandle file = kNoHandle;
  EXPECT_EQ(files.OpenToRead("tovix.cfg", file), FileFault::AccessDenied);
}

}  // namespace
}  // namespace tovix
