/*
 * Draws centred text, prompts for a key and finds out the display's kind, all through the Console
 * each function is handed. Nothing is kept between calls, so RestoreCursor takes the kind as an
 * argument, in the letters DetermineVideoKind returns.
 */
#include "configurator/screen_services.h"

namespace tovix {

void WriteCentred(Console& console, uint8_t row, std::string_view text) {
  text = text.substr(0, kMaxTextLength);
  // 20 characters start at column 30; 80 would give column 0, which GotoXY ignores.
  const int column = 40 - static_cast<int>(text.size() / 2);
  console.GotoXY(static_cast<uint8_t>(column & 0xFF), row);
  console.WriteText(text);
}

void FlushKeyboard(Console& console) {
  console.FlushKeys();
}

uint8_t AskKey(Console& console) {
  console.GotoXY(1, 25);
  console.WriteText("Cmd> ");
  FlushKeyboard(console);
  return console.ReadKey();
}

char DetermineVideoKind(Console& console) {
  return console.CurrentVideoMode() == 7 ? 'M' : 'C';
}

void HideCursor(Console& console) { console.SetCursorShape(0x20, 0x20); }

void RestoreCursor(Console& console, char videoKind) {
  if (videoKind == 'M') {
    console.SetCursorShape(0x0C, 0x0D);
  } else {
    console.SetCursorShape(0x06, 0x07);
  }
}

std::string_view DetectAdapter(Console& console) {
  const DisplayCombination dcc = console.ReadDisplayCombination();
  // AL comes back as 1Ah only where the BIOS has this call; otherwise the EGA test decides.
  if (dcc.al == 0x1A) {
    switch (dcc.activeCode) {
      case 0x00: return "None";
      case 0x01: return "MDA";
      case 0x02: return "CGA";
      case 0x04: return "EGA-Color";
      case 0x05: return "EGA-Mono";
      case 0x07: return "VGA-Mono";
      case 0x08: return "VGA-Color";
      case 0x0A:
      case 0x0C: return "MCGA-Color";
      default: return "CGA";  // 0Bh and every code outside the table
    }
  }
  const uint16_t bx = console.EgaInformation();
  // An EGA BIOS changes BX and reports colour as BH = 0, mono as BH = 1.
  if (bx != 0x0010) return (bx >> 8) == 0 ? "EGA-Color" : "EGA-Mono";
  const int initialMode = (console.EquipmentWord() >> 4) & 0x03;
  return initialMode == 3 ? "MDA" : "CGA";
}

}  // namespace tovix
