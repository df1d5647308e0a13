// The programs' command line: the user's word for what the terminal cannot
// say of itself, and --help. Each option stands for an environment
// variable, which the terminal platform reads at the start: an option sets
// it for the run, over what the environment says.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovix {

inline constexpr char kColoursVariable[] = "TOVIX_COLOURS";
inline constexpr char kCharactersVariable[] = "TOVIX_CHARACTERS";

// The words for the colours: `pc` (true: the PC's own colours, light grey
// on black) or `terminal` (false: the terminal's own as the start colour).
std::optional<bool> PcColoursOf(std::string_view word);
// The words for the characters: `utf-8`, `latin1` or `8-bit`, `ascii`,
// `cp437`, `line-drawing` (ASCII with the DEC line drawing set).
enum class CharactersWord : uint8_t { kUtf8, kLatin1, kAscii, kCp437, kLineDrawing };
std::optional<CharactersWord> CharactersOf(std::string_view word);

// Takes the options. nullopt: the program runs; otherwise it ends at once
// with that status (0 after --help, 2 after an option it does not know,
// with a line on standard error). `program`: the name in the help;
// `purpose`: one line on what the program does.
std::optional<int> TakeCommandLine(int argc, char** argv, std::string_view program, std::string_view purpose);

}  // namespace tovix
