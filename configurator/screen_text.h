// A text placed on a screen row: at column 1 or centred.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.h"

namespace tovix {

struct ScreenText {
  enum Place : uint8_t { Left, Centred };
  uint8_t row;
  Place place;
  std::string_view text;
};

// Short names of the places, for the tables of texts.
namespace text_places {
inline constexpr ScreenText::Place L = ScreenText::Left;
inline constexpr ScreenText::Place C = ScreenText::Centred;
}  // namespace text_places

// Writes the texts in table order.
void WriteTexts(Console& console, std::span<const ScreenText> texts);

}  // namespace tovix
