/*
 * Feeds byte strings to ReadConfigLines and checks the fields it fills, how far it reads and what
 * it reports when a read fails. Plain line cases go through ReadAll, which turns the settings into
 * an array that compares in one step. The cases about reach, failures and read sizes use
 * TestBytes, whose limits are set before the call and whose counters are looked at after it.
 * Tables hold the variants, and a parameterized test runs once per row.
 */
#include "viewer/config_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/case_names.h"

namespace tovix {
namespace {

using Lines = std::array<std::string, kFieldCount>;

Lines ReadAll(std::string_view bytes) {
  MemoryBytes source(bytes);
  ModemSettings settings;
  EXPECT_FALSE(ReadConfigLines(source, settings).has_value());
  Lines lines;
  // Field values count from 1 and the array from 0, so field 1, the version, lands in lines[0].
  for (int i = 1; i <= kFieldCount; ++i) lines[i - 1] = FieldText(settings, static_cast<Field>(i));
  return lines;
}

// The bytes a test gives the reader: first `made` bytes 'x', made up as
// they are read so that nothing holds them, then `text`; at most `perRead`
// at a call, and `error` once `good` bytes of `text` have been given.
struct TestBytes : ByteSource {
  explicit TestBytes(std::string_view text) : text(text) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    ++calls;
    done = 0;
    size = std::min(size, perRead);
    if (made > 0) {
      done = std::min(size, made);
      std::fill_n(buffer, done, 'x');
      made -= done;
      return kNoFileError;
    }
    // Only bytes of `text` count towards `good`. The min below ends a read exactly there, so with
    // `good` at 5 a large read gives 5 bytes and the call after it returns the error with `done`
    // still 0.
    if (text.consumed() >= good) return error;
    return text.Read(buffer, std::min(size, good - text.consumed()), done);
  }

  MemoryBytes text;
  std::size_t made = 0;
  std::size_t perRead = SIZE_MAX;
  std::size_t good = SIZE_MAX;
  FileError error;
  std::size_t calls = 0;
};

struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

const std::string k300(300, 'v');

// Lines a row leaves out are empty strings, so {"a", "b"} also demands that fields 3 to 8 are
// empty. Literals such as "\x1A" "c" are split because the hex escape would take the c as another
// digit. AnyByteKept gives its lengths because its first byte is a zero.
const LineCase kLineCases[] = {
    {"CrLf", "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n",
     {"2.17", "B1", "&G0", "&K0", "M0", "S11=50", "&A1", "&P0"}},
    {"Empty", "", {}},
    {"CrAlone", "a\rb\rc\rd\re\rf\rg\rh\r", {"a", "b", "c", "d", "e", "f", "g", "h"}},
    {"LfAloneIsAnOrdinaryCharacter", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"LfAfterTheLineEndStartsTheNextLine", "a\r\n\nb\r\n", {"a", "\nb"}},
    {"LfBeforeCr", "a\n\rb", {"a\n", "b"}},
    {"CrCrIsAnEmptyLine", "a\r\rb", {"a", "", "b"}},
    {"NoLineEndAtTheEnd", "a\r\nb", {"a", "b"}},
    {"CtrlZEndsTheData", "a\r\nb\r\n\x1A" "c\r\nd\r\n", {"a", "b"}},
    {"CtrlZInsideALine", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
    {"CtrlZRightAfterCr", "a\r\x1A\nb\r\n", {"a"}},
    {"CtrlZAfterTheEighthLine", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n\x1A", {"1", "2", "3", "4", "5", "6", "7", "8"}},
    {"LinesAfterTheEighthIgnored", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
     {"1", "2", "3", "4", "5", "6", "7", "8"}},
    {"BlanksKept", " B1\r\nB1 \r\n\t\r\n", {" B1", "B1 ", "\t"}},
    {"AnyByteKept", std::string("\0\xFF\x1B[2J\a\r\n", 9), {std::string("\0\xFF\x1B[2J\a", 7)}},
    {"LongLineCutTo255", k300 + "\r\nB1\r\n", {std::string(255, 'v'), "B1"}},
    {"Line255Kept", std::string(255, 'w') + "\r\n2\r\n", {std::string(255, 'w'), "2"}},
    {"Line256Cut", std::string(256, 'w') + "\r\n2\r\n", {std::string(255, 'w'), "2"}},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, ReadsTheEightLines) {
  EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Files, LineRules, ::testing::ValuesIn(kLineCases),
                         testing_support::ByName());

// How far the reader goes: up to the eighth CR, a Ctrl-Z or the end, never
// further.
struct ReachCase {
  const char* name;
  std::string bytes;
  std::size_t reach;
};

// One digit, CR and LF make 3 bytes a line, so the eighth CR is byte 7 * 3 + 2 = 23 and its LF
// stays unread. With CR alone it is byte 16. StopsAtCtrlZ counts the Ctrl-Z itself: 3 + 1 + 1 = 5.
const ReachCase kReachCases[] = {
    {"CrLfFileStopsAtTheEighthCr", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nmore\r\n", 23},
    {"CrFileStopsAtTheEighthCr", "1\r2\r3\r4\r5\r6\r7\r8\rmore\r", 16},
    {"StopsAtCtrlZ", "1\r\n2\x1A" "3\r\n4\r\n", 5},
    {"ShortFileToItsEnd", "1\r\n2\r\n", 6},
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class Reach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(Reach, ReadsNothingItDoesNotUse) {
  TestBytes source(GetParam().bytes);
  source.perRead = 1;  // so what it gave is what the reader asked for
  ModemSettings settings;
  ASSERT_FALSE(ReadConfigLines(source, settings).has_value());
  EXPECT_EQ(source.text.consumed(), GetParam().reach);
}

INSTANTIATE_TEST_SUITE_P(Files, Reach, ::testing::ValuesIn(kReachCases),
                         testing_support::ByName());

// A first line of many megabytes: it is fetched in large blocks, and nothing
// of it is held beyond its first 255 characters.
TEST(LineReader, AFirstLineOfMegabytesIsCutAndTheRestRead) {
  constexpr std::size_t kLength = 4u << 20;
  TestBytes source("\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n");
  source.made = kLength;
  ModemSettings settings;
  ASSERT_FALSE(ReadConfigLines(source, settings).has_value());
  EXPECT_EQ(settings.version, std::string(255, 'x'));
  EXPECT_EQ(settings.mode, "B0");
  EXPECT_EQ(settings.pulseDialing, "&P0");
  // The made bytes take kLength / kReadBlockSize full reads and perhaps one for a remainder. The
  // text needs one more, since TestBytes does not mix the two in one call.
  EXPECT_LE(source.calls, kLength / kReadBlockSize + 2);
}

struct FailureCase {
  const char* name;
  std::size_t good;
  int line;
};

constexpr std::string_view kDefaults = "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n";

const FailureCase kFailureCases[] = {
    {"FirstByte", 0, 1},
    {"AfterTheFirstCrWhileLookingForItsLf", 5, 1},
    {"AtTheStartOfLineTwo", 6, 2},
    {"InsideLineEight", 39, 8},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, NamesTheLineBeingRead) {
  TestBytes source(kDefaults);
  source.good = GetParam().good;
  source.error = {FileFault::DeviceFault, 0};
  ModemSettings settings;
  const auto failure = ReadConfigLines(source, settings);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error.fault, FileFault::DeviceFault);
  EXPECT_EQ(failure->line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadFailure, ::testing::ValuesIn(kFailureCases),
                         testing_support::ByName());

// Reads that give fewer bytes than asked (a slow device, a signal) change
// nothing.
TEST(LineReader, ShortReadsChangeNothing) {
  // kDefaults has 42 bytes. Chunks of 1 part each CR from its LF, and 41 ends exactly on the
  // eighth CR, with only the last LF left.
  for (std::size_t chunk : {1, 2, 3, 7, 41}) {
    TestBytes source(kDefaults);
    source.perRead = chunk;
    ModemSettings settings;
    ASSERT_FALSE(ReadConfigLines(source, settings).has_value());
    EXPECT_EQ(settings.version, "2.17") << chunk;
    EXPECT_EQ(settings.dialSpeed, "S11=50") << chunk;
    EXPECT_EQ(settings.pulseDialing, "&P0") << chunk;
  }
}

}  // namespace
}  // namespace tovix
