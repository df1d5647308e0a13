// The names of the hidden files the writer makes beside tovix.cfg: "." +
// the file's name + "." + eight random lower-case letters or digits + "~" +
// four more that check the eight. No name a user gives a copy by hand, or a
// backup tool gives one, has that form but by a chance of one in 36^4, so
// the writer can tell its own files from the user's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovix {

// Lower case and digits only: some file systems ignore case.
inline constexpr std::string_view kHiddenLetterSet = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kHiddenLetters = 8;

// The hidden name beside `name` for eight random letters of the set.
std::string HiddenName(std::string_view random, std::string_view name);

// Whether `entry` is a hidden name beside `name`, its check letters right.
bool IsHiddenName(std::string_view entry, std::string_view name);

}  // namespace tovix
