/*
 * Holds the table of values that each command field accepts, and turns a settings record into the
 * text of the file. A Field's number doubles as its line number: ConfigFileContent counts through
 * the lines, casts each to a Field and lets FieldText pick the member. The lookups by code, by
 * option digit and by default go through ValuesOf, which searches the same table, so a value added
 * there is known to them all.
 */
#include "settings/modem_settings.h"

#include <iterator>
#include <stdexcept>

namespace tovix {

namespace {

constexpr AcceptedValue kMode[] = {
    {"B0", '1', "V32 Mode", false},
    {"B1", '2', "HST Mode", true},
};
constexpr AcceptedValue kGuardTone[] = {
    {"&G0", '1', "U.S./Canada [NO GUARD TONE]", true},
    {"&G1", '2', "Some European Countries [500 Hz GUARD TONE]", false},
    {"&G2", '3', "U.K./Some Commenwealth Countries [1800 Hz GUARD TONE]", false},
};
// Rows stand in code order, but the digits do not follow it: '1' picks &K1 and '2' picks &K0. An
// option must therefore be matched by its digit, as FindOption does, and not used as an index.
constexpr AcceptedValue kCompression[] = {
    {"&K0", '2', "Off", true},
    {"&K1", '1', "On", false},
    {"&K2", '3', "Auto-Enable", false},
};
constexpr AcceptedValue kSpeaker[] = {
    {"M0", '2', "Always OFF", true},
    {"M1", '1', "On Till Connection", false},
    {"M2", '3', "Always ON", false},
    {"M3", '4', "On After Dial - Off After Connection", false},
};
constexpr AcceptedValue kDialSpeed[] = {
    {"S11=40", '1', "40", false},  {"S11=50", '2', "50", true},   {"S11=60", '3', "60", false},
    {"S11=70", '4', "70", false},  {"S11=80", '5', "80", false},  {"S11=90", '6', "90", false},
    {"S11=255", '7', "255", false},
};
constexpr AcceptedValue kArqResultCodes[] = {
    {"&A0", '1', "Disabled", false},
    {"&A1", '2', "Enabled", true},
    {"&A2", '3', "Descriptive/Enabled", false},
};
constexpr AcceptedValue kPulseDialing[] = {
    {"&P0", '1', "U.S./Canada Dialing", true},
    {"&P1", '2', "U.K./Some Commenwealth Countries Dialing", false},
};

constexpr FieldValues kCommandFields[] = {
    {Field::Mode, kMode},
    {Field::GuardTone, kGuardTone},
    {Field::Compression, kCompression},
    {Field::Speaker, kSpeaker},
    {Field::DialSpeed, kDialSpeed},
    {Field::ArqResultCodes, kArqResultCodes},
    {Field::PulseDialing, kPulseDialing},
};

// Index 0 must hold Mode, which is 2, and index 6 PulseDialing, which is 8; Version has no row,
// hence the offset of two.
constexpr bool InLineOrder() {
  for (int i = 0; i < kFieldCount - 1; ++i) {
    if (kCommandFields[i].field != static_cast<Field>(i + 2)) return false;
  }
  return true;
}
static_assert(std::size(kCommandFields) == kFieldCount - 1 && InLineOrder(),
              "the accepted values of each command field, lines 2 to the last in line order");

}  // namespace

std::string& FieldText(ModemSettings& s, Field field) {
  // Casting const away is sound here because the record came in as non-const; the switch is thus
  // written just once.
  return const_cast<std::string&>(FieldText(static_cast<const ModemSettings&>(s), field));
}

const std::string& FieldText(const ModemSettings& s, Field field) {
  switch (field) {
    case Field::Version: return s.version;
    case Field::Mode: return s.mode;
    case Field::GuardTone: return s.guardTone;
    case Field::Compression: return s.compression;
    case Field::Speaker: return s.speaker;
    case Field::DialSpeed: return s.dialSpeed;
    case Field::ArqResultCodes: return s.arqResultCodes;
    case Field::PulseDialing: return s.pulseDialing;
  }
  // Reached by a number cast to Field that lies outside 1 to 8.
  throw std::invalid_argument("no such field");
}

std::span<const FieldValues> CommandFields() { return kCommandFields; }

const FieldValues& ValuesOf(Field field) {
  for (const FieldValues& f : kCommandFields) {
    if (f.field == field) return f;
  }
  throw std::invalid_argument("version has no accepted values");
}

// The pointer leads into the constant table, so it stays valid and is not to be freed. Null means
// an unknown code; asking about Version throws instead, from ValuesOf.
const AcceptedValue* FindValue(Field field, std::string_view code) {
  for (const AcceptedValue& v : ValuesOf(field).values) {
    if (v.code == code) return &v;
  }
  return nullptr;
}

const AcceptedValue* FindOption(Field field, char option) {
  for (const AcceptedValue& v : ValuesOf(field).values) {
    if (v.option == option) return &v;
  }
  return nullptr;
}

const AcceptedValue& DefaultValue(Field field) {
  for (const AcceptedValue& v : ValuesOf(field).values) {
    if (v.isDefault) return v;
  }
  // A table whose rows all have isDefault false ends here, at run time; the static_assert above
  // does not look at the defaults.
  throw std::logic_error("field without a default");
}

void SetCommandDefaults(ModemSettings& settings) {
  for (const FieldValues& f : kCommandFields) FieldText(settings, f.field) = std::string(DefaultValue(f.field).code);
}

std::string ConfigFileContent(const ModemSettings& settings) {
  std::string content;
  for (int line = 1; line <= kFieldCount; ++line) {
    content += FieldText(settings, static_cast<Field>(line));
    content += "\r\n";
  }
  return content;
}

uint16_t ConfigLineAt(std::string_view content, std::size_t offset) {
  uint16_t line = 1;
  for (std::size_t i = 0; i < offset && i < content.size(); ++i) {
    if (content[i] == '\n') ++line;
  }
  return line > kFieldCount ? kFieldCount : line;
}

}  // namespace tovix
