// The report of a sound tovix.cfg: a heading, eight rows of labels and
// values in colour, the prompt, one key, and the closing screen.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "settings/modem_settings.h"

namespace tovix {

namespace colour {
inline constexpr uint8_t kLabel = 3;  // cyan, also the closing screen
inline constexpr uint8_t kValue = 4;  // red
inline constexpr uint8_t kBracket = 15;
inline constexpr uint8_t kPrompt = 1;
}  // namespace colour

inline constexpr std::string_view kHeading = "Current Configuration for TovixHST [TOVIX.CFG]";

// One row of the report: the label from column 1, then the field's value
// from valueColumn, which is where the label ends.
struct ReportRow {
  uint8_t row;
  std::string_view label;
  uint8_t valueColumn;
  Field field;
  std::string_view suffix;  // written after the value, in its colour
};

// The rows in screen order; rows 5, 9 and 10 do not follow the file order.
inline constexpr std::array<ReportRow, kFieldCount> kReportRows = {{
    {3, "1. Current Version is: ", 24, Field::Version, ""},
    {4, "2. Modem is set to: ", 21, Field::Mode, ""},
    {5, "3. Pulse Dialing is set to: ", 29, Field::PulseDialing, ""},
    {6, "4. Guard tone is set to: ", 26, Field::GuardTone, ""},
    {7, "5. Compression is set to: ", 27, Field::Compression, ""},
    {8, "6. Modem speaker is set to be: ", 32, Field::Speaker, ""},
    {9, "7. ARQ result codes are set to be: ", 36, Field::ArqResultCodes, ""},
    {10, "8. Dialing Speed is set to be: ", 32, Field::DialSpeed, " milliseconds"},
}};

constexpr bool ValuesFollowLabels() {
  for (const ReportRow& r : kReportRows) {
    if (r.label.size() + 1 != r.valueColumn) return false;
  }
  return true;
}
static_assert(ValuesFollowLabels(), "each value starts right after its label");

constexpr bool ShowsEachFieldOnce() {
  for (int line = 1; line <= kFieldCount; ++line) {
    int shown = 0;
    for (const ReportRow& r : kReportRows) shown += r.field == static_cast<Field>(line);
    if (shown != 1) return false;
  }
  return true;
}
static_assert(ShowsEachFieldOnce(), "a row for each line of the file");

inline constexpr uint8_t kPromptRow = 25;
inline constexpr std::string_view kPromptText = "Hit Any Key To Continue";

inline constexpr std::string_view kClosingTitle = "Thank you for using TovixRead v";
inline constexpr std::string_view kClosingCredit = "Tovix set-up kit for USR HST and Dual Standard modems.";

// Shows the report of a sound record, waits for one key and shows the
// closing screen.
void ShowConfiguration(Console& console, const ModemSettings& settings, std::string_view viewerVersion);

}  // namespace tovix
