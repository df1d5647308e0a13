#include "console/terminal/glyph_sets.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/cp437_unicode.h"

namespace tovix::terminal {

namespace {

// The ways out of a box-drawing character's cell.
constexpr unsigned kUp = 1, kDown = 2, kLeft = 4, kRight = 8;

// Gives 0 for a character that is not one of these box forms; callers use that as the test for a
// box character.
constexpr unsigned WaysOut(char32_t c) {
  switch (c) {
    case 0x2500: case 0x2550: return kLeft | kRight;      // ─ ═
    case 0x2502: case 0x2551: return kUp | kDown;         // │ ║
    case 0x250C: return kDown | kRight;                   // ┌
    case 0x2510: return kDown | kLeft;                    // ┐
    case 0x2514: return kUp | kRight;                     // └
    case 0x2518: return kUp | kLeft;                      // ┘
    case 0x251C: return kUp | kDown | kRight;             // ├
    case 0x2524: return kUp | kDown | kLeft;              // ┤
    case 0x252C: return kLeft | kRight | kDown;           // ┬
    case 0x2534: return kLeft | kRight | kUp;             // ┴
    case 0x253C: return kUp | kDown | kLeft | kRight;     // ┼
    default: break;
  }
  // ╒ … ╬: the double and mixed forms come in threes, in this order.
  constexpr unsigned kGroups[] = {kDown | kRight,       kDown | kLeft,         kUp | kRight,
                                  kUp | kLeft,          kUp | kDown | kRight,  kUp | kDown | kLeft,
                                  kLeft | kRight | kDown, kLeft | kRight | kUp, kUp | kDown | kLeft | kRight};
  // The 27 codes fall into nine groups of three. ╔ is 0x2554, so (0x2554 - 0x2552) / 3 = 0, down
  // and right; ╬ is 0x256C, and 26 / 3 = 8 picks the last group. ═ and ║ lie just below this range
  // and are caught by the switch.
  if (c >= 0x2552 && c <= 0x256C) return kGroups[(c - 0x2552) / 3];
  return 0;
}

constexpr char LineDrawingBox(unsigned ways) {
  switch (ways) {
    case kLeft | kRight: return 'q';
    case kUp | kDown: return 'x';
    case kDown | kRight: return 'l';
    case kDown | kLeft: return 'k';
    case kUp | kRight: return 'm';
    case kUp | kLeft: return 'j';
    case kUp | kDown | kRight: return 't';
    case kUp | kDown | kLeft: return 'u';
    case kLeft | kRight | kDown: return 'w';
    case kLeft | kRight | kUp: return 'v';
    case kUp | kDown | kLeft | kRight: return 'n';
    default: return 0;
  }
}

constexpr char LineDrawing(char32_t c) {
  if (const unsigned ways = WaysOut(c)) return LineDrawingBox(ways);
  switch (c) {
    case 0x2666: return '`';  // ♦ as the diamond
    case 0x2592: return 'a';  // ▒ the checkerboard
    case 0x00B0: return 'f';  // °
    case 0x00B1: return 'g';  // ±
    case 0x2264: return 'y';  // ≤
    case 0x2265: return 'z';  // ≥
    case 0x03C0: return '{';  // π
    case 0x00A3: return '}';  // £
    case 0x00B7: return '~';  // · the centred dot
    default: return 0;
  }
}

// Latin-1's printable half, A0 to FF, each as the ASCII character nearest
// to it: accents dropped.
constexpr std::string_view kLatin1StandIns =
    " !cLoY|S\"ca<--R-o+23'uP.,1o>///?"
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPs"
    "aaaaaaaceeeeiiiidnooooo/ouuuuypy";
// StandIn indexes this string with c - 0xA0 for A0 to FF, so it must hold exactly 96 characters;
// one missing or extra would shift those after it.
static_assert(kLatin1StandIns.size() == 0x60);

constexpr char StandInBeyondLatin1(char32_t c) {
  if (const unsigned ways = WaysOut(c)) {
    // Only the horizontal line keeps its double form, as '='. Both verticals become '|', and
    // corners, tees and crossings become '+'.
    if (ways == (kLeft | kRight)) return c == 0x2550 ? '=' : '-';
    return ways == (kUp | kDown) ? '|' : '+';
  }
  switch (c) {
    case 0x263A: case 0x263B: case 0x25CB: case 0x25D9: case 0x2642: case 0x2640: return 'o';
    case 0x2665: case 0x2666: case 0x2663: case 0x2660: case 0x2022: case 0x263C: return '*';
    case 0x25D8: case 0x2591: case 0x2592: case 0x2593: case 0x2588: case 0x25A0: return '#';
    case 0x266A: case 0x266B: return 'd';
    case 0x25BA: case 0x2192: return '>';
    case 0x25C4: case 0x2190: return '<';
    case 0x2195: case 0x21A8: case 0x2320: case 0x2321: case 0x258C: case 0x2590: return '|';
    case 0x203C: return '!';
    case 0x25AC: case 0x2194: case 0x2310: return '-';
    case 0x2191: case 0x25B2: case 0x2302: return '^';
    case 0x2193: case 0x25BC: case 0x221A: return 'v';
    case 0x221F: return 'L';
    case 0x20A7: return 'P';
    case 0x0192: return 'f';
    case 0x2584: return '_';
    case 0x2580: return '"';
    case 0x03B1: return 'a';
    case 0x0393: return 'G';
    case 0x03C0: case 0x2229: case 0x207F: return 'n';
    case 0x03A3: return 'E';
    case 0x03C3: return 's';
    case 0x03C4: return 't';
    case 0x03A6: case 0x0398: case 0x03A9: return 'O';
    case 0x03B4: return 'd';
    case 0x221E: return '8';
    case 0x03C6: return 'o';
    case 0x03B5: return 'e';
    case 0x2261: return '=';
    case 0x2265: return '>';
    case 0x2264: return '<';
    case 0x2248: return '~';
    case 0x2219: return '.';
    default: return '?';
  }
}

// Always gives a printable character: whatever no range or case covers, control codes included,
// ends as '?'.
constexpr char StandIn(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  if (c >= 0xA0 && c <= 0xFF) return kLatin1StandIns[c - 0xA0];
  return StandInBeyondLatin1(c);
}

constexpr GlyphBytes OneByte(unsigned byte) { return GlyphBytes{{static_cast<char>(byte)}, 1}; }

// A glyph in an 8-bit set.
constexpr GlyphBytes EightBit(uint8_t code, CharacterSet set, bool lineDrawing) {
  const char32_t c = kCp437Unicode[code];
  // Tested on the code, not on its Unicode character: code 0x0D shows a musical note on the PC,
  // but sent raw it would return the cursor to the start of the line.
  const bool control = code < 0x20 || code == 0x7F;  // never sent as they are
  if (c < 0x7F && !control) return OneByte(c);
  // For a PC terminal only the control codes get past this line, so line drawing can serve just a
  // few glyphs there, such as ♦ at code 0x04.
  if (set == CharacterSet::kCp437 && !control) return OneByte(code);
  // Comes before line drawing, so £ goes as byte 0xA3 in Latin-1. In ASCII it goes as '}' between
  // the shifts, or as 'L' where there is no line drawing.
  if (set == CharacterSet::kLatin1 && c >= 0xA0 && c <= 0xFF) return OneByte(c);
  // Shift In follows at once, so each entry leaves the terminal back in ASCII and can be written
  // whatever glyph comes next.
  if (const char line = LineDrawing(c); lineDrawing && line != 0) return GlyphBytes{{kShiftOut, line, kShiftIn}, 3};
  return OneByte(static_cast<unsigned char>(StandIn(c)));
}

constexpr GlyphTable EightBitTable(CharacterSet set, bool lineDrawing) {
  GlyphTable table{};
  for (std::size_t code = 0; code < table.size(); ++code) {
    table[code] = EightBit(static_cast<uint8_t>(code), set, lineDrawing);
  }
  return table;
}

// Latin-1, ASCII and CP437, each without line drawing and with it.
constexpr std::array<GlyphTable, 6> kEightBit = {
    EightBitTable(CharacterSet::kLatin1, false), EightBitTable(CharacterSet::kLatin1, true),
    EightBitTable(CharacterSet::kAscii, false),  EightBitTable(CharacterSet::kAscii, true),
    EightBitTable(CharacterSet::kCp437, false),  EightBitTable(CharacterSet::kCp437, true),
};

// The indices are those GlyphsFor uses: 3 is ASCII with line drawing, 0 Latin-1 without it and 4
// CP437 without it.
static_assert(kEightBit[3][0xC9].length == 3 && kEightBit[3][0xC9].bytes[1] == 'l', "╔ is a corner");
static_assert(kEightBit[0][0x82].bytes[0] == '\xE9', "é is Latin-1's own");
static_assert(kEightBit[4][0x0D].bytes[0] == 'd', "no control code goes as it is");

// UTF-8, which has every glyph.
constexpr GlyphTable kUtf8Glyphs = [] {
  GlyphTable table{};
  for (std::size_t code = 0; code < table.size(); ++code) {
    const Utf8Bytes utf8 = ToUtf8(kCp437Unicode[code]);
    // Three bytes are enough for any character below U+10000.
    table[code] = {{utf8.bytes[0], utf8.bytes[1], utf8.bytes[2]}, utf8.length};
  }
  return table;
}();

}  // namespace

GlyphTable GlyphsFor(TerminalCharacters characters) {
  // The 8-bit tables lie in pairs, without and with line drawing, starting at 0, 2 and 4; ASCII
  // with line drawing is 2 + 1 = 3. UTF-8 ignores the flag.
  const std::size_t line = characters.lineDrawing ? 1 : 0;
  switch (characters.set) {
    case CharacterSet::kUtf8: return kUtf8Glyphs;
    case CharacterSet::kLatin1: return kEightBit[0 + line];
    case CharacterSet::kAscii: return kEightBit[2 + line];
    case CharacterSet::kCp437: return kEightBit[4 + line];
  }
  return kUtf8Glyphs;
}

// Looking at the first byte is enough: line-drawing entries begin with Shift Out, and the 8-bit
// tables send no control code of their own.
bool ShiftsToLineDrawing(const GlyphTable& glyphs) {
  return std::any_of(glyphs.begin(), glyphs.end(), [](const GlyphBytes& g) { return g.bytes[0] == kShiftOut; });
}

char LineDrawingOf(char32_t character) { return LineDrawing(character); }
char AsciiStandIn(char32_t character) { return StandIn(character); }

}  // namespace tovix::terminal
