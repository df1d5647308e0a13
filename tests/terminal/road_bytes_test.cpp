// The bytes the renderer sends for the programs' roads, frame by frame as
// the virtual PC presents them: no road may take more than it takes today.
// With TOVIX_ROAD_BYTES_DIR set, every road's bytes are also written there,
// one file a road and setting, to compare two builds byte for byte.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "console/terminal/renderer.h"
#include "settings/file_system.h"
#include "support/presented_frames.h"
#include "support/scratch_directory.h"
#include "support/terminal_model.h"
#include "viewer/viewer.h"

namespace tovix::terminal {
namespace {

namespace model = terminal_model;

struct Road {
  const char* name;
  bool viewer;
  std::vector<KeyPress> keys;
};

// In the order they run in one directory: the viewer reads what the first
// road saved.
std::vector<Road> Roads() {
  const KeyPress e = keys::Enter();
  const KeyPress one = keys::Digit(1), four = keys::Digit(4);
  return {
      // Title to terminal options: 1 at auto answer, 1 at the modem mode,
      // 4 at the dial speed, the defaults elsewhere.
      {"configurator_default", false, {one, e, e, e, e, e, one, e, e, e, e, four, e, e}},
      {"viewer_report", true, {e}},
      // Every default, Q at the closing banner.
      {"configurator_farewell", false, {e, e, e, e, e, e, e, e, e, e, e, e, e, keys::Char('q')}},
  };
}

std::vector<std::vector<ScreenModel>> PresentedRoads() {
  const testing_support::ScratchDirectory directory("tovix-road-bytes");
  const auto fs = MakeHostFileSystem(directory.path());
  std::vector<std::vector<ScreenModel>> roads;
  for (const Road& road : Roads()) {
    model::PresentedFrames pc;
    for (const KeyPress& key : road.keys) pc.Press(key);
    pc.Run([&](Console& console) { road.viewer ? RunViewer(console, *fs) : RunConfigurator(console, *fs); });
    roads.push_back(pc.presented);
  }
  return roads;
}

// How the terminal is drawn on.
struct Setting {
  const char* name;
  bool repeat;
  bool pcColours;  // a light terminal
  bool backColourErase;
};

constexpr Setting kDark{"dark", true, false, false};
constexpr Setting kDarkNoRepeat{"dark_no_rep", false, false, false};
constexpr Setting kLight{"light", true, true, false};
constexpr Setting kLightBce{"light_bce", false, true, true};

// The bytes of a road drawn frame by frame, each frame checked on a model
// of the terminal.
std::string Render(const std::vector<ScreenModel>& frames, const Setting& setting, const std::string& road) {
  Renderer renderer;
  renderer.SetRepeat(setting.repeat);
  renderer.DrawPcColours(setting.pcColours);
  renderer.SetBackColourErase(setting.backColourErase);
  model::TerminalModel terminal({kColumns, kRows, setting.backColourErase, setting.repeat});
  std::string bytes;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string_view frame = renderer.Frame(frames[i]);
    terminal.Feed(frame);
    bytes += frame;
    EXPECT_EQ(model::Differences(terminal, frames[i], {0x07, setting.pcColours}), "") << road << " " << setting.name << " frame " << i;
  }
  // A fault (lines deleted, which a terminal may keep in its scrollback).
  for (const std::string& fault : terminal.faults()) ADD_FAILURE() << road << " " << setting.name << ": " << fault;
  if (const char* dir = getenv("TOVIX_ROAD_BYTES_DIR")) {
    std::ofstream(std::string(dir) + "/" + road + "." + setting.name, std::ios::binary) << bytes;
  }
  return bytes;
}

// What each road takes today. On a terminal the programs' start and end come
// on top (114 bytes today: road_bench's 4 796, 5 292, 1 008 and 4 414 for the
// first four). On a light terminal the screen is cleared in the terminal's
// own colours, which a window larger than 80 x 25 keeps beyond it, and the
// black of the screen drawn. Rows only move down, inside a region of their
// own, and no line is deleted, so that none lands in the terminal's
// scrollback; a run blanked so has its last row erased on its own: 34, 231
// and 55 bytes more than deleting lines took.
TEST(RoadBytes, NoRoadTakesMoreThanToday) {
  const auto roads = PresentedRoads();
  ASSERT_EQ(roads.size(), 3u);
  const struct {
    std::size_t road;
    Setting setting;
    std::size_t most;
  } cases[] = {
      {0, kDark, 4682},
      {0, kDarkNoRepeat, 5178},
      {1, kDark, 894},
      {2, kDark, 4300},
      {0, kLight, 5117},
      {1, kLight, 1189},
      {2, kLightBce, 5349},
  };
  for (const auto& c : cases) {
    const std::string road = Roads()[c.road].name;
    const std::size_t bytes = Render(roads[c.road], c.setting, road).size();
    EXPECT_LE(bytes, c.most) << road << " " << c.setting.name;
  }
}

}  // namespace
}  // namespace tovix::terminal
