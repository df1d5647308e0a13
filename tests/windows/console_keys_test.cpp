// The PC codes the Windows console's keys give, and the cursor sizes.
#include <windows.h>

#include <gtest/gtest.h>

#include "console/windows/console_keys.h"
#include "console/windows/windows_console.h"
#include "support/case_names.h"

namespace tovix {
namespace {

// Checks two conversions that need no open console: a key event to the character and scan code a
// PC gives, and a cursor shape to and from a size in percent. A table pairs each key event with
// its expected codes, and one parameterized test runs PcKeyFor over every row. The cursor tests
// call CursorSizeFor and ShapeForCursorSize directly with literal values. No state passes from one
// test to another, so they may run in any order.
constexpr uint32_t kShift = SHIFT_PRESSED;
constexpr uint32_t kCtrl = LEFT_CTRL_PRESSED;
constexpr uint32_t kAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl, so both bits are set here. Such a
// key must keep its character: Q with AltGr gives '@' and 0x10, while Q with Alt alone gives 0 and
// 16, the same scan code without a character.
constexpr uint32_t kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

struct KeyCase {
  const char* name;
  ConsoleKey key;
  // Empty where the event must give no key at all, which differs from a KeyPress whose character
  // is 0.
  std::optional<KeyPress> pc;
};

// The key's values stand in the order virtual key, scan code, UTF-16 character, control key state.
// An expected character of 0 leaves the scan field to tell the key, and that need not be the scan
// code that came in: the left cursor key with Ctrl comes in as 0x4B (75) and is expected as 115.
const KeyCase kKeys[] = {
    {"Letter", {'A', 0x1E, u'a', 0}, KeyPress{'a', 0x1E}},
    {"CapitalLetter", {'A', 0x1E, u'A', kShift}, KeyPress{'A', 0x1E}},
    {"Digit", {'1', 0x02, u'1', 0}, KeyPress{'1', 0x02}},
    {"Enter", {VK_RETURN, 0x1C, u'\r', 0}, KeyPress{13, 0x1C}},
    {"Escape", {VK_ESCAPE, 0x01, u'\x1b', 0}, KeyPress{27, 0x01}},
    {"CtrlC", {'C', 0x2E, u'\x03', kCtrl}, KeyPress{3, 0x2E}},
    {"LetterOfCodePage437", {0xDE, 0x28, u'\u00e9', 0}, KeyPress{130, 0x28}},
    {"CharacterOutsideCodePage437", {'E', 0x12, u'\u20ac', kAltGr}, std::nullopt},
    {"AltGrCharacter", {'Q', 0x10, u'@', kAltGr}, KeyPress{'@', 0x10}},
    {"CursorDown", {VK_DOWN, 0x50, 0, ENHANCED_KEY}, KeyPress{0, 80}},
    {"CursorUpOnTheKeypad", {VK_UP, 0x48, 0, 0}, KeyPress{0, 72}},
    {"PageDown", {VK_NEXT, 0x51, 0, ENHANCED_KEY}, KeyPress{0, 81}},
    {"Delete", {VK_DELETE, 0x53, 0, ENHANCED_KEY}, KeyPress{0, 83}},
    {"KeypadDigitWithNumLock", {VK_NUMPAD8, 0x48, u'8', NUMLOCK_ON}, KeyPress{'8', 0x48}},
    {"CtrlLeft", {VK_LEFT, 0x4B, 0, kCtrl}, KeyPress{0, 115}},
    {"CtrlPageUp", {VK_PRIOR, 0x49, 0, kCtrl}, KeyPress{0, 132}},
    {"AltHome", {VK_HOME, 0x47, 0, kAlt}, KeyPress{0, 151}},
    {"F1", {VK_F1, 0x3B, 0, 0}, KeyPress{0, 59}},
    {"F10", {VK_F10, 0x44, 0, 0}, KeyPress{0, 68}},
    {"ShiftF1", {VK_F1, 0x3B, 0, kShift}, KeyPress{0, 84}},
    {"CtrlF10", {VK_F10, 0x44, 0, kCtrl}, KeyPress{0, 103}},
    {"AltF1", {VK_F1, 0x3B, 0, kAlt}, KeyPress{0, 104}},
    {"F11", {VK_F11, 0x57, 0, 0}, KeyPress{0, 133}},
    {"ShiftF12", {VK_F12, 0x58, 0, kShift}, KeyPress{0, 136}},
    {"AltF12", {VK_F12, 0x58, 0, kAlt}, KeyPress{0, 140}},
    {"AltN", {'N', 0x31, u'n', kAlt}, KeyPress{0, 49}},
    {"AltQ", {'Q', 0x10, u'q', kAlt}, KeyPress{0, 16}},
    {"Alt1", {'1', 0x02, u'1', kAlt}, KeyPress{0, 120}},
    {"Alt0", {'0', 0x0B, u'0', kAlt}, KeyPress{0, 129}},
    {"AltMinus", {VK_OEM_MINUS, 0x0C, u'-', kAlt}, KeyPress{0, 130}},
    {"AltEquals", {VK_OEM_PLUS, 0x0D, u'=', kAlt}, KeyPress{0, 131}},
    {"ShiftTab", {VK_TAB, 0x0F, u'\t', kShift}, KeyPress{0, 15}},
    // wine's console gives Escape without its character: the PC gives 27
    // all the same, never the scan code alone that reads as the next answer.
    {"EscapeWithoutItsCharacter", {VK_ESCAPE, 0x01, 0, 0}, KeyPress{27, 0x01}},
    {"AltEscape", {VK_ESCAPE, 0x01, 0, kAlt}, KeyPress{0, 0x01}},
    {"CtrlTab", {VK_TAB, 0x0F, u'\t', kCtrl}, KeyPress{0, 0x94}},
    {"CtrlBackspace", {VK_BACK, 0x0E, u'\x7f', kCtrl}, KeyPress{127, 0x0E}},
    {"CtrlEnter", {VK_RETURN, 0x1C, u'\n', kCtrl}, KeyPress{10, 0x1C}},
    {"AltKeypadEnter", {VK_RETURN, 0x1C, 0, kAlt | ENHANCED_KEY}, KeyPress{0, 0xA6}},
    {"CtrlKeypadStar", {VK_MULTIPLY, 0x37, 0, kCtrl}, KeyPress{0, 0x96}},
    {"KeypadSlash", {VK_DIVIDE, 0x35, u'/', ENHANCED_KEY}, KeyPress{'/', 0x35}},
    {"CtrlTwoIsNul", {'2', 0x03, 0, kCtrl}, KeyPress{0, 3}},
    {"ShiftAlone", {VK_SHIFT, 0x2A, 0, kShift}, std::nullopt},
    {"CtrlAlone", {VK_CONTROL, 0x1D, 0, kCtrl}, std::nullopt},
    {"AltAlone", {VK_MENU, 0x38, 0, kAlt}, std::nullopt},
    {"CapsLock", {VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON}, std::nullopt},
    // Ctrl-Break comes as a control signal, never as a key.
    {"CtrlBreakKey", {VK_CANCEL, 0x46, u'\x03', kCtrl}, std::nullopt},
    {"NoCodeAtAll", {0xFF, 0, 0, 0}, std::nullopt},
};

class PcKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PcKeys, GiveTheCodesOfThePcKeyboard) {
  const KeyCase& c = GetParam();
  const auto pc = PcKeyFor(c.key);
  // Must stop the test on a mismatch, since the lines below read c.pc whenever pc holds a value.
  ASSERT_EQ(pc.has_value(), c.pc.has_value());
  if (pc) {
    EXPECT_EQ(pc->character, c.pc->character);
    EXPECT_EQ(pc->scan, c.pc->scan);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PcKeys, ::testing::ValuesIn(kKeys),
                         testing_support::ByName());

TEST(CursorSize, FollowsTheScanLinesOfTheShape) {
  EXPECT_EQ(CursorSizeFor(6, 7), 25u);     // colour underline
  EXPECT_EQ(CursorSizeFor(12, 13), 14u);   // monochrome underline
  EXPECT_EQ(CursorSizeFor(0, 7), 100u);    // block
  EXPECT_EQ(CursorSizeFor(0, 13), 100u);
  EXPECT_EQ(CursorSizeFor(7, 7), 12u);
  EXPECT_EQ(CursorSizeFor(7, 0), 100u);    // wraps round the cell
}

TEST(CursorSize, ReadsBackAsAShape) {
  const CursorState underline = ShapeForCursorSize(25, true);
  EXPECT_EQ(underline.firstLine, 6);
  EXPECT_EQ(underline.lastLine, 7);
  EXPECT_TRUE(underline.Visible());
  const CursorState block = ShapeForCursorSize(100, true);
  EXPECT_EQ(block.firstLine, 0);
  // The same size as the underline above: visibility comes from the flag, not from the size.
  EXPECT_FALSE(ShapeForCursorSize(25, false).Visible());
  EXPECT_EQ(CursorSizeFor(underline.firstLine, underline.lastLine), 25u);
}

}  // namespace
}  // namespace tovix
