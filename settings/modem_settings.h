// The settings record shared by both programs, and the one table of the
// values its command fields may hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovix {

struct ModemSettings {
  std::string version;
  std::string mode;
  std::string guardTone;
  std::string compression;
  std::string speaker;
  std::string dialSpeed;
  std::string arqResultCodes;
  std::string pulseDialing;
};

// Field numbers are the line numbers of tovix.cfg.
enum class Field { Version = 1, Mode, GuardTone, Compression, Speaker, DialSpeed, ArqResultCodes, PulseDialing };
inline constexpr int kFieldCount = static_cast<int>(Field::PulseDialing);
static_assert(sizeof(ModemSettings) == kFieldCount * sizeof(std::string), "one member for each line of the file");

std::string& FieldText(ModemSettings& settings, Field field);
const std::string& FieldText(const ModemSettings& settings, Field field);

// One value a command field may hold: the fragment, the option digit that
// picks it in the configurator's question, and the viewer's words for it.
struct AcceptedValue {
  std::string_view code;
  char option;
  std::string_view meaning;
  bool isDefault;
};

struct FieldValues {
  Field field;
  std::span<const AcceptedValue> values;
};

// The seven command fields, lines 2 to 8, in line order.
std::span<const FieldValues> CommandFields();
const FieldValues& ValuesOf(Field field);

// The value with this exact code (same characters, case and length), or null.
const AcceptedValue* FindValue(Field field, std::string_view code);
// The value that an option digit picks, or null.
const AcceptedValue* FindOption(Field field, char option);
const AcceptedValue& DefaultValue(Field field);

// The configurator's version, and a record holding every default.
inline constexpr std::string_view kConfiguratorVersion = "2.17";
// Sets the seven command fields to their defaults; version stays as it is.
void SetCommandDefaults(ModemSettings& settings);

// The file: eight lines, each ended by CR LF.
inline constexpr std::string_view kConfigFileName = "tovix.cfg";
std::string ConfigFileContent(const ModemSettings& settings);
// The line (1-8) of the file content that the byte at this offset is on.
uint16_t ConfigLineAt(std::string_view content, std::size_t offset);

}  // namespace tovix
