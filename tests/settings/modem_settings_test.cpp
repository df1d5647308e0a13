// The settings record, its one table of accepted values and the file content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/modem_settings.h"

namespace tovix {
namespace {

// Checks the table of accepted modem commands and the file text built from a settings record.
// kExpected spells the table out by hand, so a changed code, option key, wording or default has to
// be changed here too. The AcceptedValues tests look values up by exact code and by option key,
// and the ConfigFile tests fill a record, turn it into text and compare bytes. The last test joins
// both halves: it builds records from the table's codes and finds each written command line in the
// table again.
struct Expected {
  Field field;
  const char* code;
  char option;
  const char* words;  // the viewer's text for the value
  bool isDefault;
};

// Every value the configurator writes and the viewer accepts, as the users of
// both programs see them.
const std::vector<Expected> kExpected = {
    {Field::Mode, "B0", '1', "V32 Mode", false},
    {Field::Mode, "B1", '2', "HST Mode", true},
    {Field::GuardTone, "&G0", '1', "U.S./Canada [NO GUARD TONE]", true},
    {Field::GuardTone, "&G1", '2', "Some European Countries [500 Hz GUARD TONE]", false},
    {Field::GuardTone, "&G2", '3', "U.K./Some Commenwealth Countries [1800 Hz GUARD TONE]", false},
    {Field::Compression, "&K0", '2', "Off", true},
    {Field::Compression, "&K1", '1', "On", false},
    {Field::Compression, "&K2", '3', "Auto-Enable", false},
    {Field::Speaker, "M0", '2', "Always OFF", true},
    {Field::Speaker, "M1", '1', "On Till Connection", false},
    {Field::Speaker, "M2", '3', "Always ON", false},
    {Field::Speaker, "M3", '4', "On After Dial - Off After Connection", false},
    {Field::DialSpeed, "S11=40", '1', "40", false},
    {Field::DialSpeed, "S11=50", '2', "50", true},
    {Field::DialSpeed, "S11=60", '3', "60", false},
    {Field::DialSpeed, "S11=70", '4', "70", false},
    {Field::DialSpeed, "S11=80", '5', "80", false},
    {Field::DialSpeed, "S11=90", '6', "90", false},
    {Field::DialSpeed, "S11=255", '7', "255", false},
    {Field::ArqResultCodes, "&A0", '1', "Disabled", false},
    {Field::ArqResultCodes, "&A1", '2', "Enabled", true},
    {Field::ArqResultCodes, "&A2", '3', "Descriptive/Enabled", false},
    {Field::PulseDialing, "&P0", '1', "U.S./Canada Dialing", true},
    {Field::PulseDialing, "&P1", '2', "U.K./Some Commenwealth Countries Dialing", false},
};

// Equal counts plus a successful lookup of each row show that neither list has an entry the other
// lacks; both hold 2+3+3+4+7+3+2 = 24.
TEST(AcceptedValues, HoldEveryValueWithItsOptionWordsAndDefault) {
  std::size_t count = 0;
  for (const FieldValues& f : CommandFields()) count += f.values.size();
  EXPECT_EQ(count, kExpected.size());
  for (const Expected& e : kExpected) {
    const AcceptedValue* v = FindValue(e.field, e.code);
    // Stops the test here, because the next lines dereference v.
    ASSERT_NE(v, nullptr) << e.code;
    EXPECT_EQ(v->option, e.option) << e.code;
    EXPECT_EQ(v->meaning, e.words) << e.code;
    EXPECT_EQ(v->isDefault, e.isDefault) << e.code;
    // Compares pointers: the option key and the code must lead to the same table entry, not merely
    // to equal ones.
    EXPECT_EQ(FindOption(e.field, e.option), v) << e.code;
  }
}

TEST(AcceptedValues, CommandFieldsAreLines2To8InOrder) {
  int line = 2;
  for (const FieldValues& f : CommandFields()) EXPECT_EQ(static_cast<int>(f.field), line++);
  EXPECT_EQ(line, 9);
}

// Lookup neither trims, folds case, matches prefixes nor compares numerically: "S11=050" is
// refused although 50 is accepted.
TEST(AcceptedValues, OnlyTheExactTextMatches) {
  for (const char* near : {"b0", "B0 ", " B0", "B", "B00", "", "B2", "\tB0"}) {
    EXPECT_EQ(FindValue(Field::Mode, near), nullptr) << '[' << near << ']';
  }
  for (const char* near : {"S11=5", "S11=050", "s11=50", "S11=100", "S11 =50"}) {
    EXPECT_EQ(FindValue(Field::DialSpeed, near), nullptr) << near;
  }
}

TEST(AcceptedValues, KeysThatAreNoOptionPickNothing) {
  for (char key : {'0', '8', '9', 'a', 'Q', '\r', '\0'}) {
    for (const FieldValues& f : CommandFields()) EXPECT_EQ(FindOption(f.field, key), nullptr) << key;
  }
  // Option keys end with each field's own values: '3' is valid for the guard tone, but Mode has
  // only two.
  EXPECT_EQ(FindOption(Field::Mode, '3'), nullptr);
  EXPECT_EQ(FindOption(Field::Speaker, '5'), nullptr);
}

TEST(ConfigFile, DefaultsGiveThe42ByteFile) {
  ModemSettings s;
  s.version = std::string(kConfiguratorVersion);
  SetCommandDefaults(s);
  const std::string content = ConfigFileContent(s);
  EXPECT_EQ(content, "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n");
  // The texts take 4+2+3+3+2+6+3+3 = 26 bytes and the eight CR LF pairs 16.
  EXPECT_EQ(content.size(), 42u);
}

TEST(ConfigFile, SetCommandDefaultsLeavesTheVersion) {
  ModemSettings s;
  s.version = "x";
  s.mode = "B0";
  SetCommandDefaults(s);
  EXPECT_EQ(s.version, "x");
  EXPECT_EQ(s.mode, "B1");
}

TEST(ConfigFile, TheTypicalUseGivesItsEightLines) {
  ModemSettings s;
  s.version = "2.17";
  SetCommandDefaults(s);
  s.mode = "B0";
  s.dialSpeed = "S11=70";
  EXPECT_EQ(ConfigFileContent(s), "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n");
}

// Every combination of answers: 42 bytes, 43 with "S11=255", each line in
// its place and one of its field's values.
TEST(ConfigFile, EveryCombinationHas42Or43Bytes) {
  const auto fields = CommandFields();
  // One index per field into its values, counted like the digits of an odometer.
  std::vector<std::size_t> pick(fields.size(), 0);
  int combinations = 0;
  for (;;) {
    ModemSettings s;
    s.version = "2.17";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // FieldText gives access to the member itself, so assigning to its result fills the record.
      FieldText(s, fields[i].field) = std::string(fields[i].values[pick[i]].code);
    }
    const std::string content = ConfigFileContent(s);
    ASSERT_EQ(content.size(), s.dialSpeed == "S11=255" ? 43u : 42u) << content;
    std::size_t at = 0;
    for (int line = 1; line <= kFieldCount; ++line) {
      const std::size_t end = content.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string text = content.substr(at, end - at);
      EXPECT_EQ(text, FieldText(s, static_cast<Field>(line)));
      // The version line is skipped, since it is not a command field.
      if (line > 1) {
        EXPECT_NE(FindValue(static_cast<Field>(line), text), nullptr);
      }
      at = end + 2;
    }
    // Nothing may follow the eighth CR LF.
    EXPECT_EQ(at, content.size());
    ++combinations;
    // Advances the first index; one that reaches its field's size returns to 0 and carries into
    // the next. With two modes the picks run {0,0,...}, {1,0,...}, {0,1,...}. When the last index
    // wraps too, i equals the field count and every combination has been seen.
    std::size_t i = 0;
    while (i < fields.size() && ++pick[i] == fields[i].values.size()) pick[i++] = 0;
    if (i == fields.size()) break;
  }
  // The product is 3024; a field that gains or loses a value changes its factor here.
  EXPECT_EQ(combinations, 2 * 3 * 3 * 4 * 7 * 3 * 2);
}

}  // namespace
}  // namespace tovix
