/*
 * Checks that the command line either lets the program run on, answering nullopt, or ends it with
 * a status: 0 after the help and 2 for an argument it does not take. The tests go through one
 * helper that builds an argv and captures both output streams. Words that are taken are handed on
 * in environment variables of this process, so the tests share that state and have to leave it as
 * the next one expects it.
 */
#include "console/command_line.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovix {
namespace {

// Sets or removes an environment variable on every platform (mingw has no
// setenv; an empty value removes the variable there).
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

void RemoveVariable(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// Runs the command line with `arguments`; what it printed comes back in
// `out` and `err`.
std::optional<int> Take(std::vector<std::string> arguments, std::string& out, std::string& err) {
  std::vector<char*> argv;
  // argv points into this string and into the by-value arguments, so neither may be resized or
  // destroyed before TakeCommandLine has returned.
  std::string program = "TovixCFG";
  argv.push_back(program.data());
  for (std::string& a : arguments) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto status = TakeCommandLine(static_cast<int>(argv.size()), argv.data(), "TovixCFG", "Sets up a modem.");
  // Fetching the text also ends the capture; gtest allows one capture per stream at a time, so
  // both must end here before Take can be called again.
  out = testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  return status;
}

TEST(CommandLine, NoArgumentsRunTheProgramAsEver) {
  // A value inherited from the shell that runs the tests would make the getenv checks below fail.
  RemoveVariable(kColoursVariable);
  RemoveVariable(kCharactersVariable);
  std::string out, err;
  EXPECT_EQ(Take({}, out, err), std::nullopt);
  EXPECT_EQ(out + err, "");
  EXPECT_EQ(std::getenv(kColoursVariable), nullptr);
  EXPECT_EQ(std::getenv(kCharactersVariable), nullptr);
}

TEST(CommandLine, HelpNamesEveryWordAndItsVariable) {
  std::string out, err;
  EXPECT_EQ(Take({"--colours=pc", "--help"}, out, err), 0);
  for (const char* word : {"Usage: TovixCFG", "Sets up a modem.", "--colours=pc", "--colours=terminal", "--characters",
                           "utf-8", "latin1", "8-bit", "ascii", "cp437", "line-drawing", "TOVIX_COLOURS",
                           "TOVIX_CHARACTERS", "--help"}) {
    EXPECT_NE(out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(err, "");
  // The --colours=pc given before --help may have set the variable, and later tests in this
  // process would see it.
  RemoveVariable(kColoursVariable);
}

TEST(CommandLine, AWordGivenCountsOverTheEnvironment) {
  SetVariable(kColoursVariable, "terminal");
  SetVariable(kCharactersVariable, "utf-8");
  std::string out, err;
  EXPECT_EQ(Take({"--colors=pc", "--characters=line-drawing"}, out, err), std::nullopt);
  EXPECT_STREQ(std::getenv(kColoursVariable), "pc");
  EXPECT_STREQ(std::getenv(kCharactersVariable), "line-drawing");
  RemoveVariable(kColoursVariable);
  RemoveVariable(kCharactersVariable);
}

TEST(CommandLine, WhatIsNoOptionEndsWithStatusTwo) {
  // Words must match whole and in lower case: utf-8 is taken, UTF-8 is not. A missing value, an
  // empty one, or a value given to --help is refused too.
  for (const char* argument : {"--colours=light", "--colours", "--characters=", "--characters=UTF-8", "-h", "x",
                               "--help=1"}) {
    std::string out, err;
    EXPECT_EQ(Take({argument}, out, err), 2) << argument;
    EXPECT_NE(err.find(std::string("TovixCFG: not an option: ") + argument), std::string::npos) << err;
    EXPECT_EQ(out, "");
  }
}

TEST(CommandLine, WordsNameTheirMeanings) {
  EXPECT_EQ(PcColoursOf("pc"), true);
  EXPECT_EQ(PcColoursOf("terminal"), false);
  EXPECT_EQ(PcColoursOf("PC"), std::nullopt);
  EXPECT_EQ(CharactersOf("8-bit"), CharactersWord::kLatin1);
  EXPECT_EQ(CharactersOf("latin1"), CharactersWord::kLatin1);
  EXPECT_EQ(CharactersOf("cp437"), CharactersWord::kCp437);
  EXPECT_EQ(CharactersOf("line-drawing"), CharactersWord::kLineDrawing);
  EXPECT_EQ(CharactersOf("vt100"), std::nullopt);
}

}  // namespace
}  // namespace tovix
