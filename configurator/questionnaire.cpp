/*
 * Asks one-key questions from constant tables and gathers the answers in a ConfiguratorRun.
 * RunQuestionnaire prepares the run, shows the title and hands each table row to AskQuestion, with
 * the switch chart between the two tables. AskQuestion opens the screen, writes the texts, reads a
 * key, stores it if it is an offered digit other than the default, and echoes the choice. Defaults
 * are never stored, so they must be in place beforehand: the switches are reset here, the command
 * fields by the caller. Q at the chart ends the program from within ClosesOnQ.
 */
#include "configurator/questionnaire.h"

#include <iterator>
#include <span>
#include <stdexcept>
#include <variant>

#include "configurator/screen_text.h"
#include "configurator/screen_services.h"

namespace tovix {

namespace {

using namespace text_places;

// ---- Title screen -------------------------------------------------------

constexpr std::string_view kTitle = "TovixHST Configuration v";
constexpr ScreenText kTitleCredits[] = {
    {2, C, "A set-up kit for USR HST and Dual Standard modems"},
    {3, C, "Made by the Tovix project"},
    {4, C, "Answer each question with a single key"},
};
// The steps have equal width and are written at the same place, so each one covers the last
// without clearing.
constexpr std::string_view kCountdown[] = {"[6]", "[5]", "[4]", "[3]", "[2]", "[1]"};

// ---- Questions ----------------------------------------------------------

// How a question screen opens.
enum class Opening {
  RuleOnly,       // the screen was just cleared: rule and home, no pause
  ClearThenRule,  // clear at once, no pause, then rule and home
  NextScreen,     // NextQuestionScreen: pause, clear, rule, home
};

// A switch question: its one changing key sets one switch.
struct SwitchAnswer {
  char changingKey;
  // Used for the echo alone: choosing the default leaves the chart as it was.
  char defaultDigit;
  // Counted from 1 to 10 as on the chart; Store subtracts 1 for the array index.
  int switchNumber;
  // Has to be the opposite of the switch's entry in SwitchChart, or the changing key would have no
  // effect on the chart. It is kept as a view, so it must point at text that lives as long as the
  // run, such as a literal.
  std::string_view changedText;
};

// A command question answers into its field; the fragments, the option
// digits and the default come from the field's accepted values.
using Answer = std::variant<SwitchAnswer, Field>;

struct Question {
  Opening opening;
  // Has to lie below the last row of the texts: 14 for most questions, but 17 for the speaker
  // question, whose options reach row 16.
  uint8_t ruleRow;
  std::span<const ScreenText> texts;
  Answer answer;
};

// The digits and the default mark in these texts are for the reader only. Which keys count comes
// from the question's Answer, so a change to the options must be made in both places.
constexpr ScreenText kAutoAnswer[] = {
    {1, L, "Do you require AutoAnswser:"},
    {2, L, "[1]... Yes"},
    {3, L, "[2]... No > Default"},
};
constexpr ScreenText kNumericCodes[] = {
    {1, L, "Do you require Numeric Codes instead of Words:"},
    {2, L, "[1]... Yes"},
    {3, L, "[2]... No > Default"},
};
constexpr ScreenText kLocalEcho[] = {
    {1, L, "Do you want Local Echo: "},
    {2, L, "[1]... Yes > Default"},
    {3, L, "[2]... No "},
};
constexpr ScreenText kResultCodes[] = {
    {1, L, "Do you want Result Codes (E.g. OK)"},
    {2, L, "[1]... Yes > Default"},
    {3, L, "[2]... No"},
};
constexpr ScreenText kPlusPlusPlus[] = {
    {1, L, "Would you like +++ to:"},
    {2, L, "[1]... Hangup > Default"},
    {3, L, "[2]... Return to Command Line"},
    {12, L, "If you are running a BBS, I suggest you either use DTR to hangup or option"},
    {13, L, "#1 and use [1 second pause] \"+++\" [1 second pause] for your hangup string."},
};

// The first question needs no clearing, since RunQuestionnaire clears the screen after the title.
// Example of a row: switch 5 starts as DN, key 1 turns it to UP, and any other key leaves it and
// echoes 2.
constexpr Question kSwitchQuestions[] = {
    {Opening::RuleOnly, 14, kAutoAnswer, SwitchAnswer{'1', '2', 5, "UP"}},
    {Opening::NextScreen, 14, kNumericCodes, SwitchAnswer{'1', '2', 2, "DN"}},
    {Opening::NextScreen, 14, kLocalEcho, SwitchAnswer{'2', '1', 4, "DN"}},
    {Opening::NextScreen, 14, kResultCodes, SwitchAnswer{'2', '1', 3, "UP"}},
    {Opening::NextScreen, 14, kPlusPlusPlus, SwitchAnswer{'2', '1', 9, "DN"}},
};

constexpr ScreenText kModemMode[] = {
    {1, L, "Would you like:"},
    {2, L, "[1]... V.32 mode [USR Dual Standard, USR V.32 modems]"},
    {3, L, "[2]... HST  mode [USR Dual Standard, USR HST  modems] > Default"},
    {13, L, "If you have a USR Dual Standard or HST, I suggest option #2."},
};
constexpr ScreenText kGuardTone[] = {
    {1, L, "What kind of Guard Tone<answer - sequence> would you like:"},
    {2, L, "1] No Guard Tone [USA/Canada] > Default"},
    {3, L, "2] 550 Hz Guard Tone [Some European Countries]"},
    {4, L, "3] 1800 Hz Guard Tone [UK/Some Commonwealth Countries]"},
};
constexpr ScreenText kCompression[] = {
    {1, L, "If data compression is enabled, text downloads will be"},
    {2, L, "faster, but compressed files (ZIP, ARC, LZH, etc) will be"},
    {3, L, "slower.  If you will be using your modem mainly for transfering"},
    {4, L, "compressed files, your performance will be better of you disable"},
    {5, L, "the data compression feature"},
    {7, L, "Do you want Data Compression (MNP Level 5): "},
    {9, L, "[1]... Yes"},
    {10, L, "[2]... No > Default"},
    {11, L, "[3]... Auto-Detect (Not Very Reliable)"},
};
constexpr ScreenText kPulseDialing[] = {
    {1, L, "What kind of Pulse Dialing would you like:"},
    {2, L, "[1]... U.S./Canada make/break ratio > Default"},
    {3, L, "[2]... U.K./Some Commonwealth countries make/break ratio"},
};
constexpr ScreenText kSpeaker[] = {
    {1, L, "TovixHST sets up your modem to send detailed messages to your "},
    {2, L, "terminal program regarding line status (CONNECT, RING, NO CARRIER "},
    {3, L, "NO DIAL TONE, BUSY, NO ANSWER, RINGING). You may want to "},
    {4, L, "turn your modem speaker off all the time and monitor the status "},
    {5, L, "of your connection with these silent messages or since you can adjust"},
    {6, L, "the volume of the modem right on it, you might want to turn your volume"},
    {7, L, "all the way down and turn the modem speaker always on. That way, if you"},
    {8, L, "are having problems, you can just flip the volume up a little and listen"},
    {9, L, "to the connection and last but not least, if you HATE modem noises just turn"},
    {10, L, "the speaker all the way off."},
    {12, L, "Do you want your modem speaker to be: "},
    {13, L, "[1]... On Till Connection"},
    {14, L, "[2]... Off > Default"},
    {15, L, "[3]... Always On"},
    {16, L, "[4]... On after dial-Off at Carrier Detect"},
};
constexpr ScreenText kDialSpeed[] = {
    {1, L, "Speed Dialing(SD) can cause software incompatibilites but is helpful"},
    {2, L, "in speeding up a phone call. If you are running a Terminal Program,"},
    {3, L, "I suggest you use #1, If you are using a wardialer, I suggest #2. The rest"},
    {4, L, "is up to you."},
    {6, L, "How fast do you want your modem to dial: "},
    {7, L, "[1]... 40 ms (SD)"},
    {8, L, "[2]... 50 ms > Default"},
    {9, L, "[3]... 60 ms "},
    {10, L, "[4]... 70 ms (NORMAL)"},
    {11, L, "[5]... 80 ms "},
    {12, L, "[6]... 90 ms "},
    {13, L, "[7]... 255ms (SLOW)"},
};
constexpr ScreenText kArqResultCodes[] = {
    {1, L, "ARQ results can cause software incompatibility but are helpful in"},
    {2, L, "determining the correct baud rate of the caller. Use the choice best for"},
    {3, L, "you and/or your software."},
    {5, L, "[1]... /ARQ result codes disabled            (CONNECT 9600)"},
    {6, L, "[2]... /ARQ result codes enabled             (CONNECT 9600/ARQ) > Default"},
    {7, L, "[3]... Descriptive /ARQ result codes enabled (CONNECT 9600/ARQ/HST)"},
};

// Asked in this order; the file keeps its own line order.
constexpr Question kCommandQuestions[] = {
    {Opening::ClearThenRule, 14, kModemMode, Field::Mode},
    {Opening::NextScreen, 14, kGuardTone, Field::GuardTone},
    {Opening::NextScreen, 14, kCompression, Field::Compression},
    {Opening::NextScreen, 14, kPulseDialing, Field::PulseDialing},
    {Opening::NextScreen, 17, kSpeaker, Field::Speaker},
    {Opening::NextScreen, 14, kDialSpeed, Field::DialSpeed},
    {Opening::NextScreen, 14, kArqResultCodes, Field::ArqResultCodes},
};

// Counts, at compile time, the questions for each field from 2 up; field 1 is left out because no
// question asks for it. A switch question in the command table would make std::get fail and stop
// the build.
constexpr bool AsksEachCommandFieldOnce() {
  for (int line = 2; line <= kFieldCount; ++line) {
    int asked = 0;
    for (const Question& q : kCommandQuestions) asked += std::get<Field>(q.answer) == static_cast<Field>(line);
    if (asked != 1) return false;
  }
  return true;
}
// The prompt numbers in the header are computed from these counts, so a question added to a table
// without its count must not compile.
static_assert(std::size(kSwitchQuestions) == kSwitchQuestionCount);
static_assert(std::size(kCommandQuestions) == kCommandQuestionCount && AsksEachCommandFieldOnce(),
              "one command question for each command field");

// ---- The chart and the quit screen --------------------------------------

constexpr ScreenText kChartTexts[] = {
    {1, C, "Be sure that your dipswitches are set as indicated below:"},
    {2, C, "***  These are according to the configuration above  ***"},
    {10, C, "1   2   3   4   5   6   7   8   9   10"},
    {11, C, "--  --  --  --  --  --  --  --  --  --"},
};
constexpr uint8_t kChartRow = 12;
constexpr uint8_t kChartFirstColumn = 21;
constexpr std::string_view kQuitPrompt = "Press <Q> to Quit or Any Other Key to Continue:";

// Milliseconds, as Delay takes them. This pause keeps an echoed digit in view before the next
// screen replaces it.
constexpr uint16_t kScreenPause = 250;
constexpr uint16_t kCountdownStep = 1000;

constexpr ClosingScreen kQuitScreen{kScreenPause, "Thank you for using Tovix Configuration v",
                                    "Nothing was written to tovix.cfg"};
// Below the outcome on every closing screen.
constexpr ScreenText kClosingCredits[] = {
    {3, C, "Made by the Tovix project"},
    {4, C, "Have a nice day!"},
};

// ---- Steps --------------------------------------------------------------

void WriteRuleAndGoHome(Console& console, const ConfiguratorRun& run, uint8_t ruleRow) {
  // Needs run.ruleLine to be built already, or the row stays blank. The cursor goes home last
  // because writing the rule moves it.
  console.GotoXY(1, ruleRow);
  console.WriteText(run.ruleLine);
  console.GotoXY(1, 1);
}

// Whether the answer is one of the offered digits (a key without a
// character, answer 0, never is).
bool Offers(std::string_view offered, uint8_t answer) {
  return answer != 0 && offered.find(static_cast<char>(answer)) != std::string_view::npos;
}

// The digits a question offers besides its default, and the default's.
struct Choices {
  std::string offered;
  char defaultDigit;
};

Choices ChoicesOf(const Answer& answer) {
  // A switch question offers a single digit: for the automatic answer question the result is "1"
  // with default 2.
  if (const auto* sw = std::get_if<SwitchAnswer>(&answer)) return {std::string(1, sw->changingKey), sw->defaultDigit};
  const Field field = std::get<Field>(answer);
  Choices choices{"", DefaultValue(field).option};
  for (const AcceptedValue& v : ValuesOf(field).values) {
    // The default is left out of the offered digits, so pressing it is treated like an unknown
    // key: nothing is stored and the default is echoed.
    if (!v.isDefault) choices.offered += v.option;
  }
  return choices;
}

// Called only for an offered digit.
void Store(ConfiguratorRun& run, const Answer& answer, char digit) {
  if (const auto* sw = std::get_if<SwitchAnswer>(&answer)) {
    run.switches.positions[sw->switchNumber - 1] = sw->changedText;
    return;
  }
  const Field field = std::get<Field>(answer);
  // The lookup result is used without a test, which holds because AskQuestion passes only digits
  // that ChoicesOf took from this same field's values.
  FieldText(run.settings, field) = std::string(FindOption(field, digit)->code);
}

// Every question of the questionnaire is asked here.
void AskQuestion(Console& console, ConfiguratorRun& run, const Question& question) {
  switch (question.opening) {
    case Opening::RuleOnly: WriteRuleAndGoHome(console, run, question.ruleRow); break;
    // Used for the question after the chart. The key that continues from the chart is not echoed,
    // so there is no digit to leave in view and no pause.
    case Opening::ClearThenRule:
      console.ClearScreen();
      WriteRuleAndGoHome(console, run, question.ruleRow);
      break;
    case Opening::NextScreen: NextQuestionScreen(console, run, question.ruleRow); break;
  }
  WriteTexts(console, question.texts);
  const uint8_t answer = AskKey(console);
  const Choices choices = ChoicesOf(question.answer);
  // The test here and the one in EchoChoice use the same offered digits, so the screen shows what
  // was kept. With "1" offered and default 2, key 1 is stored and echoed as 1, while key 7 stores
  // nothing and is echoed as 2.
  if (Offers(choices.offered, answer)) Store(run, question.answer, static_cast<char>(answer));
  EchoChoice(console, answer, choices.offered, choices.defaultDigit);
}

// Reads the version from the run, so it must be set before this is called. The countdown takes six
// steps of 1000 ms and does not look for a key.
void ShowTitleScreen(Console& console, const ConfiguratorRun& run) {
  console.ClearScreen();
  WriteCentred(console, 1, std::string(kTitle) + run.settings.version);
  WriteTexts(console, kTitleCredits);
  WriteCentred(console, 5, "[" + std::string(DetectAdapter(console)) + " Video Adapter Detected]");
  for (std::string_view step : kCountdown) {
    console.GotoXY(1, 25);
    console.WriteText(step);
    console.Delay(kCountdownStep);
  }
}

// The chart of the five answers and the fixed switches; Q quits here.
void ShowSwitchChart(Console& console, const ConfiguratorRun& run) {
  NextQuestionScreen(console, run, 14);
  WriteTexts(console, kChartTexts);
  for (int n = 1; n <= 10; ++n) {
    // Columns are four apart, in step with the headings above: switch 1 stands at column 21,
    // switch 5 at 37 and switch 10 at 57.
    console.GotoXY(static_cast<uint8_t>(kChartFirstColumn + 4 * (n - 1)), kChartRow);
    console.WriteText(run.switches.positions[n - 1]);
  }
  console.GotoXY(1, 24);
  // Written last so that the cursor stands behind the prompt, where ClosesOnQ echoes the Q.
  console.WriteText(kQuitPrompt);
  ClosesOnQ(console, run, kQuitScreen);
}

}  // namespace

std::string RuleLine() { return std::string(80, '\xCD'); }

void NextQuestionScreen(Console& console, const ConfiguratorRun& run, uint8_t ruleRow) {
  // The pause comes before clearing, while the previous question and its echoed answer are still
  // on the screen.
  console.Delay(kScreenPause);
  console.ClearScreen();
  WriteRuleAndGoHome(console, run, ruleRow);
}

// Searches the command table, so the result follows its order and not that of the fields: Mode is
// first and gives 5 + 0 = 5, ArqResultCodes is last and gives 11. The version has no question and
// throws.
int QuestionOf(Field field) {
  for (int i = 0; i < kCommandQuestionCount; ++i) {
    if (std::get<Field>(kCommandQuestions[i].answer) == field) return kSwitchQuestionCount + i;
  }
  throw std::invalid_argument("no question asks for the version");
}

void ClosesOnQ(Console& console, const ConfiguratorRun& run, const ClosingScreen& closing) {
  const uint8_t answer = AskKey(console);
  // A key without a character gives 0 and so returns here like any other key. A small q is
  // accepted but echoed as a capital.
  if (answer != 'Q' && answer != 'q') return;
  console.WriteChar('Q');
  console.Delay(closing.pause);
  console.ClearScreen();
  WriteCentred(console, 1, std::string(closing.title) + run.settings.version);
  WriteCentred(console, 2, closing.outcome);
  WriteTexts(console, kClosingCredits);
  // The credits end on row 4, so the cursor is moved to row 5 and made visible again before the
  // program ends, as nothing after EndProgram would do it.
  console.GotoXY(1, 5);
  RestoreCursor(console, run.videoKind);
  console.EndProgram(0);
}

void EchoChoice(Console& console, uint8_t answer, std::string_view offered, char defaultDigit) {
  console.WriteChar(Offers(offered, answer) ? static_cast<char>(answer) : defaultDigit);
}

void RunQuestionnaire(Console& console, ConfiguratorRun& run) {
  console.SetBreakChecking(false);
  // Kept in the run because the closing screens need it to restore the cursor that is hidden on
  // the next line.
  run.videoKind = DetermineVideoKind(console);
  HideCursor(console);
  run.settings.version = std::string(kConfiguratorVersion);
  // Puts all ten switches back to their starting positions; the five questions change only those
  // whose non-default key is pressed.
  run.switches = SwitchChart{};

  ShowTitleScreen(console, run);
  console.ClearScreen();
  // Built before the first question, since every question screen and the chart draw it.
  run.ruleLine = RuleLine();

  for (const Question& q : kSwitchQuestions) AskQuestion(console, run, q);
  // Stands between the tables so that quitting here leaves the command questions unasked and
  // tovix.cfg unwritten.
  ShowSwitchChart(console, run);
  for (const Question& q : kCommandQuestions) AskQuestion(console, run, q);
  // No further question screen follows to hold the last echo in view, so the pause is made here
  // before the caller clears the screen.
  console.Delay(kScreenPause);
}

}  // namespace tovix
