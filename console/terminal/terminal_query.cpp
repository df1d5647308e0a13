/*
 * Turns the terminal's replies at the start into decisions about characters, colours and modes.
 * Take sorts one whole reply at a time into the fields of TerminalAnswers, and Utf8, Repeats and
 * ModeState read their conclusions from those fields. ChooseCharacters then weighs them against
 * what CharactersOfLocale found, while IsLight judges a background that came from a reply or from
 * ColourFgBgBackground. The parsers check length and digits before they convert, so malformed text
 * gives nullopt or is passed over. The two position reports look alike, so they must be taken in
 * the order they were asked for.
 */
#include "console/terminal/terminal_query.h"

#include <cmath>

#include "console/command_line.h"

namespace tovix::terminal {

namespace {

// x to the power 2.4 for x in (0, 1]: x squared times the fifth root of x
// squared, found by Newton's method from above. The programs need no maths
// library for it, and so load none.
double Power24(double x) {
  const double square = x * x;
  // The fifth root of a number in (0, 1] is at most 1, so starting at 1 the steps only fall
  // towards it.
  double root = 1;
  for (int i = 0; i < 200; ++i) {
    const double next = (4 * root + square / (root * root * root * root)) / 5;
    // Once rounding keeps a step from falling, the root is as close as a double gets; the count of
    // 200 is only a bound.
    if (!(next < root)) break;
    root = next;
  }
  return square * root;
}

// The sRGB transfer curve undone: a straight line near black, a power above it. The line also
// keeps zero away from Power24, whose argument here is at least about 0.09.
double Linear(double part) { return part <= 0.04045 ? part / 12.92 : Power24((part + 0.055) / 1.055); }

// Scales by the largest value of the same number of digits, so that full intensity is 1 at any
// length: `f` is 15/15, `ff` 255/255, and `8` is 8/15.
std::optional<double> HexPart(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + d;
  }
  return value / static_cast<double>((1u << (4 * digits.size())) - 1);
}

// A mode's state from the parameters of its report, `n ; s $` before the
// final y.
std::optional<std::pair<unsigned, unsigned>> ModeReport(std::string_view parameters) {
  const std::size_t semicolon = parameters.find(';');
  // For `1;2$` the semicolon is at 1 and the size 4, which is 1 + 3: exactly one state digit and
  // the `$` follow. The size is compared before the characters after the semicolon are read. At
  // most nine digits before it keep std::stoul from throwing and the value within 32 bits.
  if (semicolon == std::string_view::npos || semicolon == 0 || semicolon > 9 ||
      parameters.size() != semicolon + 3 || parameters.back() != '$' || parameters[semicolon + 1] < '0' ||
      parameters[semicolon + 1] > '4') {
    return std::nullopt;
  }
  const std::string number(parameters.substr(0, semicolon));
  if (number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::pair{static_cast<unsigned>(std::stoul(number)), static_cast<unsigned>(parameters[semicolon + 1] - '0')};
}

// A number of one to three digits.
std::optional<unsigned> SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// A codeset's name in lower case without its dashes and underscores.
std::string PlainName(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    plain += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return plain;
}

}  // namespace

LocaleCharacters CharactersOfLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  std::string_view name;
  // The first variable that is set and not empty decides alone, even when it names no codeset:
  // LC_ALL=C hides a LANG of en_US.UTF-8 and gives kUnnamed.
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  // language_TERRITORY.codeset@modifier
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return LocaleCharacters::kUnnamed;
  // `de_DE.ISO-8859-1@euro` gives `iso88591`. Without an `@` the count comes out huge, and substr
  // cuts it to the end of the name.
  const std::string codeset = PlainName(name.substr(dot + 1, name.find('@', dot) - dot - 1));
  if (codeset == "utf8") return LocaleCharacters::kUtf8;
  if (codeset == "iso88591" || codeset == "latin1") return LocaleCharacters::kLatin1;
  return codeset.empty() ? LocaleCharacters::kUnnamed : LocaleCharacters::kOther;
}

TerminalCharacters ChooseCharacters(const TerminalAnswers& answers, LocaleCharacters locale, bool linuxConsole) {
  TerminalCharacters characters;
  characters.lineDrawing = answers.attributes || linuxConsole;
  const std::optional<bool> utf8 = answers.Utf8();
  // An empty optional equals neither true nor false, so a terminal that did not report falls
  // through to the locale. There kUtf8 and kUnnamed keep the default set.
  if (utf8 == true) {
    characters.set = CharacterSet::kUtf8;
  } else if (utf8 == false) {
    characters.set = locale == LocaleCharacters::kLatin1 ? CharacterSet::kLatin1 : CharacterSet::kAscii;
  } else if (locale == LocaleCharacters::kLatin1) {
    characters.set = CharacterSet::kLatin1;
  } else if (locale == LocaleCharacters::kOther) {
    characters.set = CharacterSet::kAscii;
  }
  return characters;
}

std::optional<TerminalCharacters> CharactersNamed(const char* word) {
  if (word == nullptr) return std::nullopt;
  const auto named = CharactersOf(word);
  if (!named) return std::nullopt;
  switch (*named) {
    case CharactersWord::kUtf8:
      return TerminalCharacters{CharacterSet::kUtf8, false};
    case CharactersWord::kLatin1:
      return TerminalCharacters{CharacterSet::kLatin1, false};
    case CharactersWord::kAscii:
      return TerminalCharacters{CharacterSet::kAscii, false};
    case CharactersWord::kCp437:
      return TerminalCharacters{CharacterSet::kCp437, false};
    case CharactersWord::kLineDrawing:
      return TerminalCharacters{CharacterSet::kAscii, true};
  }
  return std::nullopt;
}

// The weights add up to 1, so a grey's luminance is Linear of its part. The threshold is about
// 0.179: a grey of 0x80 (about 0.216) is light, one of 0x70 (about 0.162) is not.
bool IsLight(const ReportedColour& colour) {
  const double y = 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) + 0.0722 * Linear(colour.blue);
  // Contrast with black (y + 0.05) / 0.05 equals that with white
  // 1.05 / (y + 0.05) at y = sqrt(0.0525) - 0.05.
  return y > std::sqrt(0.0525) - 0.05;
}

std::optional<ReportedColour> ParseReportedColour(std::string_view text) {
  constexpr std::string_view kPrefix = "rgb:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    // The last part takes all the text that is left, so a fourth part or trailing characters reach
    // HexPart and are refused there.
    const std::size_t slash = i < 2 ? text.find('/') : text.size();
    if (slash == std::string_view::npos) return std::nullopt;
    const auto part = HexPart(text.substr(0, slash));
    if (!part) return std::nullopt;
    parts[i] = *part;
    text.remove_prefix(i < 2 ? slash + 1 : slash);
  }
  return ReportedColour{parts[0], parts[1], parts[2]};
}

std::optional<ReportedColour> ColourFgBgBackground(std::string_view text) {
  // The 16 colours of a VGA as terminals number them (ANSI order).
  static constexpr uint8_t kPalette[16][3] = {
      {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
      {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
      {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
  // The background is the last field in both forms: `15;default;0` gives index 0, black. A word
  // such as `default` in that place is too long for an index and gives nullopt.
  const std::size_t semicolon = text.rfind(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view last = text.substr(semicolon + 1);
  if (last.empty() || last.size() > 2 || last.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int index = last.size() == 1 ? last[0] - '0' : (last[0] - '0') * 10 + (last[1] - '0');
  if (index > 15) return std::nullopt;
  const auto& rgb = kPalette[index];
  return ReportedColour{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
}

std::string AskMode(unsigned mode) { return "\x1b[?" + std::to_string(mode) + "$p"; }

std::optional<bool> TerminalAnswers::Utf8() const {
  // Both reports are needed. With a repeat, a UTF-8 terminal reports columns 3 and 4; one that
  // shows two bytes as two columns reports, say, 4 and 6, a difference of 2.
  if (!repeatColumn || !glyphColumn) return std::nullopt;
  return *glyphColumn == *repeatColumn + 1;
}

bool TerminalAnswers::Repeats() const {
  // A second column before the first would wrap the unsigned subtraction below.
  if (!repeatColumn || !glyphColumn || *glyphColumn < *repeatColumn) return false;
  const unsigned width = *glyphColumn - *repeatColumn;
  // The glyph starts at column 1 and takes `width`, its repeat one more. Columns 3 and 4 give 3 ==
  // 1 + 1 + 1, repeated; columns 2 and 3 give 2 against 3, not repeated.
  return *repeatColumn == 1 + width + 1;
}

// The first report of a mode counts if it came twice. A result of 0 does not tell an unreported
// mode from one reported as not known.
unsigned TerminalAnswers::ModeState(unsigned mode) const {
  for (const auto& [number, state] : modes) {
    if (number == mode) return state;
  }
  return 0;
}

void TerminalAnswers::Take(std::string_view reply) {
  constexpr std::string_view kPrivate = "\x1b[?", kBackground = "\x1b]11;";
  if (reply.starts_with(kBackground)) {
    // A colour that cannot be parsed leaves an earlier one in place.
    if (const auto colour = ParseReportedColour(reply.substr(kBackground.size()))) background = colour;
    return;
  }
  if (reply.starts_with("\x1b[") && reply.back() == 'R') {
    // `CSI row ; column R`, of the probe's row.
    const std::size_t semicolon = reply.find(';');
    if (semicolon == std::string_view::npos) return;
    const auto row = SmallNumber(reply.substr(2, semicolon - 2));
    const auto column = SmallNumber(reply.substr(semicolon + 1, reply.size() - semicolon - 2));
    // An unreadable row is an empty optional, which also differs from kProbeRow.
    if (row != kProbeRow || !column) return;
    // The reports carry no mark of their question, so arrival order tells them apart; a third one
    // is ignored.
    if (!repeatColumn) {
      repeatColumn = column;
    } else if (!glyphColumn) {
      glyphColumn = column;
    }
    return;
  }
  if (reply.starts_with("\x1b[>4;") && reply.back() == 'm') {
    // The prefix is five characters and the final `m` one more, hence size - 6 for the number
    // between.
    if (const auto state = SmallNumber(reply.substr(5, reply.size() - 6))) otherKeys = state;
    return;
  }
  // A bare prefix has no final byte, and the length of the parameters would wrap below zero.
  if (!reply.starts_with(kPrivate) || reply.size() == kPrivate.size()) return;
  const char final = reply.back();
  const std::string_view parameters = reply.substr(kPrivate.size(), reply.size() - kPrivate.size() - 1);
  if (final == 'y') {
    if (const auto mode = ModeReport(parameters)) modes.push_back(*mode);
  } else if (final == 'c') {
    // The parameters do not matter: that the terminal answered at all is what ChooseCharacters
    // uses.
    attributes = true;
  } else if (final == 'u' && !parameters.empty() && parameters.size() <= 9 &&
             parameters.find_first_not_of("0123456789") == std::string_view::npos) {
    // Flags of 0 are stored too, since having a value is what shows that the protocol is spoken.
    // The limit of nine digits keeps std::stoul in range.
    keyboardFlags = static_cast<unsigned>(std::stoul(std::string(parameters)));
  }
}

}  // namespace tovix::terminal
