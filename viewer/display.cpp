#include "viewer/display.h"

#include <string>

namespace tovix {

namespace {

// The version is shown as it stands; every other field by the words for
// its code.
std::string_view ValueText(const ModemSettings& settings, Field field) {
  const std::string& text = FieldText(settings, field);
  if (field == Field::Version) return text;
  const AcceptedValue* value = FindValue(field, text);
  return value != nullptr ? value->meaning : std::string_view();
}

void ShowPrompt(Console& console) {
  console.SetTextColor(colour::kBracket);
  console.GotoXY(1, kPromptRow);
  console.WriteChar('[');
  console.SetTextColor(colour::kPrompt);
  console.WriteText(kPromptText);
  console.SetTextColor(colour::kBracket);
  console.WriteChar(']');
}

}  // namespace

void ShowConfiguration(Console& console, const ModemSettings& settings, std::string_view viewerVersion) {
  console.ClearScreen();
  console.GotoXY(1, 1);
  console.WriteText(kHeading);
  for (const ReportRow& r : kReportRows) {
    console.GotoXY(1, r.row);
    console.SetTextColor(colour::kLabel);
    console.WriteText(r.label);
    console.SetTextColor(colour::kValue);
    console.WriteText(ValueText(settings, r.field));
    console.WriteText(r.suffix);
  }
  ShowPrompt(console);

  // Keys typed ahead are not discarded: one already waiting ends the wait.
  console.SetTextColor(colour::kLabel);
  console.ReadKey();

  console.ClearScreen();
  console.WriteLine(std::string(kClosingTitle) + std::string(viewerVersion));
  console.WriteLine(kClosingCredit);
}

}  // namespace tovix
