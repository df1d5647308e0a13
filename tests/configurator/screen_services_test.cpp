// The configurator's screen services and the console's key rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/screen_services.h"
#include "console/virtual/virtual_pc.h"
#include "support/case_names.h"

namespace tovix {
namespace {

using testing_support::ByName;
using testing_support::ByPrintout;
using testing_support::Hex;

// The expected start is 40 - length / 2 taken modulo 256, so 1 gives 40 and 2 gives 39.
// firstColumn 0 marks lengths whose column lies off the screen: 80 gives 0, 82 gives -1, which is
// 255.
struct CentredCase {
  std::size_t length;
  int firstColumn;  // 0: the cursor does not move, the text starts at (5, 3)
};
void PrintTo(const CentredCase& c, std::ostream* os) { *os << "length " << c.length; }

class WriteCentredCases : public testing::TestWithParam<CentredCase> {};

TEST_P(WriteCentredCases, StartsAtColumn40MinusHalfTheLengthModulo256) {
  const CentredCase& c = GetParam();
  const std::string text(c.length, '*');
  ScreenModel after;
  VirtualPc pc;
  pc.Run([&](Console& console) {
    // A known place away from row 10, so that a cursor move that did not happen shows in where the
    // text lands.
    console.GotoXY(5, 3);
    WriteCentred(console, 10, text);
    after = console.screen();
  });
  const int row = c.firstColumn == 0 ? 3 : 10;
  const int first = c.firstColumn == 0 ? 5 : c.firstColumn;
  const std::string line = after.RowText(row);
  const auto stars = static_cast<std::size_t>(std::count(line.begin(), line.end(), '*'));
  if (c.length == 0) {
    EXPECT_EQ(after.cursor, (CursorState{40, 10, 6, 7}));
    return;
  }
  EXPECT_EQ(line.find('*'), static_cast<std::size_t>(first - 1));
  // Counts the stars of one row: from column 5 there is room for 80 - 5 + 1 = 76, so 80 stars show
  // 76 here.
  EXPECT_EQ(stars, std::min<std::size_t>(c.length, kColumns - first + 1));
  if (c.firstColumn != 0) {
    EXPECT_EQ(after.RowText(3), std::string(kColumns, ' '));
  }
}

INSTANTIATE_TEST_SUITE_P(ScreenServices, WriteCentredCases,
                         testing::Values(CentredCase{0, 40}, CentredCase{1, 40}, CentredCase{2, 39},
                                         CentredCase{56, 12},  // columns 12 to 67
                                         CentredCase{57, 12},  // columns 12 to 68
                                         CentredCase{78, 1}, CentredCase{79, 1},
                                         CentredCase{80, 0},  // column 0: off the screen
                                         CentredCase{81, 0}, CentredCase{82, 0}, CentredCase{255, 0}),
                         ByPrintout());

TEST(ScreenServices, WriteCentredLastColumnsFor56And57And79) {
  // 56 and 57 both start at column 12, so the odd length ends one further right: 12 + 56 - 1 = 67,
  // 12 + 57 - 1 = 68.
  for (const auto& [length, last] : std::vector<std::pair<std::size_t, std::size_t>>{{56, 67}, {57, 68}, {79, 79}}) {
    ScreenModel after;
    VirtualPc pc;
    // The init capture gives the lambda a plain copy, as capturing a structured binding by
    // reference is not accepted everywhere.
    pc.Run([&, length = length](Console& console) {
      WriteCentred(console, 12, std::string(length, '*'));
      after = console.screen();
    });
    EXPECT_EQ(after.RowText(12).find_last_of('*') + 1, last) << length;
    // The cursor ends one column behind the text; with 79 characters that is column 80, still on
    // the row.
    EXPECT_EQ(after.cursor.column, last + 1) << length;
  }
}

// Keys as ReadKey gives them, one call after the other.
struct KeyCase {
  const char* name;
  std::vector<KeyPress> pressed;
  // One entry for each call of ReadKey, so a key without a character takes two: 0, then its held
  // code.
  std::vector<uint8_t> read;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ReadKeyCases : public testing::TestWithParam<KeyCase> {};

TEST_P(ReadKeyCases, CharacterHeldScanCodeAndCtrlBreak) {
  const KeyCase& c = GetParam();
  VirtualPc pc;
  for (const KeyPress& k : c.pressed) pc.Press(k);
  std::vector<uint8_t> read;
  pc.Run([&](Console& console) {
    // With break checking off, Ctrl-C and Ctrl-Break are expected to arrive as the character 3.
    console.SetBreakChecking(false);
    for (std::size_t i = 0; i < c.read.size(); ++i) read.push_back(console.ReadKey());
  });
  EXPECT_EQ(read, c.read);
  EXPECT_EQ(pc.keysLeft(), 0u);
}

// Held codes are written as characters where that helps: 80 is P, 81 is Q, 49 is 1. Such a code
// can pass for a typed answer at the next read, which the AskKey cases below build on.
INSTANTIATE_TEST_SUITE_P(
    Console, ReadKeyCases,
    testing::Values(KeyCase{"Digit", {keys::Digit(1)}, {'1'}}, KeyCase{"Letter", {keys::Char('q')}, {'q'}},
                    KeyCase{"Enter", {keys::Enter()}, {13}}, KeyCase{"Escape", {keys::Escape()}, {27}},
                    KeyCase{"CtrlC", {keys::CtrlC()}, {3}}, KeyCase{"CtrlBreak", {keys::CtrlBreak()}, {3}},
                    KeyCase{"CursorUp", {keys::CursorUp()}, {0, 72}},
                    KeyCase{"CursorDown", {keys::CursorDown()}, {0, 'P'}},
                    KeyCase{"PageDown", {keys::PageDown()}, {0, 'Q'}},
                    KeyCase{"AltN", {keys::Alt('n')}, {0, '1'}}, KeyCase{"F1", {keys::F(1)}, {0, 59}},
                    KeyCase{"F10", {keys::F(10)}, {0, 68}},
                    KeyCase{"HeldCodeComesBeforeTheNextKey", {keys::Home(), keys::Digit(7)}, {0, 71, '7'}},
                    KeyCase{"TwoKeysWithoutCharacters", {keys::Delete(), keys::Insert()}, {0, 83, 0, 82}}),
    ByName());

TEST(Console, AHeldCodeIsReturnedWithoutWaiting) {
  VirtualPc pc;
  pc.Press(keys::End());
  pc.Run([](Console& console) {
    console.ReadKey();
    console.ReadKey();
  });
  // One frame for two reads: the first waited for the key, the second took the held code and
  // recorded no frame.
  EXPECT_EQ(pc.frames().size(), 1u);
}

// AskKey: the keys in the order pressed, each at a virtual time or (-1) when
// the program waits for a key; the answers of one prompt after the other.
struct ScriptedKey {
  int64_t time;
  KeyPress key;
};

// The number of answers is also the number of prompts the test asks. waits is smaller where a held
// code answers a prompt without a wait.
struct AskCase {
  const char* name;
  std::vector<ScriptedKey> script;
  std::vector<uint8_t> answers;
  int waits;  // prompts that waited for a key
};
void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class AskKeyCases : public testing::TestWithParam<AskCase> {};

TEST_P(AskKeyCases, FlushesTypedAheadKeysButNotTheHeldCode) {
  const AskCase& c = GetParam();
  VirtualPc pc;
  for (const ScriptedKey& k : c.script) {
    // A negative time means the key comes when the program waits, so it is not flushed as typed
    // ahead.
    if (k.time < 0) {
      pc.Press(k.key);
    } else {
      pc.PressAt(static_cast<uint64_t>(k.time), k.key);
    }
  }
  std::vector<uint8_t> answers;
  pc.Run([&](Console& console) {
    console.SetBreakChecking(false);
    console.Delay(250);  // the pause before a question screen
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      answers.push_back(AskKey(console));
      console.Delay(250);
    }
  });
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(pc.keysLeft(), 0u);
  EXPECT_EQ(static_cast<int>(pc.KeyWaits().size()), c.waits);
}

// HeldCodeSurvivesTheFlush, step by step: Alt-N answers the first prompt with 0 and leaves 49
// held, the 9 typed at 300 falls into the pause up to 500 and is flushed, the held code answers
// the second prompt as 1 without a wait, and the third waits for the 2. That makes three answers
// and two waits.
INSTANTIATE_TEST_SUITE_P(
    ScreenServices, AskKeyCases,
    testing::Values(
        AskCase{"PlainAnswer", {{-1, keys::Digit(2)}}, {'2'}, 1},
        AskCase{"KeyTypedDuringThePauseIsDropped", {{100, keys::Digit(9)}, {-1, keys::Digit(1)}}, {'1'}, 1},
        AskCase{"KeysTypedBeforeTheStartAreDropped",
                {{0, keys::Digit(9)}, {0, keys::Enter()}, {-1, keys::Digit(3)}}, {'3'}, 1},
        AskCase{"CursorDownAnswersTheNextPromptWithP", {{-1, keys::CursorDown()}}, {0, 'P'}, 1},
        AskCase{"PageDownAnswersTheNextPromptWithQ", {{-1, keys::PageDown()}}, {0, 'Q'}, 1},
        AskCase{"HeldCodeSurvivesTheFlush", {{-1, keys::Alt('n')}, {300, keys::Digit(9)}, {-1, keys::Digit(2)}},
                {0, '1', '2'}, 2},
        AskCase{"CtrlCIsTheAnswer3", {{-1, keys::CtrlC()}}, {3}, 1},
        AskCase{"CtrlBreakIsTheAnswer3", {{-1, keys::CtrlBreak()}}, {3}, 1},
        AskCase{"KeyPressedAfterThePromptAppearedAnswers", {{5000, keys::Digit(4)}}, {'4'}, 1}),
    ByName());

TEST(ScreenServices, AskKeyWritesThePromptOnRow25) {
  VirtualPc pc;
  pc.Press(keys::Digit(1));
  pc.Run([](Console& console) {
    console.ClearScreen();
    // Leaves the cursor elsewhere, so the prompt must find row 25 by itself.
    console.GotoXY(30, 4);
    AskKey(console);
  });
  ASSERT_EQ(pc.frames().size(), 1u);
  const ScreenModel& shown = pc.frames().back().screen;
  EXPECT_EQ(shown.RowText(25), "Cmd> " + std::string(75, ' '));
  EXPECT_EQ(shown.cursor.column, 6);
  EXPECT_EQ(shown.cursor.row, 25);
  EXPECT_EQ(pc.screen().RowText(25), shown.RowText(25));  // the key is not echoed
}

TEST(ScreenServices, FlushKeyboardDropsWaitingKeysShowsNothingKeepsTheHeldCode) {
  VirtualPc pc;
  pc.Press(keys::CursorDown());
  // Both digits arrive at 10, inside the 20 ms delay below, and so are waiting when the flush
  // begins.
  pc.PressAt(10, keys::Digit(1));
  pc.PressAt(10, keys::Digit(2));
  uint8_t first = 0, second = 0;
  std::size_t framesBefore = 0;
  pc.Run([&](Console& console) {
    first = console.ReadKey();
    console.Delay(20);
    framesBefore = pc.frames().size();
    FlushKeyboard(console);
    FlushKeyboard(console);  // empty: returns at once
    // No new frame means that the flush neither waited nor paused.
    EXPECT_EQ(pc.frames().size(), framesBefore);
    second = console.ReadKey();
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 'P');
  EXPECT_EQ(pc.keysLeft(), 0u);
}

TEST(ScreenServices, VideoKindFromTheVideoMode) {
  // Only mode 7 of those tried counts as monochrome; 2 and 0 give C like the others.
  for (const auto& [mode, kind] : std::vector<std::pair<uint8_t, char>>{{7, 'M'}, {3, 'C'}, {2, 'C'}, {0, 'C'}, {1, 'C'}}) {
    VirtualPc pc;
    pc.bios().videoMode = mode;
    char seen = 0;
    pc.Run([&](Console& console) { seen = DetermineVideoKind(console); });
    EXPECT_EQ(seen, kind) << int{mode};
  }
}

TEST(ScreenServices, HideAndRestoreCursorShapes) {
  struct Step {
    char kind;  // 0: HideCursor
    uint8_t first, last;
    bool visible;
  };
  for (const Step& step : {Step{0, 0x20, 0x20, false}, Step{'M', 0x0C, 0x0D, true}, Step{'C', 0x06, 0x07, true}}) {
    VirtualPc pc;
    pc.Run([&](Console& console) {
      console.GotoXY(9, 9);
      if (step.kind == 0) {
        HideCursor(console);
      } else {
        HideCursor(console);
        RestoreCursor(console, step.kind);
      }
    });
    const CursorState& cursor = pc.screen().cursor;
    EXPECT_EQ(cursor.firstLine, step.first);
    EXPECT_EQ(cursor.lastLine, step.last);
    EXPECT_EQ(cursor.Visible(), step.visible);
    EXPECT_EQ(cursor.column, 9);
    EXPECT_EQ(cursor.row, 9);
  }
}

// DetectAdapter: the display codes of the adapter table, codes outside it,
// then the EGA and equipment steps.
TEST(ScreenServices, DetectAdapterNamesEveryDisplayCode) {
  struct Case {
    uint8_t code;
    std::string_view name;
  };
  const Case cases[] = {
      {0x00, "None"},       {0x01, "MDA"},        {0x02, "CGA"},       {0x04, "EGA-Color"},
      {0x05, "EGA-Mono"},   {0x07, "VGA-Mono"},   {0x08, "VGA-Color"}, {0x0A, "MCGA-Color"},
      {0x0C, "MCGA-Color"},
      // Outside the table: CGA.
      {0x03, "CGA"},        {0x06, "CGA"},        {0x09, "CGA"},       {0x0B, "CGA"},
      {0x0D, "CGA"},        {0x10, "CGA"},        {0x80, "CGA"},       {0xFF, "CGA"},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    // 1Ah says that the display query was answered, and the code under test follows. The last
    // value would read as VGA-Mono, so taking it by mistake shows up for the other codes.
    pc.bios().displayCombination = {0x1A, c.code, 0x07};
    pc.bios().egaInformation = 0x0100;     // would say EGA-Mono: never asked
    pc.bios().equipmentWord = 0x0030;      // would say MDA: never asked
    std::string name;
    pc.Run([&](Console& console) { name = std::string(DetectAdapter(console)); });
    EXPECT_EQ(name, c.name) << "code " << int{c.code};
  }
}

// What the BIOS answers when the display query does not return 1Ah in al, and the name that must
// follow.
struct FallbackCase {
  uint8_t al;
  uint16_t egaBx;
  uint16_t equipment;
  const char* name;
};
void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << "AL " << Hex(c.al, 2) << ", BX " << Hex(c.egaBx, 4) << ", equipment " << Hex(c.equipment, 4) << ": "
      << c.name;
}

class DetectAdapterFallbacks : public testing::TestWithParam<FallbackCase> {};

TEST_P(DetectAdapterFallbacks, EgaInformationThenEquipmentWord) {
  const FallbackCase& c = GetParam();
  VirtualPc pc;
  // 08h would name VGA-Color, so the result also shows that the code is ignored when AL is not
  // 1Ah.
  pc.bios().displayCombination = {c.al, 0x08, 0x00};
  pc.bios().egaInformation = c.egaBx;
  pc.bios().equipmentWord = c.equipment;
  // A cursor away from the corner makes a move by the detection show in the comparison of before
  // and after.
  pc.initialScreen().cursor = CursorState{12, 7, 6, 7};
  std::string name;
  ScreenModel before, after;
  pc.Run([&](Console& console) {
    before = console.screen();
    name = std::string(DetectAdapter(console));
    after = console.screen();
  });
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(after, before);
}

// BX 0010h leads on to the equipment word. The other values settle it by the high byte: 0003h has
// 0 and gives EGA-Color, FF10h has FFh and gives EGA-Mono although its low byte is 10h. In the
// equipment word bits 4 and 5 decide: 0030h has 3 and means MDA; FFCFh has them clear and means
// CGA.
INSTANTIATE_TEST_SUITE_P(
    ScreenServices, DetectAdapterFallbacks,
    testing::Values(FallbackCase{0x00, 0x0003, 0x0030, "EGA-Color"},  // BH 0
                    FallbackCase{0x12, 0x0000, 0x0030, "EGA-Color"},
                    FallbackCase{0x00, 0x0103, 0x0020, "EGA-Mono"},   // BH 1
                    FallbackCase{0x00, 0xFF10, 0x0020, "EGA-Mono"},   // BH other than 0
                    FallbackCase{0x00, 0x0010, 0x0030, "MDA"},        // bits 4-5 = 3
                    FallbackCase{0x00, 0x0010, 0xFFFF, "MDA"},
                    FallbackCase{0x00, 0x0010, 0x0020, "CGA"},        // 2
                    FallbackCase{0x00, 0x0010, 0x0010, "CGA"},        // 1
                    FallbackCase{0x00, 0x0010, 0x0000, "CGA"},        // 0
                    FallbackCase{0x00, 0x0010, 0xFFCF, "CGA"},
                    FallbackCase{0x1B, 0x0010, 0x0030, "MDA"}),       // AL not 1Ah
    ByPrintout());

}  // namespace
}  // namespace tovix
