// Every question answered with each key: what it stores and what it echoes.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "configurator/questionnaire.h"
#include "configurator_screens.h"
#include "console/virtual/virtual_pc.h"
#include "settings/modem_settings.h"
#include "support/case_names.h"

namespace tovix {
namespace {

using namespace testing_support;

// One question's expectations. changes lists the keys that pick something other than the default,
// so the default's own digit is absent and counts, like a letter or Enter, as leaving the value at
// unchanged. For the mode, 1 gives B0 while 2, 9 and Escape leave B1.
struct QuestionCase {
  int index;  // in the order asked
  std::function<std::string(const ConfiguratorRun&)> result;
  std::string unchanged;
  char defaultEcho;
  std::map<char, std::string> changes;  // changing key -> result
};
// gtest prints a parameter through this overload, so a failing case shows the question's name
// instead of raw bytes.
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << QuestionScreens()[c.index].name; }

// Switch numbers count from 1, the array from 0: SwitchText(5) reads positions[4].
std::function<std::string(const ConfiguratorRun&)> SwitchText(int n) {
  return [n](const ConfiguratorRun& run) { return std::string(run.switches.positions[n - 1]); };
}
// A pointer to member lets one reader serve the different string fields of ModemSettings.
std::function<std::string(const ConfiguratorRun&)> FieldOf(std::string ModemSettings::*field) {
  return [field](const ConfiguratorRun& run) { return run.settings.*field; };
}

// The command questions stand where the questionnaire asks them.
const QuestionCase kQuestions[] = {
    {0, SwitchText(5), "DN", '2', {{'1', "UP"}}},
    {1, SwitchText(2), "UP", '2', {{'1', "DN"}}},
    {2, SwitchText(4), "UP", '1', {{'2', "DN"}}},
    {3, SwitchText(3), "DN", '1', {{'2', "UP"}}},
    {4, SwitchText(9), "UP", '1', {{'2', "DN"}}},
    {QuestionOf(Field::Mode), FieldOf(&ModemSettings::mode), "B1", '2', {{'1', "B0"}}},
    {QuestionOf(Field::GuardTone), FieldOf(&ModemSettings::guardTone), "&G0", '1', {{'2', "&G1"}, {'3', "&G2"}}},
    {QuestionOf(Field::Compression), FieldOf(&ModemSettings::compression), "&K0", '2', {{'1', "&K1"}, {'3', "&K2"}}},
    {QuestionOf(Field::PulseDialing), FieldOf(&ModemSettings::pulseDialing), "&P0", '1', {{'2', "&P1"}}},
    {QuestionOf(Field::Speaker), FieldOf(&ModemSettings::speaker), "M0", '2', {{'1', "M1"}, {'3', "M2"}, {'4', "M3"}}},
    {QuestionOf(Field::DialSpeed),
     FieldOf(&ModemSettings::dialSpeed),
     "S11=50",
     '2',
     {{'1', "S11=40"}, {'3', "S11=60"}, {'4', "S11=70"}, {'5', "S11=80"}, {'6', "S11=90"}, {'7', "S11=255"}}},
    {QuestionOf(Field::ArqResultCodes),
     FieldOf(&ModemSettings::arqResultCodes),
     "&A1",
     '2',
     {{'1', "&A0"}, {'3', "&A2"}}},
};
static_assert(std::size(kQuestions) == kQuestionCount, "a case for every question");

// Every digit, and keys that are no digit at all.
std::vector<std::pair<std::string, KeyPress>> AllKeys() {
  std::vector<std::pair<std::string, KeyPress>> all;
  // Digits beyond a question's last option are tried as well, such as 8 for the dial speed, and
  // must leave the default.
  for (int d = 0; d <= 9; ++d) all.push_back({std::to_string(d), keys::Digit(d)});
  all.push_back({"a", keys::Char('a')});
  all.push_back({"Q", keys::Char('Q')});
  all.push_back({"Enter", keys::Enter()});
  all.push_back({"Escape", keys::Escape()});
  all.push_back({"Space", keys::Space()});
  // Both break keys are expected to act as answers that choose no option; the run must still end
  // with 0.
  all.push_back({"Ctrl-C", keys::CtrlC()});
  all.push_back({"Ctrl-Break", keys::CtrlBreak()});
  return all;
}

class EveryAnswer : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(EveryAnswer, StoresTheTablesFragmentAndEchoesOneDigit) {
  const QuestionCase& q = GetParam();
  const QuestionScreenCase& screen = QuestionScreens()[q.index];
  const int prompt = PromptOf(q.index);
  for (const auto& [name, key] : AllKeys()) {
    SCOPED_TRACE("key " + name);
    VirtualPc pc;
    // The key under test goes to its own prompt and Enter to the others, which lets the run reach
    // its end.
    for (int p = 0; p < kQuestionnairePrompts; ++p) pc.Press(p == prompt ? key : keys::Enter());
    ConfiguratorRun run;
    SetCommandDefaults(run.settings);

    ASSERT_EQ(pc.Run([&](Console& c) { RunQuestionnaire(c, run); }), 0);
    const auto change = q.changes.find(static_cast<char>(key.character));
    // Keys without a character carry 0, which is no option.
    const bool changing = key.character != 0 && change != q.changes.end();
    EXPECT_EQ(q.result(run), changing ? change->second : q.unchanged);
    // The echo shows the option that took effect, not the key: pressing a at the guard tone
    // question shows 1.
    const char echo = changing ? static_cast<char>(key.character) : q.defaultEcho;
    // The screen is found by its first row, so those texts must differ between questions. The
    // frame after the wait is the pause that shows the echo.
    const auto* after = FrameAfterPrompt(pc, screen.texts.front().text);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, VirtualPc::WaitKind::Delay);
    EXPECT_EQ(after->milliseconds, 250);
    EXPECT_TRUE(QuestionScreen(screen, echo).Matches(after->screen));
  }
}

INSTANTIATE_TEST_SUITE_P(Questions, EveryAnswer, ::testing::ValuesIn(kQuestions), ByPrintout());

// A key without a character answers 0, no option; its held code then
// answers the next question at once.
TEST(Questionnaire, KeyWithoutCharacterKeepsTheDefaultAndItsCodeAnswersTheNextQuestion) {
  VirtualPc pc;
  for (int p = 0; p < PromptOf(Field::Speaker); ++p) pc.Press(keys::Enter());
  pc.Press(keys::Alt('N'));  // at the speaker question; holds 49, the digit 1
  // Starts one past the dial-speed prompt, since the held code answers that one and an Enter for
  // it would be left over.
  for (int p = PromptOf(Field::DialSpeed) + 1; p < kQuestionnairePrompts; ++p) pc.Press(keys::Enter());
  ConfiguratorRun run;
  SetCommandDefaults(run.settings);

  ASSERT_EQ(pc.Run([&](Console& c) { RunQuestionnaire(c, run); }), 0);
  EXPECT_EQ(run.settings.speaker, "M0");
  EXPECT_EQ(run.settings.dialSpeed, "S11=40");
  const auto* speakerEcho = FrameAfterPrompt(pc, "TovixHST sets up your modem");
  ASSERT_TRUE(speakerEcho);
  EXPECT_TRUE(QuestionScreen(QuestionScreens()[QuestionOf(Field::Speaker)], '2').Matches(speakerEcho->screen));
  EXPECT_EQ(PromptScreens(pc).size(), std::size_t{kQuestionnairePrompts - 1});  // the dial-speed question did not wait
}

// What the questionnaire leaves behind when it returns.
TEST(Questionnaire, ReturnsWithEverythingSetUpAndTheLastScreenShowing) {
  VirtualPc pc;
  for (int p = 0; p < kQuestionnairePrompts; ++p) pc.Press(keys::Enter());
  ConfiguratorRun run;
  SetCommandDefaults(run.settings);
  // A value the questionnaire must overwrite, so the check below cannot pass on what was there
  // before.
  run.settings.version = "0.00";

  ASSERT_EQ(pc.Run([&](Console& c) { RunQuestionnaire(c, run); }), 0);
  EXPECT_EQ(run.settings.version, "2.17");
  EXPECT_EQ(run.ruleLine, std::string(80, '\xCD'));
  EXPECT_EQ(run.videoKind, 'C');
  EXPECT_FALSE(pc.breakChecking());
  EXPECT_TRUE(QuestionScreen(QuestionScreens()[kQuestionCount - 1], '2').Matches(pc.screen()));
  EXPECT_EQ(pc.frames().back().milliseconds, 250);
  // The clock stands at the end of the last pause, so nothing waits after it.
  EXPECT_EQ(pc.now(), pc.frames().back().time + 250);
}

TEST(Questionnaire, MonochromeModeGivesVideoKindM) {
  VirtualPc pc;
  pc.bios().videoMode = 7;
  ConfiguratorRun run;
  SetCommandDefaults(run.settings);
  // No key is supplied, so the first question gets no answer; the video kind and the hidden cursor
  // must be in place by then.
  EXPECT_FALSE(pc.Run([&](Console& c) { RunQuestionnaire(c, run); }));
  EXPECT_EQ(run.videoKind, 'M');
  EXPECT_FALSE(pc.screen().cursor.Visible());
}

}  // namespace
}  // namespace tovix
