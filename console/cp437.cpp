#include "console/cp437.h"

#include <array>
#include <cstddef>

#include "console/cp437_unicode.h"

namespace tovix {

namespace {

// Characters that look the same as a code page 437 glyph and are typed in
// its place.
struct Alias {
  char32_t character;
  uint8_t code;
};
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // β for ß
    {0x03BC, 0xE6},  // μ for µ
    {0x2126, 0xEA},  // Ω (ohm) for Ω
};

// Every glyph in UTF-8, built by the compiler: nothing to set up when a
// program starts.
constexpr std::array<Utf8Bytes, 256> kUtf8 = [] {
  std::array<Utf8Bytes, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code) table[code] = ToUtf8(kCp437Unicode[code]);
  return table;
}();

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) { return kCp437Unicode[code]; }

std::string_view Cp437Utf8(uint8_t code) { return {kUtf8[code].bytes, kUtf8[code].length}; }

std::optional<uint8_t> UnicodeToCp437(char32_t character) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  for (int code = 0x80; code < 256; ++code) {
    if (kCp437Unicode[code] == character) return static_cast<uint8_t>(code);
  }
  for (const Alias& a : kAliases) {
    if (a.character == character) return a.code;
  }
  return std::nullopt;
}

}  // namespace tovix
