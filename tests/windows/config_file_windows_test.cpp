// Writing tovix.cfg on real Windows files: the replacement in one step, the
// read-only attribute, a second hard link, the stale files' times.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "settings/config_file.h"
#include "settings/file_system.h"
#include "settings/hidden_names.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"

namespace tovix {
namespace {

using testing_support::Call;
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

// Where there was no file, and over a longer one, none of which may stay
// past the new end.
TEST(WindowsConfigFile, WritesTheEightLinesAndLeavesNothingElse) {
  for (const bool overOld : {false, true}) {
    SCOPED_TRACE(overOld ? "over a longer file" : "where there was none");
    ScratchDirectory dir;
    if (overOld) dir.Put("tovix.cfg", kOld);
    HostFileSystem files(dir.path());
    EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
    EXPECT_EQ(dir.Read(), kTypical);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
  }
}

TEST(WindowsConfigFile, AReadOnlyFileIsAccessDeniedAndStaysAsItWas) {
  ScratchDirectory dir;
  dir.Put("tovix.cfg", kOld);
  ASSERT_TRUE(SetFileAttributesA(dir.File().c_str(), FILE_ATTRIBUTE_READONLY));
  HostFileSystem files(dir.path());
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
  HostFileSystem files(dir.path());
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 5);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"tovix.cfg"});
}

TEST(WindowsConfigFile, AMissingDirectoryIsPathNotFound) {
  ScratchDirectory dir;
  HostFileSystem files(dir.File("gone"));
  const auto error = ReplaceConfigFile(files, Typical());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 3);
  EXPECT_EQ(error->operation, FileOperation::Create);
}

// Every failure's code and place, the in-place road and short writes are
// the behaviour tests of every platform (tests/settings/); the Windows
// error numbers' codes are in io_error_windows_test.cpp.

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

// Hidden files that a run stopped for good left: those of the program's
// checked name form older than a minute go; a run going on now keeps its
// own, and the user's copies stay.
TEST(WindowsConfigFile, RemovesStaleHiddenFilesOfItsOwnOnly) {
  ScratchDirectory dir;
  const auto aged = [&](const std::string& name, std::chrono::seconds age) {
    dir.Put(name, "2.17\r\nB1");
    std::filesystem::last_write_time(dir.File(name), std::filesystem::file_time_type::clock::now() - age);
  };
  const std::string stale = HiddenName("abcd1234", "tovix.cfg");
  const std::string fresh = HiddenName("fresh123", "tovix.cfg");
  aged(stale, std::chrono::seconds(3600));
  aged(fresh, std::chrono::seconds(5));
  aged(".tovix.cfg.abcd1234", std::chrono::seconds(3600));
  aged(".tovix.cfg.original", std::chrono::seconds(3600));
  HostFileSystem files(dir.path());
  EXPECT_FALSE(ReplaceConfigFile(files, Typical()).has_value());
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{fresh, ".tovix.cfg.abcd1234", ".tovix.cfg.original", "tovix.cfg"}));
}

TEST(WindowsFiles, ReadWhatIsThereAndSayWhyNot) {
  ScratchDirectory dir;
  HostFileSystem files(dir.path());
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
  HostFileSystem files(dir.path());
  FileHandle file = kNoHandle;
  EXPECT_EQ(files.OpenToRead("tovix.cfg", file), FileFault::AccessDenied);
}

}  // namespace
}  // namespace tovix
