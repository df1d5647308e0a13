// What the console needs of the machine beneath it: the PC BIOS video,
// equipment and keyboard services, the text screen, a clock, the bell and
// standard output. The virtual PC (tests) and the terminal implement it.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace tovix {

// One key press as the keyboard buffer holds it. A key without a character
// has character 0; Ctrl-Break is character 0 with scan code 0.
struct KeyPress {
  uint8_t character = 0;
  uint8_t scan = 0;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Answer of INT 10h AX=1A00h: AL is 1Ah when the service exists.
struct DisplayCombination {
  uint8_t al = 0x1A;
  uint8_t activeCode = 0x08;     // BL
  uint8_t alternateCode = 0x00;  // BH
};

// The BIOS video answers of one machine. The host platforms give those of
// a colour VGA in 80 x 25 text mode; the virtual PC starts with them and a
// test edits them.
struct BiosVideo {
  uint8_t videoMode = 3;
  DisplayCombination displayCombination{0x1A, 0x08, 0x00};  // VGA colour
  uint16_t egaInformation = 0x0003;                          // BH=0: colour
  uint16_t equipmentWord = 0x0020;                           // bits 4-5 = 2: 80 x 25 colour
};
inline constexpr BiosVideo kColourVga{};

class Platform {
 public:
  virtual ~Platform() = default;

  // INT 10h AH=0Fh: the current video mode (7 is 80x25 monochrome text).
  virtual uint8_t CurrentVideoMode() = 0;
  // INT 10h AH=00h: switch the video mode; switching blanks the screen.
  virtual void SetVideoMode(uint8_t mode) = 0;
  // INT 10h AX=1A00h.
  virtual DisplayCombination ReadDisplayCombination() = 0;
  // INT 10h AH=12h with BX=0010h: returns BX (unchanged 0010h when no
  // EGA-class adapter answers; otherwise BH=0 colour, BH=1 monochrome).
  virtual uint16_t EgaInformation() = 0;
  // INT 11h: the equipment word; bits 4-5 give the initial video mode.
  virtual uint16_t EquipmentWord() = 0;

  // INT 16h AH=01h: is a key waiting (it stays in the buffer)?
  virtual bool KeyWaiting() = 0;
  // INT 16h AH=00h: wait for a key and take it from the buffer.
  virtual KeyPress ReadKey() = 0;
  // Empties the keyboard buffer: as taking keys while one is waiting, but a
  // platform whose keys may come faster than they are taken (a terminal's
  // paste) does it in one step.
  virtual void FlushKeys() {
    while (KeyWaiting()) ReadKey();
  }

  // The screen as it stands when the program starts: cells, cursor position,
  // visibility and shape. Called once, by console start-up.
  virtual void ReadScreen(ScreenModel& screen) = 0;
  // Show the screen model (cells and cursor, shape included). The console
  // calls this before every wait, key read, error report and program end.
  virtual void Present(const ScreenModel& screen) = 0;
  virtual void Bell() = 0;

  // Wait this many milliseconds; keys pressed meanwhile stay buffered.
  virtual void Wait(uint16_t milliseconds) = 0;

  // Ctrl-Break checking: while on, Ctrl-Break (on a terminal, Ctrl-C) stops
  // the program; while off, both reach ReadKey as the character 3.
  virtual void SetBreakChecking(bool on) = 0;

  // Standard output: carries only the run-time error report.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
};

// A platform whose BIOS video services answer from a record, a colour
// VGA's unless changed; switching the mode only records it.
class BiosVideoPlatform : public Platform {
 public:
  uint8_t CurrentVideoMode() override { return video_.videoMode; }
  void SetVideoMode(uint8_t mode) override { video_.videoMode = mode; }
  DisplayCombination ReadDisplayCombination() override { return video_.displayCombination; }
  uint16_t EgaInformation() override { return video_.egaInformation; }
  uint16_t EquipmentWord() override { return video_.equipmentWord; }

 protected:
  BiosVideo video_ = kColourVga;
};

}  // namespace tovix
