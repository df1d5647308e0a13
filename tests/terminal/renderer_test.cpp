#include "console/terminal/renderer.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "console/virtual/virtual_pc.h"
#include "settings/file_system.h"
#include "support/presented_frames.h"
#include "support/terminal_model.h"
#include "viewer/viewer.h"

namespace tovix::terminal {
namespace {

constexpr uint8_t kHidden = 0x20;
constexpr const char* kClear = "\x1b[m\x1b[?7l\x1b[r\x1b[H\x1b[2J";

ScreenModel Blank(uint8_t attr = 0x07) {
  ScreenModel s;
  s.cells.fill(Cell{' ', attr});
  return s;
}

void Put(ScreenModel& s, int column, int row, std::string_view text, uint8_t attr = 0x07) {
  for (char c : text) s.At(column++, row) = Cell{static_cast<uint8_t>(c), attr};
}

ScreenModel WithHiddenCursor(ScreenModel s, int column, int row) {
  s.cursor = CursorState{static_cast<uint8_t>(column), static_cast<uint8_t>(row), kHidden, kHidden};
  return s;
}

TEST(Renderer, FirstFrameClearsThenDrawsWhatIsNotBlank) {
  Renderer r;
  ScreenModel s = Blank();
  Put(s, 1, 1, "Hi");
  s.cursor.column = 3;
  EXPECT_EQ(r.Frame(s), std::string(kClear) + "Hi\x1b[?25h");
  EXPECT_EQ(r.Frame(s), "");
}

TEST(Renderer, OneDigitEchoAtThePromptIsOneByte) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 6, 25);
  Put(s, 1, 25, "Cmd> ");
  r.Frame(s);
  Put(s, 6, 25, "1");
  s.cursor.column = 7;
  EXPECT_EQ(r.Frame(s), "1");
}

TEST(Renderer, TakesTheShortestWayToAChangedCell) {
  const struct {
    int column, row;
    const char* bytes;
  } cases[] = {
      {10, 1, "\x1b[9CX\r"},            // forward beats rewriting nine blanks
      {3, 1, "  X\r"},                  // two blanks are shorter than a move
      {1, 2, "\nX\x1b[H"},              // straight down
      {1, 9, "\x1b[9HX\x1b[H"},         // to column 1 of a row
      {80, 25, "\x1b[25;80HX\x1b[H"},   // the last cell: autowrap is off
      {40, 12, "\x1b[12;40HX\x1b[H"},
  };
  for (const auto& c : cases) {
    Renderer r;
    ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
    r.Frame(s);
    Put(s, c.column, c.row, "X");
    EXPECT_EQ(r.Frame(s), c.bytes) << c.column << "," << c.row;
  }
}

TEST(Renderer, ColoursChangeOnlyWhatDiffers) {
  const struct {
    uint8_t start, attr;
    const char* sgr;
  } cases[] = {
      {0x07, 0x07, ""},           // the start colour is the terminal's own
      {0x07, 0x01, "\x1b[34m"},   // blue
      {0x07, 0x03, "\x1b[36m"},   // cyan
      {0x07, 0x04, "\x1b[31m"},   // red
      {0x07, 0x0F, "\x1b[97m"},   // white
      {0x07, 0x08, "\x1b[90m"},   // dark grey
      {0x07, 0x00, "\x1b[30m"},   // black on the terminal's background
      {0x07, 0x17, "\x1b[44m"},   // light grey on blue
      {0x07, 0x1F, "\x1b[97;44m"},
      {0x07, 0x87, "\x1b[5m"},    // blinking
      {0x17, 0x14, "\x1b[31m"},   // red on the start background
      {0x17, 0x07, "\x1b[40m"},   // the start foreground on black
  };
  for (const auto& c : cases) {
    Renderer r(c.start);
    ScreenModel s = WithHiddenCursor(Blank(c.start), 2, 1);
    r.Frame(s);
    Put(s, 1, 1, "X", c.attr);
    EXPECT_EQ(r.Frame(s), std::string("\r") + c.sgr + "X") << int(c.start) << " " << int(c.attr);
  }
}

TEST(Renderer, BackToTheStartColourByReset) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 3, 1);
  r.Frame(s);
  Put(s, 1, 1, "A", 0x03);
  Put(s, 2, 1, "B", 0x07);
  EXPECT_EQ(r.Frame(s), "\r\x1b[36mA\x1b[mB");
}

TEST(Renderer, ControlCodesShowAsGlyphs) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 8, 1);
  r.Frame(s);
  const uint8_t codes[] = {0x1B, 0x07, 0x0A, 0x0D, 0x08, 0x00, 0x9B};
  for (int i = 0; i < 7; ++i) s.At(i + 1, 1).ch = codes[i];
  EXPECT_EQ(r.Frame(s), "\r←•◙♪◘ ¢");
}

TEST(Renderer, CursorVisibilityAndShape) {
  Renderer r;
  ScreenModel s = Blank();
  EXPECT_EQ(r.Frame(s), std::string(kClear) + "\x1b[?25h");
  s.cursor.firstLine = s.cursor.lastLine = kHidden;
  EXPECT_EQ(r.Frame(s), "\x1b[?25l");
  s.cursor.firstLine = 0;
  s.cursor.lastLine = 7;
  EXPECT_FALSE(r.ShapeSent());
  EXPECT_EQ(r.Frame(s), "\x1b[1 q\x1b[?25h");  // a block
  EXPECT_TRUE(r.ShapeSent());
  s.cursor.firstLine = 6;  // the standard shape is the terminal's default
  EXPECT_EQ(r.Frame(s), "\x1b[0 q");
  s.cursor.firstLine = 12;
  s.cursor.lastLine = 13;
  EXPECT_EQ(r.Frame(s), "\x1b[3 q");  // the monochrome underline
}

TEST(Renderer, HidesAVisibleCursorWhileDrawingMuch) {
  Renderer r;
  ScreenModel s = Blank();
  r.Frame(s);
  Put(s, 1, 3, std::string(70, '#'));
  const std::string bytes(r.Frame(s));
  EXPECT_EQ(bytes.substr(0, 6), "\x1b[?25l");
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1b[?25h");
}

TEST(Renderer, AfterInvalidateRepaintsEverything) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
  Put(s, 1, 2, "Q", 0x01);
  r.Frame(s);
  r.Invalidate();
  EXPECT_EQ(r.Frame(s), std::string("\x1b[?25l") + kClear + "\n\x1b[34mQ\x1b[H");
}

TEST(Renderer, FullScreenNeverReliesOnWrapping) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
  r.Frame(s);
  for (int row = 1; row <= kRows; ++row) Put(s, 1, row, std::string(kColumns, 'x'));
  const std::string bytes(r.Frame(s));
  std::string expected;
  for (int row = 1; row <= kRows; ++row) expected += (row > 1 ? "\r\n" : "") + std::string(kColumns, 'x');
  expected += "\x1b[H";
  EXPECT_EQ(bytes, expected);
}


// ---- What the terminal shows, cell by cell, after every frame.

namespace model = terminal_model;

struct Setting {
  const char* name;
  bool pcColours;
  bool backColourErase;  // the renderer is told so, and the terminal does it
  int columns, rows;     // the terminal's size
  uint8_t start;
  bool repeat = false;   // the terminal repeats a glyph (REP), and the renderer is told so
};

const Setting kSettings[] = {
    {"TerminalColours", false, false, 80, 25, 0x07},
    {"TerminalColoursWithBce", false, true, 80, 25, 0x07},
    {"TerminalColoursOnAWiderTallerTerminal", false, true, 100, 30, 0x07},
    {"TerminalColoursOnABlueStart", false, false, 80, 25, 0x1E},
    {"PcColours", true, false, 80, 25, 0x07},
    {"PcColoursWithBce", true, true, 80, 25, 0x07},
    {"PcColoursWithBceOnAWiderTallerTerminal", true, true, 100, 30, 0x07},
    {"TerminalColoursWithRepeat", false, false, 80, 25, 0x07, true},
    {"PcColoursWithRepeat", true, false, 80, 25, 0x07, true},
    {"PcColoursWithBceAndRepeatOnAWiderTallerTerminal", true, true, 100, 30, 0x07, true},
};

void PrintTo(const Setting& setting, std::ostream* os) { *os << setting.name; }

class RendererOnATerminal : public ::testing::TestWithParam<Setting> {
 protected:
  RendererOnATerminal()
      : renderer_(GetParam().start),
        terminal_(model::TerminalModel::Options{GetParam().columns, GetParam().rows, GetParam().backColourErase,
                                                GetParam().repeat}) {
    renderer_.DrawPcColours(GetParam().pcColours);
    renderer_.SetBackColourErase(GetParam().backColourErase);
    renderer_.SetRepeat(GetParam().repeat);
  }

  // Sends the frame and checks every cell and the cursor.
  void Show(const ScreenModel& screen, const std::string& what) {
    terminal_.Feed(renderer_.Frame(screen));
    const model::ColourMode mode{GetParam().start, GetParam().pcColours};
    ASSERT_EQ(model::Differences(terminal_, screen, mode), "") << what;
    ASSERT_TRUE(terminal_.faults().empty()) << what << ": " << terminal_.faults().front();
    ASSERT_FALSE(terminal_.autowrap()) << what;
    ExpectOutsideUntouched(what);
  }

  // Beyond the 80 x 25 screen the terminal keeps what the first clear left.
  void ExpectOutsideUntouched(const std::string& what) {
    const model::TermCell outside = terminal_.At(terminal_.columns(), terminal_.rows());
    for (int row = 1; row <= terminal_.rows(); ++row) {
      for (int column = row > kRows ? 1 : kColumns + 1; column <= terminal_.columns(); ++column) {
        ASSERT_TRUE(model::LooksSame(terminal_.At(column, row), outside))
            << what << ": outside the screen at " << column << "," << row;
      }
    }
  }

  Renderer renderer_;
  model::TerminalModel terminal_;
};

// Screens of words, blank stretches and colours, each drawn from the one
// before: rows changed, rows moved, rows blanked, backgrounds changed.
class ScreenMaker {
 public:
  explicit ScreenMaker(uint8_t start) : start_(start), random_(12345) {}

  ScreenModel First() {
    ScreenModel s = Blank(start_);
    for (int row = 1; row <= kRows; ++row) Scribble(s, row);
    return s;
  }

  ScreenModel Next(ScreenModel s) {
    switch (Pick(6)) {
      case 0:  // a new screen
        s = Blank(Pick(3) == 0 ? Attribute() : start_);
        for (int n = Pick(12); n > 0; --n) Scribble(s, 1 + Pick(kRows));
        break;
      case 1: {  // a block of rows moved up or down
        const int from = 1 + Pick(kRows), to = 1 + Pick(kRows), count = 1 + Pick(6);
        ScreenModel moved = s;
        for (int i = 0; i < count && from + i <= kRows && to + i <= kRows; ++i) {
          for (int c = 1; c <= kColumns; ++c) moved.At(c, to + i) = s.At(c, from + i);
        }
        s = moved;
        break;
      }
      case 2:  // rows blanked
        for (int row = 1 + Pick(kRows), n = 1 + Pick(8); n > 0 && row <= kRows; --n, ++row) {
          for (int c = 1; c <= kColumns; ++c) s.At(c, row) = Cell{' ', start_};
        }
        break;
      case 3:  // only backgrounds of blanks change
        for (auto& cell : s.cells) {
          if (cell.ch == ' ' && Pick(4) == 0) cell.attr = static_cast<uint8_t>((cell.attr & 0x8F) | (Pick(8) << 4));
        }
        break;
      default:  // a few rows changed
        for (int n = 1 + Pick(5); n > 0; --n) Scribble(s, 1 + Pick(kRows));
        break;
    }
    s.cursor.column = static_cast<uint8_t>(1 + Pick(kColumns));
    s.cursor.row = static_cast<uint8_t>(1 + Pick(kRows));
    s.cursor.firstLine = Pick(3) == 0 ? kHidden : 6;
    return s;
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  uint8_t Attribute() {
    const int roll = Pick(4);
    if (roll == 0) return start_;
    if (roll == 1) return static_cast<uint8_t>((start_ & 0x70) | Pick(16));  // a colour on the start background
    return static_cast<uint8_t>(Pick(256));
  }
  // Words, blank stretches and the odd glyph across part of a row.
  void Scribble(ScreenModel& s, int row) {
    static const uint8_t kGlyphs[] = {'a', 'Z', '7', ' ', 0xCD, 0xB3, 0x01, 0x00, 0xFF, 0xDB, '#'};
    int column = 1 + Pick(kColumns);
    for (int n = Pick(6); n >= 0 && column <= kColumns; --n) {
      const uint8_t attr = Attribute();
      const uint8_t glyph = kGlyphs[Pick(sizeof kGlyphs)];
      for (int length = 1 + Pick(20); length > 0 && column <= kColumns; --length) {
        s.At(column++, row) = Cell{Pick(3) == 0 ? kGlyphs[Pick(sizeof kGlyphs)] : glyph, attr};
      }
    }
  }

  uint8_t start_;
  std::mt19937 random_;
};

TEST_P(RendererOnATerminal, ShowsEveryCellOfManyScreens) {
  ScreenMaker maker(GetParam().start);
  ScreenModel screen = maker.First();
  ASSERT_NO_FATAL_FAILURE(Show(screen, "first frame"));
  for (int frame = 1; frame <= 400; ++frame) {
    screen = maker.Next(screen);
    ASSERT_NO_FATAL_FAILURE(Show(screen, "frame " + std::to_string(frame)));
    if (frame % 97 == 0) {
      renderer_.Invalidate();  // as after a stop: the terminal may show anything
      terminal_.Feed("\x1b[44m\x1b[?7h\x1b[3;3Hgarbage\x1b[5;5Hmore");
    }
  }
}

TEST_P(RendererOnATerminal, RedrawsABlankWhoseBackgroundAloneChanges) {
  const uint8_t start = GetParam().start;
  ScreenModel s = Blank(start);
  Put(s, 1, 1, "Menu", start);
  ASSERT_NO_FATAL_FAILURE(Show(s, "before"));
  const struct {
    int column, row, count;
    uint8_t background;
  } cases[] = {
      {1, 5, 1, 0x10},   // one blank
      {10, 5, 30, 0x40},  // a stretch in the middle of a row
      {1, 6, 80, 0x20},  // a whole row
      {50, 7, 31, 0x70},  // to the end of the row
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.count; ++i) s.At(c.column + i, c.row).attr = static_cast<uint8_t>((start & 0x0F) | c.background);
    ASSERT_NO_FATAL_FAILURE(Show(s, "blanks at " + std::to_string(c.column) + "," + std::to_string(c.row)));
    for (int i = 0; i < c.count; ++i) s.At(c.column + i, c.row).attr = start;
    ASSERT_NO_FATAL_FAILURE(Show(s, "and back"));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, RendererOnATerminal, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// The programs' own screens, frame by frame, as the virtual PC presents them.
TEST_P(RendererOnATerminal, ShowsEveryScreenOfTheProgramsRoads) {
  char pattern[] = "/tmp/tovix-renderer-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  const auto fs = MakeHostFileSystem(directory);
  model::PresentedFrames pc;
  const KeyPress e = keys::Enter();
  pc.Press({keys::Digit(1), e, e, e, e, e, keys::Digit(1), e, e, e, e, keys::Digit(4), e, e});
  pc.Run([&](Console& console) { RunConfigurator(console, *fs); });
  pc.Press(e);
  pc.Run([&](Console& console) { RunViewer(console, *fs); });
  std::filesystem::remove_all(directory);
  ASSERT_GT(pc.presented.size(), 30u);
  for (std::size_t i = 0; i < pc.presented.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(Show(pc.presented[i], "presented frame " + std::to_string(i)));
  }
}

// Erasing with a background other than the terminal's own needs back-colour
// erase; without it blanks on such a background are written.
TEST(Renderer, ErasesAColouredStretchOnlyWithBackColourErase) {
  for (const bool bce : {false, true}) {
    Renderer r;
    r.SetBackColourErase(bce);
    ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
    Put(s, 1, 1, std::string(30, 'x'));
    r.Frame(s);
    for (int c = 1; c <= 30; ++c) s.At(c, 1) = Cell{' ', 0x10};
    const std::string bytes(r.Frame(s));
    EXPECT_EQ(bytes.find("\x1b[30X") != std::string::npos, bce) << bytes;
    EXPECT_EQ(bytes.find(std::string(30, ' ')) != std::string::npos, !bce) << bytes;
  }
}

// The console says which rows it wrote since the frame before; only those
// are compared with what the terminal shows. A frame that does not follow
// the one made last (the terminal did not get one in between), or one not
// counted, is compared whole.
TEST(Renderer, ComparesTheRowsWrittenSinceTheFrameMadeLast) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
  s.frame = 1;
  r.Frame(s);
  const auto next = [&s](uint32_t frame, uint32_t rowsWritten) {
    s.frame = frame;
    s.rowsWritten = rowsWritten;
  };
  Put(s, 1, 3, "three");
  next(2, 1u << 2);
  EXPECT_NE(std::string(r.Frame(s)).find("three"), std::string::npos);
  Put(s, 1, 4, "four");
  next(3, 0);
  EXPECT_EQ(r.Frame(s), "") << "a row not written is taken as shown";
  next(5, 0);
  EXPECT_NE(std::string(r.Frame(s)).find("four"), std::string::npos) << "frame 4 was not made";
  Put(s, 1, 5, "five");
  next(0, 0);
  EXPECT_NE(std::string(r.Frame(s)).find("five"), std::string::npos) << "a frame not counted";
}

TEST(Renderer, ErasesTheRestOfARowInTheTerminalsOwnColour) {
  Renderer r;
  ScreenModel s = WithHiddenCursor(Blank(), 1, 1);
  Put(s, 1, 1, "Do you require Numeric Codes instead of Words:");
  r.Frame(s);
  Put(s, 1, 1, "Do you want Local Echo:" + std::string(23, ' '));
  EXPECT_EQ(r.Frame(s), "\x1b[8Gwant Local Echo:\x1b[K\r");
}

}  // namespace
}  // namespace tovix::terminal
