// Draws an 80 x 25 screen model as an SVG picture: the cells in the 16 PC
// colours, each character as its code page 437 glyph in a monospace font.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace tovix {

inline constexpr int kCellWidth = 9;    // pixels, as the VGA text mode
inline constexpr int kCellHeight = 16;  // draws its 720 x 400 screen

// The standard VGA text palette, colour 0 to 15, as "#RRGGBB".
std::string_view PaletteColour(int colour);

// The whole picture, ending with a line end. The same screen gives the same
// bytes: the picture holds no time, name or path.
std::string ScreenToSvg(const ScreenModel& screen, std::string_view title);

}  // namespace tovix
