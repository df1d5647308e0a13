// The configurator's roads as a user walks them: the key that answers each
// of its fourteen prompts, in order (the five switch questions, the switch
// chart, the seven modem command questions, the closing banner). A key is
// its character, as a terminal sends it; Enter is '\r'. The end-to-end
// tests type these keys in a terminal and the benchmarks measure the runs
// they make.
#pragma once

#include <array>
#include <string>

namespace tovix::testing_support {

inline constexpr int kRoadSwitchQuestions = 5;
inline constexpr int kRoadCommandQuestions = 7;
// The five switch questions, the chart, the command questions, the banner.
using RoadKeys = std::array<char, kRoadSwitchQuestions + 1 + kRoadCommandQuestions + 1>;
inline constexpr int kRoadChart = kRoadSwitchQuestions;
inline constexpr int kRoadFirstCommand = kRoadChart + 1;
inline constexpr int kRoadBanner = kRoadFirstCommand + kRoadCommandQuestions;

// The road of a typical use: 1 at auto answer (the chart shows switch 5
// up), 1 at the modem mode, 4 at the dial speed, the defaults elsewhere, on
// from the banner to the terminal options.
inline constexpr RoadKeys kTypicalRoad = {'1',  '\r', '\r', '\r', '\r', '\r', '1',
                                          '\r', '\r', '\r', '\r', '4',  '\r', '\r'};
// Every default, and Q at the banner: the farewell.
inline constexpr RoadKeys kFarewellRoad = {'\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                           '\r', '\r', '\r', '\r', '\r', '\r', 'q'};

// The key as tmux names it (send-keys).
inline std::string TmuxKeyName(char key) { return key == '\r' ? "Enter" : std::string(1, key); }

}  // namespace tovix::testing_support
