/*
 * Places each table entry through WriteCentred or at column 1, so a later text overwrites an
 * earlier one it overlaps.
 */
#include "configurator/screen_text.h"

#include "configurator/screen_services.h"

namespace tovix {

void WriteTexts(Console& console, std::span<const ScreenText> texts) {
  for (const ScreenText& t : texts) {
    if (t.place == ScreenText::Centred) {
      WriteCentred(console, t.row, t.text);
    } else {
      console.GotoXY(1, t.row);
      console.WriteText(t.text);
    }
  }
}

}  // namespace tovix
