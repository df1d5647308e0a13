// How a terminal takes the characters beyond ASCII. The terminal platform
// finds it at the start (or takes the user's word for it) and the renderer
// writes every glyph in it.
#pragma once

#include <cstdint>

namespace tovix::terminal {

enum class CharacterSet : uint8_t {
  kUtf8,    // every code page 437 glyph as its Unicode character in UTF-8
  kLatin1,  // one byte each: ISO 8859-1 where the glyph is in it, else as kAscii
  kAscii,   // seven bits: plain ASCII stand-ins for what ASCII lacks
  kCp437,   // the PC's own bytes, for a terminal that is a PC one
};

// The characters a terminal shows: its set, and whether it has the DEC
// special graphics (line drawing) set, for box glyphs outside UTF-8.
struct TerminalCharacters {
  CharacterSet set = CharacterSet::kUtf8;
  bool lineDrawing = false;
  friend bool operator==(const TerminalCharacters&, const TerminalCharacters&) = default;
};

}  // namespace tovix::terminal
