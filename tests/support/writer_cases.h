// What the writer's tests save and find: the default settings, the file
// they make byte for byte, and an older tovix.cfg that is longer than any
// new one (so that a file written over in place shows whether it was cut).
#pragma once

#include <string>

#include "settings/modem_settings.h"

namespace tovix::testing_support {

inline const std::string kDefaults = "2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n";
inline const std::string kOld = "2.17\r\nB0\r\n&G2\r\n&K2\r\nM3\r\nS11=255\r\n&A2\r\n&P1\r\n; kept by hand\r\n";

inline ModemSettings Defaults() {
  ModemSettings s;
  s.version = std::string(kConfiguratorVersion);
  SetCommandDefaults(s);
  return s;
}

}  // namespace tovix::testing_support
