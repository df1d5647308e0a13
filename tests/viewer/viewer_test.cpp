/*
 * Runs the viewer on a virtual PC against files in a scratch directory and checks what it showed,
 * how it ended and what it did to the file. A test puts tovix.cfg in place, queues the keys, runs
 * the viewer, then looks at the frames kept at its waits and at the final screen, clock, standard
 * output and unread keys. Tests that need failures or counts of calls use a FaultFileSystem in
 * place of the host one. Loops over several runs make a new VirtualPc each time, so that screen,
 * clock and keys start afresh.
 */
#include "viewer/viewer.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/virtual/virtual_pc.h"
#include "settings/file_system.h"
#include "support/case_names.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"
#include "support/viewer_banner.h"
#include "viewer/config_reader.h"
#include "viewer/loading.h"

namespace tovix {
namespace {

namespace fs = std::filesystem;

// Row text comes at full width, so the expected text is filled with blanks to match; the
// comparison then also proves that nothing else stands to its right.
std::string Padded(std::string text) {
  text.resize(kColumns, ' ');
  return text;
}

using testing_support::kViewerBanner;

std::string Lines(std::initializer_list<std::string> lines, std::string_view end = "\r\n") {
  std::string content;
  for (const std::string& l : lines) content += l + std::string(end);
  return content;
}

const std::string kDefaults = Lines({"2.17", "B1", "&G0", "&K0", "M0", "S11=50", "&A1", "&P0"});

// A directory of its own for each test, holding what the test puts there.
class ViewerTest : public ::testing::Test {
 protected:
  fs::path File() const { return dir_.File(); }
  void Write(const std::string& content) const {
    // Binary mode keeps CR and LF as given on Windows too. The temporary stream closes at the end
    // of the statement, so the content is in the file before the viewer runs.
    std::ofstream(File(), std::ios::binary) << content;
  }
  std::optional<int> Run(FileSystem& files) {
    return pc_.Run([&](Console& c) { RunViewer(c, files); });
  }
  std::optional<int> Run() {
    const auto files = MakeHostFileSystem(dir_.path());
    return Run(*files);
  }
  int ReadKeyFrames() const { return static_cast<int>(pc_.KeyWaits().size()); }
  // The screen the report shows while it waits for the key.
  const ScreenModel& Report() const {
    const auto waits = pc_.KeyWaits();
    // KeyWaits() gives indexes into frames(), and the first is the report. A frame holds the
    // screen as it stood at its wait, so the report can be checked after the closing screen has
    // replaced it. Without a key wait the test is marked failed and gets the final screen, not an
    // index into an empty list.
    if (!waits.empty()) return pc_.frames()[waits.front()].screen;
    ADD_FAILURE() << "no key wait";
    return pc_.screen();
  }
  void ExpectBanner(const ScreenModel& screen) const {
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(screen.RowText(row), Padded(kViewerBanner[row - 1])) << "row " << row;
  }

  testing_support::ScratchDirectory dir_{"tovix-viewer"};
  VirtualPc pc_;
};

// --- the two endings ---

struct EndingCase {
  const char* name;
  std::function<void(const fs::path& file)> make;  // puts tovix.cfg in place
  bool missing;                                    // else corrupt
};

void Put(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

// `line` counts from 1 as in the file and must be 1 to 8, since it indexes the vector unchecked.
// DefaultsWith(2, "b1") gives the default lines with "b1" in place of "B1".
std::string DefaultsWith(int line, const std::string& text, std::string_view end = "\r\n") {
  std::vector<std::string> l = {"2.17", "B1", "&G0", "&K0", "M0", "S11=50", "&A1", "&P0"};
  l[line - 1] = text;
  std::string content;
  for (const std::string& s : l) content += s + std::string(end);
  return content;
}

// A directory, FIFO, device or dangling link counts as missing, while a file that can be read but
// has a wrong line among 2 to 8 is corrupt. Codes must match as text, so "S11=050" fails although
// its number is 50. With LF line ends there is no CR, so the whole file becomes line one and the
// other seven are empty.
const EndingCase kEndings[] = {
    {"NoFile", [](const fs::path&) {}, true},
    {"Directory", [](const fs::path& f) { fs::create_directory(f); }, true},
#ifndef _WIN32  // what only POSIX has, or only its ordinary users may make
    {"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, true},
    {"CharacterDevice", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, true},
    {"DanglingLink", [](const fs::path& f) { fs::create_symlink("nowhere.cfg", f); }, true},
#endif
    {"Empty", [](const fs::path& f) { Put(f, ""); }, false},
    {"SevenLines", [](const fs::path& f) { Put(f, Lines({"2.17", "B1", "&G0", "&K0", "M0", "S11=50", "&A1"})); }, false},
    {"LowerCaseMode", [](const fs::path& f) { Put(f, DefaultsWith(2, "b1")); }, false},
    {"BlankBeforeMode", [](const fs::path& f) { Put(f, DefaultsWith(2, " B1")); }, false},
    {"BlankAfterMode", [](const fs::path& f) { Put(f, DefaultsWith(2, "B1 ")); }, false},
    {"DialSpeedOutsideTheTable", [](const fs::path& f) { Put(f, DefaultsWith(6, "S11=55")); }, false},
    {"DialSpeedPadded", [](const fs::path& f) { Put(f, DefaultsWith(6, "S11=050")); }, false},
    {"PulseDialingUnknown", [](const fs::path& f) { Put(f, DefaultsWith(8, "&P2")); }, false},
    {"ValueOfAnotherField", [](const fs::path& f) { Put(f, DefaultsWith(3, "&K0")); }, false},
    {"LfLineEnds", [](const fs::path& f) { Put(f, DefaultsWith(1, "2.17", "\n")); }, false},
    {"CtrlZBeforeTheEighthLine",
     [](const fs::path& f) { Put(f, Lines({"2.17", "B1", "&G0", "&K0", "M0", "S11=50", "&A1"}) + "\x1A&P0\r\n"); }, false},
#ifndef _WIN32
    {"LinkToAnEmptyFile",
     [](const fs::path& f) {
       Put(f.parent_path() / "empty", "");
       // The target is relative and is resolved from the directory that holds the link, so it
       // finds the file just put there. The viewer judges the empty file behind the link: corrupt,
       // not missing.
       fs::create_symlink("empty", f);
     },
     false},
#endif
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class Endings : public ViewerTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, ShowTheirTwoLinesBelowTheBanner) {
  GetParam().make(File());
  ASSERT_EQ(Run(), 0);
  ASSERT_FALSE(pc_.frames().empty());
  // The banner during the pause, before the file is opened.
  const auto& pause = pc_.frames().front();
  EXPECT_EQ(pause.kind, VirtualPc::WaitKind::Delay);
  EXPECT_EQ(pause.milliseconds, 1000);
  ExpectBanner(pause.screen);
  EXPECT_EQ(pause.screen.RowText(6), Padded(""));
  EXPECT_EQ(pause.screen.cursor, (CursorState{1, 6, 6, 7}));

  ExpectBanner(pc_.screen());
  if (GetParam().missing) {
    EXPECT_EQ(pc_.Row(6), Padded("TovixHST Configuration file is missing..."));
    EXPECT_EQ(pc_.Row(7), Padded("Please run TovixCFG.EXE to configure TovixHST!"));
  } else {
    EXPECT_EQ(pc_.Row(6), Padded("TovixHST Configuration file is corrupt."));
    EXPECT_EQ(pc_.Row(7), Padded("Please configure TovixHST with TovixCFG.EXE!"));
  }
  EXPECT_EQ(pc_.Row(8), Padded(""));
  EXPECT_EQ(pc_.screen().cursor.column, 1);
  EXPECT_EQ(pc_.screen().cursor.row, 8);
  // No key wait, and a clock that stands at the 1000 ms of the pause, show that these endings
  // return by themselves after their message.
  EXPECT_EQ(ReadKeyFrames(), 0);
  EXPECT_EQ(pc_.now(), 1000u);
  EXPECT_EQ(pc_.standardOutput(), "");
  EXPECT_FALSE(pc_.breakChecking());
}

INSTANTIATE_TEST_SUITE_P(Files, Endings, ::testing::ValuesIn(kEndings),
                         testing_support::ByName());

TEST_F(ViewerTest, EveryFailureToOpenIsAMissingFile) {
  // A sound file is on the disk, so the missing message can come only from the fault set on
  // opening it.
  Write(kDefaults);
  for (FileFault fault : {FileFault::AccessDenied, FileFault::TooManyOpenFiles, FileFault::NotFound,
                          FileFault::PathNotFound, FileFault::DeviceFault, FileFault::Other}) {
    VirtualPc pc;
    testing_support::FaultFileSystem files(dir_.path());
    files.Fail({testing_support::Call::OpenToRead, 0, FileError{fault, 12}});
    EXPECT_EQ(pc.Run([&](Console& c) { RunViewer(c, files); }), 0) << static_cast<int>(fault);
    EXPECT_EQ(pc.Row(6), Padded("TovixHST Configuration file is missing...")) << static_cast<int>(fault);
    EXPECT_EQ(pc.standardOutput(), "");
  }
}

// --- the report of a sound file ---

struct SoundCase {
  const char* name;
  std::string content;
  std::vector<std::string> rows;  // rows 3 to 10
};

const std::vector<std::string> kDefaultRows = {
    "1. Current Version is: 2.17",
    "2. Modem is set to: HST Mode",
    "3. Pulse Dialing is set to: U.S./Canada Dialing",
    "4. Guard tone is set to: U.S./Canada [NO GUARD TONE]",
    "5. Compression is set to: Off",
    "6. Modem speaker is set to be: Always OFF",
    "7. ARQ result codes are set to be: Enabled",
    "8. Dialing Speed is set to be: 50 milliseconds",
};

// `index` counts from 0, unlike the line of DefaultsWith: index 7 is the dialing speed on row 10.
std::vector<std::string> DefaultRowsWith(std::size_t index, const std::string& row) {
  std::vector<std::string> rows = kDefaultRows;
  rows[index] = row;
  return rows;
}

// The y's start right after 255 characters, so a missing cut shows. Uncut, they would begin in
// column 39 of row 6, whose own text covers only 52 columns, and would stay visible behind it.
const std::string k300 = std::string(255, 'x') + std::string(45, 'y');

// In LongVersionWraps the label takes 23 columns, which leaves 57 x's on row 3, then 80, 80 and 38
// on rows 4 to 6. Later rows do not clear what they leave uncovered: row 4 has 28 characters and
// keeps 52 x's, row 5 has 47 and keeps 33, and the 52 of row 6 cover its 38.
const SoundCase kSound[] = {
    {"Defaults", kDefaults, kDefaultRows},
    {"CrLineEnds", DefaultsWith(1, "2.17", "\r"), kDefaultRows},
    {"CtrlZAfterTheEighthLine", kDefaults + "\x1A", kDefaultRows},
    {"LinesAfterTheEighth", kDefaults + "b1\r\nS11=7\r\n\x1A junk", kDefaultRows},
    {"EmptyVersion", DefaultsWith(1, ""), DefaultRowsWith(0, "1. Current Version is: ")},
    {"OtherVersion", DefaultsWith(1, " 9.99 beta "), DefaultRowsWith(0, "1. Current Version is:  9.99 beta ")},
    {"ModelRun", Lines({"2.17", "B0", "&G0", "&K0", "M0", "S11=70", "&A1", "&P0"}),
     [] {
       auto rows = DefaultRowsWith(1, "2. Modem is set to: V32 Mode");
       rows[7] = "8. Dialing Speed is set to be: 70 milliseconds";
       return rows;
     }()},
    // 255 characters kept, run on from row 3 to row 6; the later rows are
    // written over them at their own places.
    {"LongVersionWraps", DefaultsWith(1, k300),
     {
         "1. Current Version is: " + std::string(57, 'x'),
         "2. Modem is set to: HST Mode" + std::string(52, 'x'),
         "3. Pulse Dialing is set to: U.S./Canada Dialing" + std::string(33, 'x'),
         "4. Guard tone is set to: U.S./Canada [NO GUARD TONE]",
         kDefaultRows[4],
         kDefaultRows[5],
         kDefaultRows[6],
         kDefaultRows[7],
     }},
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class Sound : public ViewerTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(Sound, ShowsTheReportThenTheClosingScreen) {
  Write(GetParam().content);
  pc_.Press(keys::Char('x'));
  ASSERT_EQ(Run(), 0);
  const ScreenModel& report = Report();
  EXPECT_EQ(report.RowText(1), Padded("Current Configuration for TovixHST [TOVIX.CFG]"));
  EXPECT_EQ(report.RowText(2), Padded(""));
  for (int row = 3; row <= 10; ++row) EXPECT_EQ(report.RowText(row), Padded(GetParam().rows[row - 3])) << "row " << row;
  for (int row = 11; row <= 24; ++row) EXPECT_EQ(report.RowText(row), Padded("")) << "row " << row;
  EXPECT_EQ(report.RowText(25), Padded("[Hit Any Key To Continue]"));
  EXPECT_EQ(report.cursor, (CursorState{26, 25, 6, 7}));

  EXPECT_EQ(pc_.Row(1), Padded("Thank you for using TovixRead v1.00"));
  EXPECT_EQ(pc_.Row(2), Padded("Tovix set-up kit for USR HST and Dual Standard modems."));
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(pc_.Row(row), Padded("")) << "row " << row;
  EXPECT_EQ(pc_.screen().cursor, (CursorState{1, 3, 6, 7}));
  EXPECT_EQ(pc_.standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, Sound, ::testing::ValuesIn(kSound),
                         testing_support::ByName());

// Every accepted code of every field, and the words the report shows for it.
struct ValueCase {
  int line;
  const char* code;
  int row;
  const char* shown;
};

const ValueCase kValues[] = {
    {2, "B0", 4, "2. Modem is set to: V32 Mode"},
    {2, "B1", 4, "2. Modem is set to: HST Mode"},
    {8, "&P0", 5, "3. Pulse Dialing is set to: U.S./Canada Dialing"},
    {8, "&P1", 5, "3. Pulse Dialing is set to: U.K./Some Commenwealth Countries Dialing"},
    {3, "&G0", 6, "4. Guard tone is set to: U.S./Canada [NO GUARD TONE]"},
    {3, "&G1", 6, "4. Guard tone is set to: Some European Countries [500 Hz GUARD TONE]"},
    {3, "&G2", 6, "4. Guard tone is set to: U.K./Some Commenwealth Countries [1800 Hz GUARD TONE]"},
    {4, "&K0", 7, "5. Compression is set to: Off"},
    {4, "&K1", 7, "5. Compression is set to: On"},
    {4, "&K2", 7, "5. Compression is set to: Auto-Enable"},
    {5, "M0", 8, "6. Modem speaker is set to be: Always OFF"},
    {5, "M1", 8, "6. Modem speaker is set to be: On Till Connection"},
    {5, "M2", 8, "6. Modem speaker is set to be: Always ON"},
    {5, "M3", 8, "6. Modem speaker is set to be: On After Dial - Off After Connection"},
    {7, "&A0", 9, "7. ARQ result codes are set to be: Disabled"},
    {7, "&A1", 9, "7. ARQ result codes are set to be: Enabled"},
    {7, "&A2", 9, "7. ARQ result codes are set to be: Descriptive/Enabled"},
    {6, "S11=40", 10, "8. Dialing Speed is set to be: 40 milliseconds"},
    {6, "S11=50", 10, "8. Dialing Speed is set to be: 50 milliseconds"},
    {6, "S11=60", 10, "8. Dialing Speed is set to be: 60 milliseconds"},
    {6, "S11=70", 10, "8. Dialing Speed is set to be: 70 milliseconds"},
    {6, "S11=80", 10, "8. Dialing Speed is set to be: 80 milliseconds"},
    {6, "S11=90", 10, "8. Dialing Speed is set to be: 90 milliseconds"},
    {6, "S11=255", 10, "8. Dialing Speed is set to be: 255 milliseconds"},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.line << " " << c.code; }

class Values : public ViewerTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(Values, ShowTheirWords) {
  Write(DefaultsWith(GetParam().line, GetParam().code));
  pc_.Press(keys::Enter());
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Report().RowText(GetParam().row), Padded(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Codes, Values, ::testing::ValuesIn(kValues), testing_support::ByPrintout());

TEST_F(ViewerTest, ColoursKeepTheStartBackground) {
  // In an attribute byte the high four bits are the background and the low four the foreground.
  // The viewer changes only the foreground, so the 1 stays in the high digit of 0x13, 0x14, 0x1F
  // and 0x11.
  pc_.SetStartAttribute(0x17);  // light grey on blue
  Write(kDefaults);
  pc_.Press(keys::Char('x'));
  ASSERT_EQ(Run(), 0);
  const ScreenModel& report = Report();
  auto attrs = [&](int row, int from, int to) {
    std::string a;
    for (int c = from; c <= to; ++c) a += static_cast<char>(report.At(c, row).attr);
    return a;
  };
  auto run = [](std::size_t n, uint8_t attr) { return std::string(n, static_cast<char>(attr)); };
  EXPECT_EQ(attrs(1, 1, 80), run(80, 0x17));  // heading in the start colour
  EXPECT_EQ(attrs(2, 1, 80), run(80, 0x17));
  // "2. Modem is set to: " has 20 characters and "HST Mode" 8, which gives columns 1 to 20 and 21
  // to 28. On row 10 the label has 31, so the 15 characters of its value fill 32 to 46.
  EXPECT_EQ(attrs(4, 1, 20), run(20, 0x13));   // label cyan
  EXPECT_EQ(attrs(4, 21, 28), run(8, 0x14));   // value red
  EXPECT_EQ(attrs(4, 29, 80), run(52, 0x17));  // untouched
  EXPECT_EQ(attrs(10, 1, 31), run(31, 0x13));
  EXPECT_EQ(attrs(10, 32, 46), run(15, 0x14));  // "50 milliseconds"
  EXPECT_EQ(attrs(25, 1, 1), run(1, 0x1F));     // brackets white
  EXPECT_EQ(attrs(25, 2, 24), run(23, 0x11));   // prompt blue
  EXPECT_EQ(attrs(25, 25, 25), run(1, 0x1F));
  EXPECT_EQ(attrs(25, 26, 80), run(55, 0x17));

  // The closing screen is cleared and written in cyan on the start background.
  for (const Cell& cell : pc_.screen().cells) ASSERT_EQ(cell.attr, 0x13);
}

TEST_F(ViewerTest, ControlCodesOfTheVersionGoThroughTheWriteRules) {
  // Seven bytes make six cells: the escape is shown as a character and clears no screen, while the
  // bell sounds once and takes no cell.
  Write(DefaultsWith(1, "A\x1B[2J\aB"));
  pc_.Press(keys::Char('x'));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Report().RowText(3), Padded("1. Current Version is: A\x1B[2JB"));
  EXPECT_EQ(pc_.bells(), 1);
}

TEST_F(ViewerTest, AKeyTypedDuringThePauseEndsTheWaitAtOnce) {
  Write(kDefaults);
  // The key comes halfway through the 1000 ms pause. The clock still ends at 1000, so the key does
  // not shorten the pause; it stays queued and answers the report, which is why no key wait is
  // recorded.
  pc_.PressAt(500, keys::Char('q'));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadKeyFrames(), 0);
  EXPECT_EQ(pc_.now(), 1000u);
  EXPECT_EQ(pc_.keysLeft(), 0u);
  EXPECT_EQ(pc_.Row(1), Padded("Thank you for using TovixRead v1.00"));
}

TEST_F(ViewerTest, AnyKeyEndsTheWaitAndIsReadOnce) {
  const KeyPress kKeys[] = {keys::Char('x'), keys::Enter(), keys::Escape(), keys::CtrlC(),
                            keys::CtrlBreak(), keys::F(1), keys::CursorDown()};
  Write(kDefaults);
  for (const KeyPress& key : kKeys) {
    VirtualPc pc;
    pc.Press(key);
    pc.Press(keys::Char('z'));  // never read
    const auto files = MakeHostFileSystem(dir_.path());
    uint8_t held = 0;
    const auto status = pc.Run([&](Console& c) {
      RunViewer(c, *files);
      // Read inside the callback, where the console is in reach. A key with character 0 arrives as
      // two codes, the 0 and then the scan code; the viewer reads one, so the scan code is still
      // held.
      held = c.heldKey();
    });
    EXPECT_EQ(status, 0) << int(key.character) << "/" << int(key.scan);
    EXPECT_EQ(pc.keysLeft(), 1u);
    EXPECT_EQ(held, key.character == 0 ? key.scan : 0);  // the second code stays unread
    EXPECT_EQ(pc.Row(1), Padded("Thank you for using TovixRead v1.00"));
  }
}

// --- what the viewer does to the file ---

#ifndef _WIN32
// A first line that is a hole of a sparse file: its zero bytes are passed
// over without being read, with the same result as reading them.
TEST_F(ViewerTest, AHoleInTheFirstLineIsPassedOverUnread) {
  constexpr off_t kHole = off_t{1} << 30;
  // Dropping the four characters "2.17" leaves text that begins with CR LF, so the hole before it
  // becomes line one.
  const std::string rest = kDefaults.substr(4);  // from the first line end on
  const int fd = ::open(File().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), kHole), static_cast<ssize_t>(rest.size()));
  struct stat st {};
  ::fstat(fd, &st);
  ::close(fd);
  // st_blocks counts units of 512 bytes. More than 1 MiB in use means the zeros were really
  // stored, and the run would then prove nothing about holes.
  if (st.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "this file system keeps no holes";

  testing_support::FaultFileSystem files(dir_.path());
  pc_.Press(keys::Enter());
  ASSERT_EQ(Run(files), 0);
  EXPECT_EQ(ReadKeyFrames(), 1);  // sound: the report, then the key
  EXPECT_LT(files.bytesRead(), std::size_t{16} << 20);
}
#endif

TEST_F(ViewerTest, OpensForReadingOnlyAndLeavesTheRestUnread) {
  const std::string content = kDefaults + std::string(5000, 'z');
  Write(content);
  // The viewer may only open to read, and read.
  testing_support::FaultFileSystem files(dir_.path());
  pc_.Press(keys::Enter());
  ASSERT_EQ(Run(files), 0);
  EXPECT_EQ(files.calls(testing_support::Call::OpenToRead), 1);
  EXPECT_EQ(files.changes(), 0);
  // Reading goes by the buffer, so it may run past the eighth line, but by no more than one
  // buffer.
  EXPECT_LE(files.bytesRead(), kDefaults.size() + FileBytes::kBufferSize);
  std::ifstream in(File(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

struct ReadErrorCase {
  std::size_t good;
  FileError error;
  int status;
  const char* report;
};

TEST_F(ViewerTest, AFailedReadStopsWithTheRunTimeErrorReport) {
  // 12 good bytes cover lines one and two, 6 + 4, and "&G" of the third, so the report ends in
  // 0003: its last part is the line being read. The status is the error number, printed with at
  // least three digits, so 12 becomes 012.
  const ReadErrorCase kCases[] = {
      {0, {FileFault::DeviceFault, 0}, 161, "Runtime error 161 at 0006:0001.\r\n"},
      {12, {FileFault::DeviceFault, 0}, 161, "Runtime error 161 at 0006:0003.\r\n"},
      // A number the table has no entry for passes on unchanged.
      {0, {FileFault::Other, 12}, 12, "Runtime error 012 at 0006:0001.\r\n"},
  };
  Write(kDefaults);
  for (const ReadErrorCase& c : kCases) {
    VirtualPc pc;
    pc.Press(keys::Enter());  // never read
    testing_support::FaultFileSystem files(dir_.path());
    files.FailReadsAfter(c.good, c.error);
    EXPECT_EQ(pc.Run([&](Console& console) { RunViewer(console, files); }), c.status);
    EXPECT_EQ(pc.standardOutput(), c.report);
    ExpectBanner(pc.screen());
    EXPECT_EQ(pc.Row(6), Padded(""));
    EXPECT_EQ(pc.keysLeft(), 1u);
  }
}

// A file that takes many blocks (a device's file under /proc has no end)
// is read a block at a time; Ctrl-Break or Ctrl-C pressed meanwhile ends
// the viewer before the next block, with the banner as it stands. Any other
// key waits for the report, as every key does.
TEST_F(ViewerTest, CtrlBreakEndsALongReadBetweenBlocks) {
  // There is no line end in it, so the reader goes through all eight blocks looking for one. The
  // other fields stay empty, which makes the file corrupt.
  Write(std::string(8 * kReadBlockSize, 'x'));
  const struct {
    KeyPress key;
    bool ends;
  } kCases[] = {{keys::CtrlBreak(), true}, {keys::CtrlC(), true}, {keys::Char('x'), false}};
  for (const auto& c : kCases) {
    VirtualPc pc;
    pc.PressAt(0, c.key);
    testing_support::FaultFileSystem files(dir_.path());
    const auto status = pc.Run([&](Console& console) { RunViewer(console, files); });
    EXPECT_EQ(status, 0);
    if (c.ends) {
      EXPECT_EQ(files.calls(testing_support::Call::Read), 1);
      EXPECT_EQ(pc.screen().RowText(6), Padded(""));
    } else {
      // Eight full blocks, and a ninth read that finds the end.
      EXPECT_EQ(files.calls(testing_support::Call::Read), 9);
      EXPECT_EQ(pc.screen().RowText(6), Padded(std::string(kCorruptFile.first)));
    }
    ExpectBanner(pc.screen());
  }
}

// A sound file is read in one block: a Ctrl-Break typed ahead changes
// nothing, and is the report's key, as any key typed ahead is.
TEST_F(ViewerTest, CtrlBreakTypedAheadLeavesASoundFileAsItReads) {
  Write(kDefaults);
  // The two PCs run the same file and differ only in the key. Equal first rows and frame counts
  // show that Ctrl-Break led to the closing screen just as x did.
  VirtualPc other;
  other.PressAt(0, keys::Char('x'));
  pc_.PressAt(0, keys::CtrlBreak());
  EXPECT_EQ(Run(), 0);
  const auto files = MakeHostFileSystem(dir_.path());
  EXPECT_EQ(other.Run([&](Console& console) { RunViewer(console, *files); }), 0);
  EXPECT_EQ(pc_.screen().RowText(1), other.screen().RowText(1));
  EXPECT_EQ(pc_.frames().size(), other.frames().size());
}

}  // namespace
}  // namespace tovix
