/*
 * Runs the configurator in one pass over a single ConfiguratorRun: command defaults,
 * questionnaire, tovix.cfg, then a banner that waits for a key. The questionnaire fills in the
 * version, the rule line and the video kind that the closing screens here use, so it has to come
 * first. At the banner Q ends the program inside ClosesOnQ, and any other key leads to the
 * terminal options, after which control returns to the caller.
 */
#include "configurator/configurator.h"

#include <string>

#include "configurator/questionnaire.h"
#include "configurator/screen_text.h"
#include "configurator/screen_services.h"
#include "settings/config_file.h"

namespace tovix {

namespace {

using namespace text_places;

// ---- Closing banner -----------------------------------------------------

constexpr uint8_t kBannerRuleRow = 14;
constexpr ScreenText kBannerCredits[] = {
    {7, C, "Your settings are saved in tovix.cfg"},
    {8, C, "Run TovixRead to see them in words"},
    {9, C, "Made by the Tovix project"},
};
constexpr ScreenText kExitPrompt[] = {
    {24, L, "Hit <Q> to Exit or Any Other Key For Terminal Options: "},
};

// ---- Farewell -----------------------------------------------------------

constexpr ClosingScreen kFarewell{1000, "Thank you for using TovixHST Configuration v",
                                  "Your settings are saved in tovix.cfg"};

// ---- Terminal options ---------------------------------------------------

constexpr ScreenText kTerminalOptions[] = {
    {1, L, "Terminal Options [For HST modems]"},
    {2, L, "CTS/RTS                   : ON"},
    {3, L, "XON/XOFF                  : OFF"},
    {4, L, "Redial SetsBaudRate       : OFF"},
    {5, L, "16550 UART Enable         : ON"},
    {6, L, "CTS when writing          : ON"},
    {7, L, "High Speed Xmit           : ON"},
    {8, L, "Init Ignores CD           : OFF"},
    {9, L, "Init String               : ATZ^M <OR> ATZ|"},
    {10, L, "Hangup String             : See Configuration of Dip Switches"},
    {11, L, "Set ALL dialing entries to: 38400 bps"},
    {16, L, " Set these in your terminal program's options."},
};

constexpr int kBoxWidth = 54;
constexpr std::string_view kBoxCredit = "Made by the Tovix project";
// Carries its own stars and padding, so it is written as it stands and must be changed by hand if
// kBoxWidth changes.
constexpr std::string_view kBoxNiceDay = "*                  Have a nice day!                  *";

// "*", the text centred in the inner columns, "*".
std::string BoxLine(std::string_view text) {
  const std::size_t inner = kBoxWidth - 2;
  // An odd space goes to the right: the 25 characters of kBoxCredit in 52 inner columns get 13
  // spaces before and 14 after. The text may have at most 52 characters, because these
  // subtractions are unsigned and would wrap round.
  const std::size_t left = (inner - text.size()) / 2;
  std::string line = "*" + std::string(left, ' ') + std::string(text);
  line += std::string(inner - left - text.size(), ' ') + "*";
  return line;
}

// The last screen: the program ends when it is shown, by returning (the
// end with nothing left to unwind).
void ShowTerminalOptions(Console& console, const ConfiguratorRun& run) {
  console.ClearScreen();
  WriteTexts(console, kTerminalOptions);
  const std::string stars(kBoxWidth, '*');
  console.GotoXY(1, 17);
  console.WriteText(stars);
  console.GotoXY(1, 18);
  // The fixed part takes 47 columns, so a version of up to six characters fits before the star in
  // column 54.
  console.WriteText("*  Thank you for using TovixHST Configuration v" + run.settings.version);
  // The right-hand star stands in the box's last column whatever the version.
  console.GotoXY(kBoxWidth, 18);
  console.WriteChar('*');
  console.GotoXY(1, 19);
  console.WriteText(BoxLine(kBoxCredit));
  console.GotoXY(1, 20);
  console.WriteText(kBoxNiceDay);
  console.GotoXY(1, 21);
  console.WriteText(stars);
  console.GotoXY(1, 24);
  RestoreCursor(console, run.videoKind);
}

}  // namespace

void RunConfigurator(Console& console, FileSystem& fs) {
  ConfiguratorRun run;
  // Must precede the questionnaire, which stores an answer only when it differs from the default.
  SetCommandDefaults(run.settings);
  RunQuestionnaire(console, run);

  console.ClearScreen();
  // Complete before the banner, whichever way the user leaves it.
  WriteConfigFile(console, fs, run.settings);

  HideCursor(console);
  console.GotoXY(1, kBannerRuleRow);
  console.WriteText(run.ruleLine);
  // The v ends the hex escape because it is no hex digit; a letter from a to f there would be read
  // as part of the character code.
  WriteCentred(console, 6, "TovixHST Configuration\xCD\xCDv" + run.settings.version + "\xCD\xCD");
  WriteTexts(console, kBannerCredits);
  WriteTexts(console, kExitPrompt);
  ClosesOnQ(console, run, kFarewell);
  ShowTerminalOptions(console, run);
}

}  // namespace tovix
