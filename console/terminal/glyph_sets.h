// What each code page 437 glyph becomes in the characters a terminal
// takes: its UTF-8 bytes; in an 8-bit set the set's own byte where it has
// the glyph, else the DEC special graphics (line drawing) character where
// the terminal has those and they have it, else a plain ASCII stand-in.
// Built by the compiler from the one code page 437 table.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/terminal/character_set.h"
#include "console/terminal/line_writer.h"

namespace tovix::terminal {

// Sent before the first glyph of a terminal whose box glyphs go in line
// drawing: G0 ASCII and in use, G1 the line-drawing set that Shift Out
// takes for one glyph at a time.
inline constexpr std::string_view kDesignateLineDrawing = "\x0f\x1b(B\x1b)0";

// The bytes that every glyph goes as.
GlyphTable GlyphsFor(TerminalCharacters characters);

// Some glyph of the table goes in line drawing (between SO and SI).
bool ShiftsToLineDrawing(const GlyphTable& glyphs);

// The DEC special graphics character that draws a Unicode character, or 0
// where that set has none. The set's own byte comes first.
char LineDrawingOf(char32_t character);

// The plain ASCII character that stands in for a Unicode character.
char AsciiStandIn(char32_t character);

}  // namespace tovix::terminal
