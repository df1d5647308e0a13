// The configurator's roads (configurator_roads.h) as the virtual PC's keys.
#pragma once

#include <cstddef>
#include <vector>

#include "console/virtual/virtual_pc.h"
#include "support/configurator_roads.h"

namespace tovix::testing_support {

// The key as the PC's keyboard gives it.
inline KeyPress PcKeyOf(char key) { return key == '\r' ? keys::Enter() : keys::Char(key); }

// The first `count` keys of the road (all of them by default).
inline std::vector<KeyPress> PcKeysOf(const RoadKeys& road, std::size_t count = std::tuple_size_v<RoadKeys>) {
  std::vector<KeyPress> keys;
  for (std::size_t i = 0; i < count && i < road.size(); ++i) keys.push_back(PcKeyOf(road[i]));
  return keys;
}

}  // namespace tovix::testing_support
