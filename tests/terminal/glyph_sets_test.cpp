/*
 * Checks the bytes that each PC character is sent as in the various character sets, and then whole
 * frames built from them. The first tests read the glyph table directly. The parameterised ones
 * draw screens with the renderer, feed the bytes to a model terminal of the same set and compare
 * the cells. Renderer and terminal live through a whole test, so each later frame is a change over
 * what is already shown. The last tests look at the raw bytes for what the cells cannot tell:
 * shared shifts, the place of the designation and repaints.
 */
#include "console/terminal/glyph_sets.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <string_view>

#include "console/terminal/renderer.h"
#include "support/case_names.h"
#include "support/terminal_model.h"

namespace tovix::terminal {
namespace {

// The second member says whether line drawing may be used through the shifts.
constexpr TerminalCharacters kUtf8{CharacterSet::kUtf8, false};
constexpr TerminalCharacters kLatin1{CharacterSet::kLatin1, false};
constexpr TerminalCharacters kLatin1Lines{CharacterSet::kLatin1, true};
constexpr TerminalCharacters kAscii{CharacterSet::kAscii, false};
constexpr TerminalCharacters kAsciiLines{CharacterSet::kAscii, true};
constexpr TerminalCharacters kCp437{CharacterSet::kCp437, false};

std::string Bytes(TerminalCharacters characters, uint8_t code) {
  return std::string(GlyphsFor(characters)[code].View());
}

// What single glyphs go as, set by set.
TEST(GlyphSets, EachGlyphGoesAsItsSetHasIt) {
  // In the line-drawing columns a glyph is SO, a letter and SI. That set has single lines alone,
  // so ═ and ─ both go as q. Codes such as 0x01 and 0x1B are controls as bytes, so even the PC's
  // set sends a substitute. Literals such as "\x0e" "f" are split because the f would otherwise be
  // read as a digit of the escape.
  const struct {
    uint8_t code;
    std::string utf8, latin1, latin1Lines, ascii, asciiLines, cp437;
  } kCases[] = {
      {0xC9 /* ╔ */, "\xE2\x95\x94", "+", "\x0el\x0f", "+", "\x0el\x0f", "\xC9"},
      {0xCD /* ═ */, "\xE2\x95\x90", "=", "\x0eq\x0f", "=", "\x0eq\x0f", "\xCD"},
      {0xC4 /* ─ */, "\xE2\x94\x80", "-", "\x0eq\x0f", "-", "\x0eq\x0f", "\xC4"},
      {0xB3 /* │ */, "\xE2\x94\x82", "|", "\x0ex\x0f", "|", "\x0ex\x0f", "\xB3"},
      {0xBC /* ╝ */, "\xE2\x95\x9D", "+", "\x0ej\x0f", "+", "\x0ej\x0f", "\xBC"},
      {0xCE /* ╬ */, "\xE2\x95\xAC", "+", "\x0en\x0f", "+", "\x0en\x0f", "\xCE"},
      {0xC7 /* ╟ */, "\xE2\x95\x9F", "+", "\x0et\x0f", "+", "\x0et\x0f", "\xC7"},
      {0xD1 /* ╤ */, "\xE2\x95\xA4", "+", "\x0ew\x0f", "+", "\x0ew\x0f", "\xD1"},
      {0x82 /* é */, "\xC3\xA9", "\xE9", "\xE9", "e", "e", "\x82"},
      {0x9A /* Ü */, "\xC3\x9C", "\xDC", "\xDC", "U", "U", "\x9A"},
      {0xF8 /* ° */, "\xC2\xB0", "\xB0", "\xB0", "o", "\x0e" "f\x0f", "\xF8"},
      {0x9C /* £ */, "\xC2\xA3", "\xA3", "\xA3", "L", "\x0e}\x0f", "\x9C"},
      {0xE3 /* π */, "\xCF\x80", "n", "\x0e{\x0f", "n", "\x0e{\x0f", "\xE3"},
      {0xB1 /* ▒ */, "\xE2\x96\x92", "#", "\x0e" "a\x0f", "#", "\x0e" "a\x0f", "\xB1"},
      {0xDB /* █ */, "\xE2\x96\x88", "#", "#", "#", "#", "\xDB"},
      {0xFF /* no-break space */, "\xC2\xA0", "\xA0", "\xA0", " ", " ", "\xFF"},
      {0x00, " ", " ", " ", " ", " ", " "},
      {0x01 /* ☺ */, "\xE2\x98\xBA", "o", "o", "o", "o", "o"},
      {0x1B /* ← */, "\xE2\x86\x90", "<", "<", "<", "<", "<"},
      {0x7F /* ⌂ */, "\xE2\x8C\x82", "^", "^", "^", "^", "^"},
      {'A', "A", "A", "A", "A", "A", "A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing_support::Hex(c.code, 2));
    EXPECT_EQ(Bytes(kUtf8, c.code), c.utf8);
    EXPECT_EQ(Bytes({CharacterSet::kUtf8, true}, c.code), c.utf8);  // UTF-8 has every glyph
    EXPECT_EQ(Bytes(kLatin1, c.code), c.latin1);
    EXPECT_EQ(Bytes(kLatin1Lines, c.code), c.latin1Lines);
    EXPECT_EQ(Bytes(kAscii, c.code), c.ascii);
    EXPECT_EQ(Bytes(kAsciiLines, c.code), c.asciiLines);
    EXPECT_EQ(Bytes(kCp437, c.code), c.cp437);
    EXPECT_EQ(Bytes({CharacterSet::kCp437, true}, c.code), c.cp437);  // the PC's set has every box
  }
}

// No glyph goes as a control byte, whatever the set: a terminal would act
// on it. A 7-bit terminal gets nothing beyond ASCII, a Latin-1 one none of
// its C1 controls.
TEST(GlyphSets, NoGlyphGoesAsAControl) {
  // UTF-8 is left out: its glyphs may take several bytes, while the checks below look at a single
  // one.
  for (const TerminalCharacters characters : {kLatin1, kLatin1Lines, kAscii, kAsciiLines, kCp437}) {
    const GlyphTable glyphs = GlyphsFor(characters);
    for (int code = 0; code < 256; ++code) {
      SCOPED_TRACE(testing_support::Hex(static_cast<unsigned>(code), 2));
      const GlyphBytes& glyph = glyphs[static_cast<std::size_t>(code)];
      // Three bytes mean a shifted glyph; the byte to check is then the middle one, as the shifts
      // around it are controls on purpose.
      const bool lines = glyph.length == 3;
      ASSERT_TRUE(glyph.length == 1 || lines);
      const auto byte = static_cast<unsigned char>(glyph.bytes[lines ? 1 : 0]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F);
      if (characters.set == CharacterSet::kAscii) {
        EXPECT_LT(byte, 0x80);
      }
      if (characters.set == CharacterSet::kLatin1) {
        // From 0x80 to 0x9F lie the C1 controls, which the model terminal takes as a fault too.
        EXPECT_TRUE(byte < 0x80 || byte >= 0xA0);
      }
      if (lines) {
        EXPECT_EQ(std::string(glyph.View()), std::string{kShiftOut} + glyph.bytes[1] + kShiftIn);
      }
    }
  }
}

// ---- Whole screens on a terminal of each set.

struct SetCase {
  const char* name;
  TerminalCharacters characters;
  char32_t corner, rule, eAcute, degree;  // what the terminal shows for ╔ ═ é °
};

// A double corner comes out single with line drawing and as + without it. The degree sign is a
// real one in ASCII with line drawing, which has it as a letter, but an o in plain ASCII.
const SetCase kSets[] = {
    {"utf_8", kUtf8, U'╔', U'═', U'é', U'°'},
    {"latin1", kLatin1, U'+', U'=', U'é', U'°'},
    {"latin1_line_drawing", kLatin1Lines, U'┌', U'─', U'é', U'°'},
    {"ascii", kAscii, U'+', U'=', U'e', U'o'},
    {"ascii_line_drawing", kAsciiLines, U'┌', U'─', U'e', U'°'},
    {"cp437", kCp437, U'╔', U'═', U'é', U'°'},
};

class RendererInASet : public testing::TestWithParam<SetCase> {
 protected:
  // Both sides must be given the same set, or the terminal would read the renderer's bytes as
  // other characters.
  RendererInASet() : terminal_({.set = GetParam().characters.set}) { renderer_.SetCharacters(GetParam().characters); }

  // Draws one frame over those before it and checks the result. Its assertions leave just this
  // method, so the tests wrap each call in ASSERT_NO_FATAL_FAILURE to stop there too.
  void Show(const ScreenModel& screen, const std::string& when) {
    const std::string_view bytes = renderer_.Frame(screen);
    terminal_.Feed(bytes);
    ASSERT_TRUE(terminal_.faults().empty()) << when << ": " << terminal_.faults().front();
    // The expected glyphs are those the set can show, so a ╔ that appears as + in ASCII is no
    // difference.
    ASSERT_EQ(Differences(terminal_, screen, {.characters = GetParam().characters}), "") << when;
    ASSERT_TRUE(terminal_.inAscii()) << when << ": the terminal is left out of ASCII";
    // The model repeats the glyph as it was drawn and would show a repeated line correctly, so the
    // bytes themselves are searched. With line drawing on, a repeat of whatever glyph fails here.
    ASSERT_FALSE(std::regex_search(std::string(bytes), std::regex("\x1b\\[[0-9]*b")) &&
                 GetParam().characters.lineDrawing)
        << when << ": a line-drawing glyph repeated in ASCII";
  }

  Renderer renderer_;
  terminal_model::TerminalModel terminal_;
};

// Cells in attribute 0x07, the start attribute that ColourMode assumes, so they are expected in
// the terminal's default colours.
ScreenModel Blank() {
  ScreenModel s;
  s.cells.fill(Cell{' ', 0x07});
  return s;
}

void Put(ScreenModel& s, int column, int row, std::string_view codes, uint8_t attr = 0x07) {
  // Nothing clips at the right edge: the codes must fit in the row from `column` on.
  for (char c : codes) s.At(column++, row) = Cell{static_cast<uint8_t>(c), attr};
}

// A box with a title, accented words and symbols, as the programs' screens
// have them.
ScreenModel Boxed() {
  ScreenModel s = Blank();
  Put(s, 1, 1, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 0x1F);
  Put(s, 1, 2, "\xBA Caf\x82 \xBA", 0x1F);
  Put(s, 1, 3, "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB6", 0x1F);
  // The literal is split before the 5, which would otherwise count as a further digit of \x9C.
  Put(s, 1, 4, "\xBA 20\xF8 \x9C" "5\xBA", 0x1F);
  Put(s, 1, 5, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC", 0x1F);
  // Codes that are controls as bytes (0x01, 0x10), shades and a no-break space stand next to plain
  // text here.
  Put(s, 20, 2, "M\x81ller \x01 \x10 \xB0\xB1\xB2\xDB \xE3 \xF1 \xFF|");
  s.cursor.column = 3;
  s.cursor.row = 2;
  return s;
}

TEST_P(RendererInASet, DrawsBoxesLettersAndSymbolsAsItsTableSays) {
  const SetCase& set = GetParam();
  ScreenModel screen = Boxed();
  ASSERT_NO_FATAL_FAILURE(Show(screen, "first frame"));
  EXPECT_EQ(terminal_.At(1, 1).glyph, set.corner);
  EXPECT_EQ(terminal_.At(2, 1).glyph, set.rule);
  // The é is the sixth cell of row 2, after the border, a space and "Caf"; the degree sign is the
  // fifth of row 4.
  EXPECT_EQ(terminal_.At(6, 2).glyph, set.eAcute);
  EXPECT_EQ(terminal_.At(5, 4).glyph, set.degree);
  // Changes over what is shown: a box corner alone, a rule cut short, the
  // box moved down a row.
  screen.At(10, 1).ch = 0xCD;
  ASSERT_NO_FATAL_FAILURE(Show(screen, "corner changed"));
  Put(screen, 4, 3, "   ", 0x1F);
  ASSERT_NO_FATAL_FAILURE(Show(screen, "rule cut"));
  // Two of the three blanked cells are filled again, and with the double rule in a row of single
  // ones; column 6 stays blank.
  Put(screen, 4, 3, "\xCD\xCD", 0x1F);
  ASSERT_NO_FATAL_FAILURE(Show(screen, "rule mended"));
  ScreenModel moved = Blank();
  // Ends one row early because each row goes to the one below. Row 1 stays blank, and the last row
  // of the old screen is dropped.
  for (int row = 1; row < kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) moved.At(column, row + 1) = screen.At(column, row);
  }
  ASSERT_NO_FATAL_FAILURE(Show(moved, "moved down"));
}

TEST_P(RendererInASet, ShowsEveryCellOfManyScreens) {
  static const uint8_t kGlyphs[] = {'a', ' ', 0xC9, 0xCD, 0xBB, 0xB3, 0xC4, 0x82, 0xF8, 0x01, 0xFF, 0xB1, 0xDB, 0xE3};
  // The seed is fixed and the numbers are cut down with %, not with a standard distribution, whose
  // results may differ between libraries. A failing frame number thus comes up again on the next
  // run.
  std::mt19937 random(22);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ScreenModel screen = Blank();
  for (int frame = 0; frame < 300; ++frame) {
    // One to eight runs are written per frame over the screen as it stands, so most of it is
    // unchanged from the frame before.
    for (int n = pick(8); n >= 0; --n) {
      const int row = 1 + pick(kRows);
      // About a third of the runs get a random attribute. It stays below 128, which leaves the
      // blink bit clear.
      const auto attr = static_cast<uint8_t>(pick(3) == 0 ? pick(128) : 0x07);
      const uint8_t glyph = kGlyphs[pick(sizeof kGlyphs)];
      // A run has up to 20 cells and is cut at the right edge. About one cell in four draws its
      // glyph anew, so that equal stretches get broken up.
      for (int column = 1 + pick(kColumns), length = 1 + pick(20); length > 0 && column <= kColumns; --length) {
        screen.At(column++, row) = Cell{pick(4) == 0 ? kGlyphs[pick(sizeof kGlyphs)] : glyph, attr};
      }
    }
    screen.cursor.column = static_cast<uint8_t>(1 + pick(kColumns));
    screen.cursor.row = static_cast<uint8_t>(1 + pick(kRows));
    ASSERT_NO_FATAL_FAILURE(Show(screen, "frame " + std::to_string(frame)));
  }
}

// The terminal repeats (as the user may have said of one that reads line
// drawing): a repeat is never sent after a line-drawing glyph.
TEST_P(RendererInASet, RepeatsNoLineDrawingGlyph) {
  renderer_.SetRepeat(true);
  // The terminal has to know REP as well, or a repeat that is allowed in the sets without line
  // drawing would be a fault.
  terminal_ = terminal_model::TerminalModel({.repeat = true, .set = GetParam().characters.set});
  ScreenModel screen = Blank();
  // Long rows of one glyph are where a repeat would pay: one row of a line-drawing glyph, one of
  // an accented letter.
  Put(screen, 1, 10, std::string(60, '\xCD'));
  Put(screen, 1, 11, std::string(60, '\x82'));
  ASSERT_NO_FATAL_FAILURE(Show(screen, "rules"));
}

// GoogleTest takes letters, digits and underscores in these names, so the cases are named
// accordingly.
INSTANTIATE_TEST_SUITE_P(Sets, RendererInASet, testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// Line-drawing glyphs side by side share one shift out and in; the sets
// are designated before the first glyph, and again after the terminal was
// given back.
TEST(RendererLineDrawing, RunsShareTheirShiftsAndTheSetsComeFirst) {
  Renderer renderer;
  renderer.SetCharacters(kAsciiLines);
  ScreenModel s = Blank();
  Put(s, 1, 1, "\xC9\xCD\xCD\xBB ok \xC8\xBC");
  s.cursor.column = 1;
  s.cursor.row = 2;
  const std::string first(renderer.Frame(s));
  EXPECT_EQ(first.substr(0, kDesignateLineDrawing.size()), kDesignateLineDrawing);
  // ╔══╗ becomes lqqk between a single SO and SI. The plain text has to stand after the SI, or its
  // letters would be drawn as lines.
  EXPECT_NE(first.find("\x0elqqk\x0f ok \x0emj\x0f"), std::string::npos) << testing::PrintToString(first);
  renderer.Invalidate();
  // The screen is the same as before, so it is Invalidate that makes the renderer send the
  // designation anew.
  EXPECT_EQ(std::string(renderer.Frame(s)).substr(0, kDesignateLineDrawing.size()), kDesignateLineDrawing);
}

TEST(RendererLineDrawing, ChangingTheCharactersRepaints) {
  Renderer renderer;
  ScreenModel s = Blank();
  Put(s, 1, 1, "\xC9\xCD\xBB");
  s.cursor.column = 1;
  s.cursor.row = 2;
  renderer.Frame(s);
  // An unchanged screen gives an empty frame, so the bytes that follow further down come from the
  // change of set alone.
  EXPECT_EQ(renderer.Frame(s), "");
  renderer.SetCharacters(kLatin1);
  // The glyphs follow the clearing directly, which shows a full repaint from the top left corner
  // and not an update of single cells.
  EXPECT_NE(std::string(renderer.Frame(s)).find("\x1b[2J+=+"), std::string::npos);
  renderer.SetCharacters(kLatin1);  // the same: nothing to repaint
  EXPECT_EQ(renderer.Frame(s), "");
  renderer.SetCharacters(kUtf8);
  EXPECT_NE(std::string(renderer.Frame(s)).find("\x1b[2J\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"), std::string::npos);
}

}  // namespace
}  // namespace tovix::terminal
