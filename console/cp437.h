// Code page 437: the glyph of every one of the 256 character codes, as
// Unicode and as UTF-8, and the way back for typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovix {

// The glyph of a code; the control codes 1-31 and 127 have their PC glyphs
// (☺ … ▼, ⌂), code 0 is a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The same glyph encoded in UTF-8 (1 to 3 bytes).
std::string_view Cp437Utf8(uint8_t code);

// The code of a typed non-ASCII character, where code page 437 has one.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

}  // namespace tovix
