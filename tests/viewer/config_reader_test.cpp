#include "viewer/config_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdint>
#include <string>

#include "support/case_names.h"

namespace tovix {
namespace {

using Lines = std::array<std::string, kFieldCount>;

Lines ReadAll(std::string_view bytes) {
  MemoryBytes source(bytes);
  ModemSettings settings;
  EXPECT_FALSE(ReadConfigLines(source, settings).has_value());
  Lines lines;
  for (int i = 1; i <= kFieldCount; ++i) lines[i - 1] = FieldText(settings, static_cast<Field>(i));
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

const std::string k300(300, 'v');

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

// Gives its bytes one at a time, so what it gave is what the reader asked
// for.
class OneByteAtATime : public ByteSource {
 public:
  explicit OneByteAtATime(std::string_view bytes) : bytes_(bytes) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    return bytes_.Read(buffer, std::min<std::size_t>(size, 1), done);
  }
  std::size_t consumed() const { return bytes_.consumed(); }

 private:
  MemoryBytes bytes_;
};

// How far the reader goes: up to the eighth CR, a Ctrl-Z or the end, never
// further.
struct ReachCase {
  const char* name;
  std::string bytes;
  std::size_t reach;
};

const ReachCase kReachCases[] = {
    {"CrLfFileStopsAtTheEighthCr", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nmore\r\n", 23},
    {"CrFileStopsAtTheEighthCr", "1\r2\r3\r4\r5\r6\r7\r8\rmore\r", 16},
    {"StopsAtCtrlZ", "1\r\n2\x1A" "3\r\n4\r\n", 5},
    {"ShortFileToItsEnd", "1\r\n2\r\n", 6},
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class Reach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(Reach, ReadsNothingItDoesNotUse) {
  OneByteAtATime source(GetParam().bytes);
  ModemSettings settings;
  ASSERT_FALSE(ReadConfigLines(source, settings).has_value());
  EXPECT_EQ(source.consumed(), GetParam().reach);
}

INSTANTIATE_TEST_SUITE_P(Files, Reach, ::testing::ValuesIn(kReachCases),
                         testing_support::ByName());

// A first line of many megabytes, made up as it is read: it is fetched in
// large blocks, and nothing of it is held beyond its first 255 characters.
class HugeFirstLine : public ByteSource {
 public:
  explicit HugeFirstLine(std::size_t length) : remaining_(length) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    ++calls_;
    if (remaining_ > 0) {
      done = std::min(size, remaining_);
      std::fill_n(buffer, done, 'x');
      remaining_ -= done;
      return kNoFileError;
    }
    return tail_.Read(buffer, size, done);
  }
  std::size_t calls() const { return calls_; }

 private:
  std::size_t remaining_;
  std::size_t calls_ = 0;
  MemoryBytes tail_{"\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n"};
};

TEST(LineReader, AFirstLineOfMegabytesIsCutAndTheRestRead) {
  constexpr std::size_t kLength = 4u << 20;
  HugeFirstLine source(kLength);
  ModemSettings settings;
  ASSERT_FALSE(ReadConfigLines(source, settings).has_value());
  EXPECT_EQ(settings.version, std::string(255, 'x'));
  EXPECT_EQ(settings.mode, "B0");
  EXPECT_EQ(settings.pulseDialing, "&P0");
  EXPECT_LE(source.calls(), kLength / kReadBlockSize + 2);
}

// Fails once `good` bytes have been given.
class FailingBytes : public ByteSource {
 public:
  FailingBytes(std::string_view bytes, std::size_t good, FileError error) : bytes_(bytes), good_(good), error_(error) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    done = 0;
    if (bytes_.consumed() >= good_) return error_;
    return bytes_.Read(buffer, std::min(size, good_ - bytes_.consumed()), done);
  }

 private:
  MemoryBytes bytes_;
  std::size_t good_;
  FileError error_;
};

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
  FailingBytes source(kDefaults, GetParam().good, {FileFault::DeviceFault, 0});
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
  for (std::size_t chunk : {1, 2, 3, 7, 41}) {
    FailingBytes whole(kDefaults, SIZE_MAX, kNoFileError);
    struct Chunked : ByteSource {
      Chunked(ByteSource& inner, std::size_t chunk) : inner(inner), chunk(chunk) {}
      FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
        return inner.Read(buffer, std::min(size, chunk), done);
      }
      ByteSource& inner;
      std::size_t chunk;
    } source(whole, chunk);
    ModemSettings settings;
    ASSERT_FALSE(ReadConfigLines(source, settings).has_value());
    EXPECT_EQ(settings.version, "2.17") << chunk;
    EXPECT_EQ(settings.dialSpeed, "S11=50") << chunk;
    EXPECT_EQ(settings.pulseDialing, "&P0") << chunk;
  }
}

}  // namespace
}  // namespace tovix
