// The configurator's screen services, built on the console and the BIOS
// services it passes on.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace tovix {

// Starts a text of n characters at column 40 - (n div 2), taken modulo 256;
// a column off the screen leaves the cursor where it stands.
void WriteCentred(Console& console, uint8_t row, std::string_view text);

// Drops every waiting key; the held key code stays.
void FlushKeyboard(Console& console);

// "Cmd> " at column 1 of row 25, flush, one key.
uint8_t AskKey(Console& console);

// 'M' for video mode 7, 'C' for any other.
char DetermineVideoKind(Console& console);

void HideCursor(Console& console);
// Visible in the standard shape of the kind: 'M' lines 12-13, 'C' 6-7.
void RestoreCursor(Console& console, char videoKind);

// One of "None", "MDA", "CGA", "EGA-Color", "EGA-Mono", "VGA-Mono",
// "VGA-Color", "MCGA-Color".
std::string_view DetectAdapter(Console& console);

}  // namespace tovix
