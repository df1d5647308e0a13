// Names for the cases of parameterised tests, so that the test list and a
// failure name the case rather than its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace tovix::testing_support {

// The text as a test name: letters and digits kept, every run of other
// characters one '_'.
inline std::string TestName(std::string_view text) {
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// A number in upper-case hex of at least this many digits, with the h.
inline std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (; value != 0 || digits > 0; value >>= 4, --digits) text.insert(text.begin(), kDigits[value & 0x0F]);
  return text + "h";
}

// For INSTANTIATE_TEST_SUITE_P: each case by its member `name`.
struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// For INSTANTIATE_TEST_SUITE_P: each case by what its PrintTo prints.
struct ByPrintout {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return TestName(::testing::PrintToString(info.param));
  }
};

}  // namespace tovix::testing_support
