// The configurator's screens as the user must see them, written out text by
// text with their rows and columns.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "configurator/questionnaire.h"
#include "configurator_test_support.h"

namespace tovix::testing_support {

struct PlacedText {
  int row;
  std::string_view text;
};

// One question screen; texts start at column 1.
struct QuestionScreenCase {
  std::string_view name;
  int ruleRow;
  std::vector<PlacedText> texts;
};

// The switch questions, then the command questions, in the order asked.
std::span<const QuestionScreenCase, kQuestionCount> QuestionScreens();

// A whole run waits for a key at the questionnaire's prompts, then at the
// exit prompt.
inline constexpr int kExitPrompt = kQuestionnairePrompts;
inline constexpr int kRunPrompts = kExitPrompt + 1;

using Switches = std::array<std::string_view, 10>;
inline constexpr Switches kDefaultSwitches{"UP", "UP", "DN", "UP", "DN", "UP", "UP", "DN", "UP", "UP"};

// A prompt's screen: waiting ("Cmd> " and the cursor behind it) or, with an
// echo, the digit written behind "Cmd> ". The cursor stays hidden.
ExpectedScreen QuestionScreen(const QuestionScreenCase& question, std::optional<char> echo = std::nullopt);
ExpectedScreen TitleScreen(int adapterColumn, std::string_view adapterLine, std::string_view countdown);
ExpectedScreen ChartScreen(const Switches& switches, std::optional<char> echo = std::nullopt);
// The quit screen, cursor shown at column 1 of row 5.
ExpectedScreen QuitScreen();
ExpectedScreen BannerScreen(std::optional<char> echo = std::nullopt);
ExpectedScreen FarewellScreen();
ExpectedScreen TerminalOptionsScreen();

}  // namespace tovix::testing_support
