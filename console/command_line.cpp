/*
 * Turns the options into environment variables and tells the caller whether to go on.
 * TakeCommandLine walks the arguments from left to right, checks each value with PcColoursOf or
 * CharactersOf, and stores the accepted word unchanged through SetVariable. Call it before
 * anything reads those variables. It stops at the first --help or refused argument, and the
 * variables set by then stay set.
 */
#include "console/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovix {

namespace {

void SetVariable(const char* name, std::string_view value) {
  // The copy supplies the terminating zero that a string_view need not have.
  const std::string text(value);
#ifdef _WIN32
  ::_putenv_s(name, text.c_str());
#else
  ::setenv(name, text.c_str(), 1);
#endif
}

void Help(std::string_view program, std::string_view purpose) {
  const std::string name(program);
  std::printf(
      "Usage: %s [OPTION]...\n"
      "%.*s\n"
      "\n"
      "It draws an 80 x 25 PC screen in the terminal it is started in, and asks the\n"
      "terminal at the start which colours and characters it has. Where the\n"
      "terminal cannot say, say it here (or in the environment variable named):\n"
      "\n"
      "  --colours=pc        the PC's own colours, light grey on black, for a light\n"
      "                      terminal (%s=pc)\n"
      "  --colours=terminal  the terminal's own foreground and background as the\n"
      "                      start colour, for a dark terminal (%s=terminal)\n"
      "  --characters=SET    the characters the terminal shows (%s=SET):\n"
      "                      utf-8, latin1 (or 8-bit: ISO 8859-1), ascii, cp437\n"
      "                      (a PC's own), line-drawing (ASCII with the DEC line\n"
      "                      drawing set for the boxes)\n"
      "  --help              show this help and end\n"
      "\n"
      "--colors is --colours. A word given counts over every answer of the terminal.\n",
      name.c_str(), static_cast<int>(purpose.size()), purpose.data(), kColoursVariable, kColoursVariable,
      kCharactersVariable);
}

int Refuse(std::string_view program, std::string_view argument) {
  std::fprintf(stderr, "%.*s: not an option: %.*s (see --help)\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(argument.size()), argument.data());
  return 2;
}

}  // namespace

// Matching is exact and case-sensitive: "PC" gives nullopt.
std::optional<bool> PcColoursOf(std::string_view word) {
  if (word == "pc") return true;
  if (word == "terminal") return false;
  return std::nullopt;
}

std::optional<CharactersWord> CharactersOf(std::string_view word) {
  using enum CharactersWord;
  if (word == "utf-8") return kUtf8;
  if (word == "latin1" || word == "8-bit") return kLatin1;
  if (word == "ascii") return kAscii;
  if (word == "cp437") return kCp437;
  if (word == "line-drawing") return kLineDrawing;
  return std::nullopt;
}

std::optional<int> TakeCommandLine(int argc, char** argv, std::string_view program, std::string_view purpose) {
  // argv[0] is by convention the program's own name, so the options start at 1.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::size_t equals = argument.find('=');
    // Without '=' the position is npos, so substr keeps the whole argument as the name.
    const std::string_view name = argument.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? "" : argument.substr(equals + 1);
    if (argument == "--help") {
      Help(program, purpose);
      return 0;
    }
    // The optional is tested for presence, not for the bool inside: "terminal" yields false and is
    // still accepted.
    if ((name == "--colours" || name == "--colors") && PcColoursOf(value)) {
      // With --colours=pc --colours=terminal the second write replaces the first.
      SetVariable(kColoursVariable, value);
    } else if (name == "--characters" && CharactersOf(value)) {
      SetVariable(kCharactersVariable, value);
    } else {
      return Refuse(program, argument);
    }
  }
  return std::nullopt;
}

}  // namespace tovix
