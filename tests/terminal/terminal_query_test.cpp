#include "console/terminal/terminal_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"

namespace tovix::terminal {
namespace {

// Whole replies, as the key decoder keeps them, and what they answer.
struct RepliesCase {
  const char* name;
  std::vector<std::string> replies;
  bool attributes;
  std::optional<unsigned> flags;
  bool background;
};

void PrintTo(const RepliesCase& c, std::ostream* os) { *os << c.name; }

class TakesReplies : public testing::TestWithParam<RepliesCase> {};

TEST_P(TakesReplies, AsTheAnswersTheyAre) {
  const RepliesCase& c = GetParam();
  TerminalAnswers answers;
  for (const std::string& reply : c.replies) answers.Take(reply);
  EXPECT_EQ(answers.attributes, c.attributes);
  EXPECT_EQ(answers.keyboardFlags, c.flags);
  EXPECT_EQ(answers.background.has_value(), c.background);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TakesReplies,
    testing::Values(
        RepliesCase{"NothingAnswered", {}, false, std::nullopt, false},
        RepliesCase{"AttributesOnly", {"\x1b[?62;22c"}, true, std::nullopt, false},
        // kitty: flags, background, attributes.
        RepliesCase{"AllThree", {"\x1b[?0u", "\x1b]11;rgb:ffff/ffff/ffff", "\x1b[?62;c"}, true, 0u, true},
        RepliesCase{"ShortColourParts", {"\x1b[?1u", "\x1b]11;rgb:00/00/00", "\x1b[?64;1c"}, true, 1u, true},
        RepliesCase{"AttributesWithoutParameters", {"\x1b[?c"}, true, std::nullopt, false},
        RepliesCase{"OtherAnswersAreDropped",
                    {"\x1b[?1;2$y", "\x1b]10;rgb:0/0/0", "\x1b[>41;390;0c", "\x1bP>|xterm(390)", "\x1b_Gi=1;OK",
                     "\x1b[?", "\x1b]11;"},
                    false, std::nullopt, false},
        RepliesCase{"AnUnreadableColourIsNoBackground", {"\x1b]11;blue"}, false, std::nullopt, false},
        RepliesCase{"FlagsAreDigits", {"\x1b[?u", "\x1b[?1;2u", "\x1b[?-1u"}, false, std::nullopt, false},
        RepliesCase{"HugeFlagsAreNoFlags", {"\x1b[?99999999999u"}, false, std::nullopt, false}),
    testing_support::ByName());

struct ColourCase {
  const char* name;
  const char* text;
  std::optional<ReportedColour> colour;
};

class ReportedColourCase : public testing::TestWithParam<ColourCase> {};

TEST_P(ReportedColourCase, Parses) {
  const ColourCase& c = GetParam();
  const auto colour = ParseReportedColour(c.text);
  ASSERT_EQ(colour.has_value(), c.colour.has_value());
  if (!colour) return;
  EXPECT_DOUBLE_EQ(colour->red, c.colour->red);
  EXPECT_DOUBLE_EQ(colour->green, c.colour->green);
  EXPECT_DOUBLE_EQ(colour->blue, c.colour->blue);
}

INSTANTIATE_TEST_SUITE_P(Colours, ReportedColourCase,
                         testing::Values(ColourCase{"FourDigits", "rgb:ffff/0000/8080",
                                                    ReportedColour{1, 0, 0x8080 / 65535.0}},
                                         ColourCase{"TwoDigits", "rgb:ff/00/80", ReportedColour{1, 0, 0x80 / 255.0}},
                                         ColourCase{"OneDigit", "rgb:f/0/8", ReportedColour{1, 0, 8 / 15.0}},
                                         ColourCase{"UpperCase", "rgb:FFFF/FFFF/FFFF", ReportedColour{1, 1, 1}},
                                         ColourCase{"FiveDigits", "rgb:fffff/0/0", std::nullopt},
                                         ColourCase{"TwoParts", "rgb:ff/ff", std::nullopt},
                                         ColourCase{"FourParts", "rgb:ff/ff/ff/ff", std::nullopt},
                                         ColourCase{"EmptyPart", "rgb:ff//ff", std::nullopt},
                                         ColourCase{"NotHex", "rgb:gg/00/00", std::nullopt},
                                         ColourCase{"OtherSpace", "cmy:0/0/0", std::nullopt}),
                         testing_support::ByName());

TEST(TerminalAnswers, ReadsTheStatesOfModes) {
  TerminalAnswers a;
  for (const char* reply : {"\x1b[?1;1$y", "\x1b[?66;2$y", "\x1b[?1036;4$y", "\x1b[?7;9$y", "\x1b[?;1$y",
                            "\x1b[?12;1y", "\x1b[?2004;0$y", "\x1b[?25;1;$y", "\x1b[?1234567890;1$y"}) {
    a.Take(reply);
  }
  EXPECT_EQ(a.ModeState(1), 1u);
  EXPECT_EQ(a.ModeState(66), 2u);
  EXPECT_EQ(a.ModeState(1036), 4u);
  EXPECT_EQ(a.ModeState(7), 0u);  // no such state
  EXPECT_EQ(a.ModeState(12), 0u);  // not a mode report
  EXPECT_EQ(a.ModeState(2004), 0u);
  EXPECT_EQ(a.ModeState(25), 0u);  // no report of this form
  EXPECT_EQ(a.ModeState(1234567890), 0u);
  EXPECT_EQ(AskMode(1036), "\x1b[?1036$p");
}

// The probe's two position reports, in the order they come: the column
// after the glyph and its repeat, then after one more glyph (one column on
// where the terminal reads UTF-8, two where it shows the two bytes, none
// where it drops them). Reports of another row, or that are none, change
// nothing.
TEST(TerminalAnswers, ReadTheProbesPositionReports) {
  const struct {
    const char* name;
    std::vector<std::string> replies;
    std::optional<bool> utf8;
    bool repeats;
  } cases[] = {
      {"Utf8Repeats", {"\x1b[2;3R", "\x1b[2;4R"}, true, true},
      {"Utf8Only", {"\x1b[2;2R", "\x1b[2;3R"}, true, false},
      // rxvt-unicode under LANG=C: two characters, no repeat; it was once
      // taken for a terminal that repeats.
      {"BytesNoRepeat", {"\x1b[2;3R", "\x1b[2;5R"}, false, false},
      // xterm under LANG=C.
      {"BytesRepeat", {"\x1b[2;4R", "\x1b[2;6R"}, false, true},
      {"BytesDropped", {"\x1b[2;1R", "\x1b[2;1R"}, false, false},
      // The Linux console is asked first at the row's start.
      {"NoRepeatAsked", {"\x1b[2;1R", "\x1b[2;2R"}, true, false},
      {"OneReportOnly", {"\x1b[2;3R"}, std::nullopt, false},
      {"NothingReported", {}, std::nullopt, false},
      // Alt-F3 is no report; nor are reports of other rows or broken ones.
      {"OtherRowsAreNoProbe", {"\x1b[1;3R", "\x1b[12;2R", "\x1b[2;4R", "\x1b[2;6R"}, false, true},
      {"BrokenReports",
       {"\x1b[3R", "\x1b[2;R", "\x1b[2;1234R", "\x1b[2;3xR", "\x1b[;2R", "\x1b[2222;2R"},
       std::nullopt,
       false},
      {"ThirdReportChangesNothing", {"\x1b[2;3R", "\x1b[2;4R", "\x1b[2;9R"}, true, true},
  };
  for (const auto& c : cases) {
    TerminalAnswers a;
    for (const std::string& reply : c.replies) a.Take(reply);
    EXPECT_EQ(a.Utf8(), c.utf8) << c.name;
    EXPECT_EQ(a.Repeats(), c.repeats) << c.name;
  }
}

TEST(TerminalCharacters, TheLocaleNamesItsCodeset) {
  const struct {
    const char *lcAll, *lcCtype, *lang;
    LocaleCharacters characters;
  } cases[] = {
      {nullptr, nullptr, nullptr, LocaleCharacters::kUnnamed},
      {nullptr, nullptr, "C", LocaleCharacters::kUnnamed},
      {nullptr, nullptr, "POSIX", LocaleCharacters::kUnnamed},
      {nullptr, nullptr, "en_US", LocaleCharacters::kUnnamed},
      {nullptr, nullptr, "en_US.UTF-8", LocaleCharacters::kUtf8},
      {nullptr, nullptr, "C.utf8", LocaleCharacters::kUtf8},
      {nullptr, nullptr, "de_DE.ISO-8859-1", LocaleCharacters::kLatin1},
      {nullptr, nullptr, "de_DE.iso88591@euro", LocaleCharacters::kLatin1},
      {nullptr, nullptr, "fr_FR.ISO8859-1", LocaleCharacters::kLatin1},
      // Latin-9 has other glyphs where Latin-1 has the PC's fractions.
      {nullptr, nullptr, "de_DE.ISO-8859-15", LocaleCharacters::kOther},
      {nullptr, nullptr, "ru_RU.KOI8-R", LocaleCharacters::kOther},
      {nullptr, nullptr, "en_US.", LocaleCharacters::kUnnamed},
      // LC_ALL outweighs LC_CTYPE, which outweighs LANG; empty is unset.
      {"C", "en_US.UTF-8", "de_DE.ISO-8859-1", LocaleCharacters::kUnnamed},
      {"", "en_US.UTF-8", "de_DE.ISO-8859-1", LocaleCharacters::kUtf8},
      {nullptr, "", "de_DE.ISO-8859-1", LocaleCharacters::kLatin1},
      {nullptr, "de_DE.ISO-8859-1", "en_US.UTF-8", LocaleCharacters::kLatin1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharactersOfLocale(c.lcAll, c.lcCtype, c.lang), c.characters)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// The terminal's answers decide; the locale says where they do not.
TEST(TerminalCharacters, ChosenFromTheAnswersAndTheLocale) {
  using enum CharacterSet;
  const std::vector<std::string> utf8 = {"\x1b[2;3R", "\x1b[2;4R", "\x1b[?64;1;2c"},
                                  bytes = {"\x1b[2;3R", "\x1b[2;5R", "\x1b[?62c"},
                                  bytesNoAttributes = {"\x1b[2;3R", "\x1b[2;5R"}, none = {};
  const struct {
    const char* name;
    std::vector<std::string> replies;
    LocaleCharacters locale;
    bool linuxConsole;
    TerminalCharacters characters;
  } cases[] = {
      {"Utf8", utf8, LocaleCharacters::kUnnamed, false, {kUtf8, true}},
      {"Utf8WhateverTheLocaleSays", utf8, LocaleCharacters::kLatin1, false, {kUtf8, true}},
      {"BytesInALatin1Locale", bytes, LocaleCharacters::kLatin1, false, {kLatin1, true}},
      {"BytesInTheCLocale", bytes, LocaleCharacters::kUnnamed, false, {kAscii, true}},
      {"BytesInAUtf8Locale", bytes, LocaleCharacters::kUtf8, false, {kAscii, true}},
      {"BytesInAnotherCodeset", bytes, LocaleCharacters::kOther, false, {kAscii, true}},
      {"NoAttributesNoLineDrawing", bytesNoAttributes, LocaleCharacters::kUnnamed, false, {kAscii, false}},
      {"TheLinuxConsoleDrawsLines", bytesNoAttributes, LocaleCharacters::kUnnamed, true, {kAscii, true}},
      {"NothingSaidKeepsUtf8", none, LocaleCharacters::kUnnamed, false, {kUtf8, false}},
      {"NothingSaidLatin1Locale", none, LocaleCharacters::kLatin1, false, {kLatin1, false}},
      {"NothingSaidOtherCodeset", none, LocaleCharacters::kOther, false, {kAscii, false}},
  };
  for (const auto& c : cases) {
    TerminalAnswers a;
    for (const std::string& reply : c.replies) a.Take(reply);
    const TerminalCharacters chosen = ChooseCharacters(a, c.locale, c.linuxConsole);
    EXPECT_EQ(chosen.set, c.characters.set) << c.name;
    EXPECT_EQ(chosen.lineDrawing, c.characters.lineDrawing) << c.name;
  }
}

// Each of the 16 colours COLORFGBG may name as the background, light or
// dark as the VGA shows it.
TEST(Background, EveryColourFgBgIndexLightOrDark) {
  //                       0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15
  constexpr bool kLight[] = {0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1};
  for (int index = 0; index < 16; ++index) {
    const auto colour = ColourFgBgBackground("7;" + std::to_string(index));
    ASSERT_TRUE(colour) << index;
    EXPECT_EQ(IsLight(*colour), kLight[index]) << "colour " << index;
  }
}

TEST(Background, NamedByColourFgBg) {
  const struct {
    const char* text;
    std::optional<bool> light;
  } cases[] = {
      {"0;default;15", true},  // rxvt-unicode, black on white
      {"15;0", false},         // Konsole, white on black
      {"0;7", true},           // light grey
      {"7;8", false},          // dark grey
      {"0;12", false},         // bright blue
      {"0;14", true},          // bright cyan
      {"default;default", std::nullopt},
      {"0;16", std::nullopt},
      {"0;", std::nullopt},
      {"15", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto colour = ColourFgBgBackground(c.text);
    EXPECT_EQ(colour.has_value(), c.light.has_value()) << c.text;
    if (colour && c.light) {
      EXPECT_EQ(IsLight(*colour), *c.light) << c.text;
    }
  }
}

TEST(Background, LightWhenBlackTextContrastsMore) {
  const struct {
    const char* colour;
    bool light;
  } cases[] = {
      {"rgb:ffff/ffff/ffff", true},  // xterm, rxvt-unicode by default
      {"rgb:0000/0000/0000", false},
      {"rgb:fd/f6/e3", true},   // a light theme's cream
      {"rgb:00/2b/36", false},  // a dark theme's blue-black
      {"rgb:80/80/80", true},   // mid grey: black text reads better
      {"rgb:60/60/60", false},
      {"rgb:00/ff/00", true},   // pure green is bright
      {"rgb:00/00/ff", false},  // pure blue is dark
  };
  for (const auto& c : cases) {
    const auto colour = ParseReportedColour(c.colour);
    ASSERT_TRUE(colour) << c.colour;
    EXPECT_EQ(IsLight(*colour), c.light) << c.colour;
  }
}

}  // namespace
}  // namespace tovix::terminal
