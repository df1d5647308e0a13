// The keys a key decoder gives, taken and shown as (character, scan code)
// pairs for the tests of the decoder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "console/terminal/clock.h"
#include "console/terminal/key_decoder.h"

namespace tovix::terminal::decoded {

using Keys = std::vector<KeyPress>;

// The clock the tests feed the decoder by: its start, and the point a span
// after it.
inline constexpr TimePoint kStart{};
constexpr TimePoint At(Span sinceStart) { return kStart + sinceStart; }

// A key without a character: its scan code alone.
constexpr KeyPress Scan(uint8_t scan) { return {0, scan}; }

inline Keys Drain(KeyDecoder& d) {
  Keys keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

inline std::string Show(const Keys& keys) {
  std::string s;
  char buffer[16];
  for (const KeyPress& k : keys) {
    std::snprintf(buffer, sizeof buffer, "(%u,%02Xh) ", k.character, k.scan);
    s += buffer;
  }
  return s;
}

}  // namespace tovix::terminal::decoded
