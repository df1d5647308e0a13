/*
 * Checks the table between the 256 codes of code page 437 and Unicode in both directions. The
 * glyphs are compared as UTF-8 and, through a small decoder, with the code points, so the two
 * forms of the table cannot drift apart.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovix {
namespace {

// Decodes one UTF-8 character; -1 if the bytes are not exactly one.
long DecodeUtf8(std::string_view s) {
  // Where char is signed, a byte from 80h up would be negative and pass the < 0x80 test below,
  // hence the cast.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  return -1;
}

TEST(Cp437, GlyphsOfSomeCodes) {
  const struct {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x00, " "},   {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x1F, "▼"},   {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"},
      {0x9B, "¢"},   {0xB0, "░"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"},
      {0xFE, "■"},   {0xFF, "\u00a0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Utf8(c.code), c.utf8) << int(c.code);
}

TEST(Cp437, EveryCodeIsOnePrintableCharacter) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const auto utf8 = Cp437Utf8(static_cast<uint8_t>(code));
    const long u = DecodeUtf8(utf8);
    ASSERT_EQ(u, static_cast<long>(Cp437ToUnicode(static_cast<uint8_t>(code)))) << code;
    // Never a C0 or C1 control, never DEL: no file byte can reach the
    // terminal as a control.
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << code;
    // Code 0 is shown as a space, as 0x20 is, so it is left out of the check that no two codes
    // share a character.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(static_cast<char32_t>(u)).second) << code;
    }
  }
}

TEST(Cp437, TypedCharactersGiveTheirCodes) {
  for (int code = 0x80; code < 256; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
  }
  // The Greek beta has no code of its own and is taken as 0xE1, whose glyph reads back as ß.
  // Characters without a counterpart give nullopt.
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'😀'), std::nullopt);
}

}  // namespace
}  // namespace tovix
