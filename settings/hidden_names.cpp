/*
 * Builds the names of the writer's hidden files and recognises them again. Both directions run the
 * same CheckLetters over the same name and random letters, so what HiddenName makes from eight
 * letters of the set passes IsHiddenName for that name and, but for a chance match, for no other.
 */
#include "settings/hidden_names.h"

#include <cstdint>

namespace tovix {

namespace {

constexpr char kCheckMark = '~';
constexpr std::size_t kCheckLetters = 4;

constexpr bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// FNV-1a over the file's name and the random letters, written out in the
// letter set.
std::string CheckLetters(std::string_view random, std::string_view name) {
  uint32_t hash = 2166136261u;
  // The "~" between the parts keeps the name "ab" with "c" apart from "a" with "bc".
  for (std::string_view part : {name, std::string_view("~"), random}) {
    for (char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  std::string check;
  for (std::size_t i = 0; i < kCheckLetters; ++i) {
    check += kHiddenLetterSet[hash % kHiddenLetterSet.size()];
    hash /= kHiddenLetterSet.size();
  }
  return check;
}

}  // namespace

std::string HiddenName(std::string_view random, std::string_view name) {
  std::string hidden = ".";
  hidden.append(name).append(".").append(random);
  hidden += kCheckMark;
  return hidden + CheckLetters(random, name);
}

bool IsHiddenName(std::string_view entry, std::string_view name) {
  // For "tovix.cfg", nine characters, prefix is 11 and the whole entry must be 11 + 8 + 1 + 4 = 24
  // long.
  const std::size_t prefix = name.size() + 2;
  // The length is tested first, so each index and substr after it stays inside the entry.
  if (entry.size() != prefix + kHiddenLetters + 1 + kCheckLetters || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[prefix - 1] != '.' ||
      entry[prefix + kHiddenLetters] != kCheckMark) {
    return false;
  }
  const std::string_view random = entry.substr(prefix, kHiddenLetters);
  for (char c : random) {
    if (!IsLetterOrDigit(c)) return false;
  }
  return entry.substr(prefix + kHiddenLetters + 1) == CheckLetters(random, name);
}

}  // namespace tovix
