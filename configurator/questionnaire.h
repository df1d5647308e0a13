// The configurator's questionnaire: the title screen and countdown, the five
// switch questions with the DIP-switch chart and its quit prompt, and the
// seven modem command questions; the question-screen machinery and the
// closing screen that the closing banner shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "settings/modem_settings.h"

namespace tovix {

// The modem's ten DIP switches as shown on the chart, switch n at [n - 1].
struct SwitchChart {
  std::array<std::string_view, 10> positions{"UP", "UP", "DN", "UP", "DN", "UP", "UP", "DN", "UP", "UP"};
};

// Everything one configurator run keeps from start to exit.
struct ConfiguratorRun {
  ModemSettings settings;
  SwitchChart switches;
  char videoKind = 'C';
  std::string ruleLine;  // empty until built, after the countdown
};

// The questions in the order asked: the switch questions, then the chart,
// then one command question for each command field.
inline constexpr int kSwitchQuestionCount = 5;
inline constexpr int kCommandQuestionCount = kFieldCount - 1;
inline constexpr int kQuestionCount = kSwitchQuestionCount + kCommandQuestionCount;
// Where the question of a command field stands in the order asked (from 0).
int QuestionOf(Field field);

// The questionnaire's waits for a key, counted from 0: the switch
// questions, the chart, then the command questions.
inline constexpr int kChartPrompt = kSwitchQuestionCount;
inline constexpr int kQuestionnairePrompts = kQuestionCount + 1;
constexpr int PromptOf(int question) { return question < kSwitchQuestionCount ? question : question + 1; }
inline int PromptOf(Field field) { return PromptOf(QuestionOf(field)); }

// 80 double horizontal bars (code page 437 character 205): one full row.
std::string RuleLine();

// Pause, clear, the rule on its row, cursor home.
void NextQuestionScreen(Console& console, const ConfiguratorRun& run, uint8_t ruleRow);

// A screen that ends the run: the key Q echoed, a pause, then on a cleared
// screen the title with the version, what became of tovix.cfg and the
// credits, and the cursor restored below them.
struct ClosingScreen {
  uint16_t pause;
  std::string_view title;    // the version follows it
  std::string_view outcome;  // row 2
};

// Asks for a key; Q or q shows the closing screen and ends the program
// (status 0). Any other key returns.
void ClosesOnQ(Console& console, const ConfiguratorRun& run, const ClosingScreen& closing);

// One digit behind "Cmd> ": the answer when it is one of the offered
// non-default digits, otherwise the default's digit.
void EchoChoice(Console& console, uint8_t answer, std::string_view offered, char defaultDigit);

// Asks every question and stores the answers in the run. Ends the program
// itself (status 0, nothing written) when the user quits at the chart.
// Requires the seven command fields to hold their defaults.
void RunQuestionnaire(Console& console, ConfiguratorRun& run);

}  // namespace tovix
