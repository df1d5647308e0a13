/*
 * Runs the configurator and the viewer on virtual PCs with keys queued beforehand, and saves
 * chosen screens of those runs as SVG files. TakePictures gives each run a fresh PC and picks
 * screens by key wait, by first pause or as the run left them. The first run must come before the
 * report run, which reads the file it wrote. A run that ends with a non-zero status or lacks an
 * expected wait throws, and then no picture is written.
 */
#include "tools/screenshots/pictures.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "configurator/configurator.h"
#include "configurator/questionnaire.h"
#include "console/virtual/virtual_pc.h"
#include "settings/file_system.h"
#include "support/scratch_directory.h"
#include "support/virtual_pc_roads.h"
#include "tools/screenshots/svg_screen.h"
#include "viewer/viewer.h"

namespace tovix {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each program run, removed afterwards.
using testing_support::ScratchDirectory;

// The screen at the n-th wait for a key (from 0), or just after it: the
// pause that shows the echoed answer.
const ScreenModel& AtKeyWait(const VirtualPc& pc, int n, bool afterAnswer = false) {
  const auto waits = pc.KeyWaits();
  // KeyWaits gives indexes into frames(), so the frame after a wait is one index further. With
  // waits at 4 and 9, n = 1 gives frame 9, or 10 after the answer. A wait that never came gives
  // SIZE_MAX, which fails the check below.
  const std::size_t at = static_cast<std::size_t>(n) < waits.size() ? waits[n] + (afterAnswer ? 1 : 0) : SIZE_MAX;
  if (at >= pc.frames().size()) throw std::runtime_error("the program did not wait for that key");
  return pc.frames()[at].screen;
}

// The reference points into pc's frames, so it must be copied while pc lives; Picture does so by
// holding its own ScreenModel.
const ScreenModel& FirstPause(const VirtualPc& pc) {
  for (const auto& frame : pc.frames())
    if (frame.kind == VirtualPc::WaitKind::Delay) return frame.screen;
  throw std::runtime_error("the program made no pause");
}

// The configurator, run to its end in a directory.
void RunToEnd(VirtualPc& pc, const std::string& directory, const char* what) {
  const auto files = MakeHostFileSystem(directory);
  const auto status = pc.Run([&](Console& console) { RunConfigurator(console, *files); });
  if (status != 0) throw std::runtime_error(std::string("the configurator did not end orderly: ") + what);
}

void RunViewerToEnd(VirtualPc& pc, const std::string& directory, const char* what) {
  const auto files = MakeHostFileSystem(directory);
  const auto status = pc.Run([&](Console& console) { RunViewer(console, *files); });
  if (status != 0) throw std::runtime_error(std::string("the viewer did not end orderly: ") + what);
}

// The keys of the typical road up to the closing banner.
void PressTheRoad(VirtualPc& pc) {
  for (const KeyPress& key : testing_support::PcKeysOf(testing_support::kTypicalRoad, testing_support::kRoadBanner)) {
    pc.Press(key);
  }
}

// Key waits of the configurator, counted from 0.
constexpr int kAutoAnswer = 0;
// The questionnaire's prompts take the indexes from 0 to kQuestionnairePrompts - 1, so the next
// wait is the banner's.
constexpr int kBanner = kQuestionnairePrompts;

}  // namespace

std::string CommittedPicturesDirectory() { return TOVIX_PICTURES_DIR; }

std::vector<Picture> TakePictures() {
  std::vector<Picture> pictures;
  // Outlives the first block because the report run below reads the tovix.cfg written here.
  ScratchDirectory road;

  {
    VirtualPc pc;
    PressTheRoad(pc);
    pc.Press(keys::Enter());  // terminal options
    RunToEnd(pc, road.path(), "the road to the terminal options");
    pictures.push_back({"configurator-title.svg", "TovixCFG: the title screen and its countdown", FirstPause(pc)});
    pictures.push_back({"configurator-switch-question.svg", "TovixCFG: a switch question, answered with 1",
                        AtKeyWait(pc, kAutoAnswer, true)});
    pictures.push_back({"configurator-switch-chart.svg", "TovixCFG: the DIP-switch chart", AtKeyWait(pc, kChartPrompt)});
    pictures.push_back({"configurator-command-question.svg", "TovixCFG: a modem command question, answered with 4",
                        AtKeyWait(pc, PromptOf(Field::DialSpeed), true)});
    pictures.push_back({"configurator-closing-banner.svg", "TovixCFG: the closing banner", AtKeyWait(pc, kBanner)});
    pictures.push_back({"configurator-terminal-options.svg", "TovixCFG: the terminal options", pc.screen()});
  }
  {
    ScratchDirectory other;
    VirtualPc pc;
    PressTheRoad(pc);
    pc.Press(keys::Char('Q'));
    RunToEnd(pc, other.path(), "the road to the farewell");
    pictures.push_back({"configurator-farewell.svg", "TovixCFG: the farewell screen", pc.screen()});
  }
  {
    ScratchDirectory other;
    VirtualPc pc;
    pc.Press({keys::Enter(), keys::Enter(), keys::Enter(), keys::Enter(), keys::Enter()});
    pc.Press(keys::Char('Q'));
    RunToEnd(pc, other.path(), "the quit at the chart");
    pictures.push_back({"configurator-quit.svg", "TovixCFG: quit at the chart, nothing written", pc.screen()});
  }
  {
    VirtualPc pc;
    // The report waits for one key: wait 0 shows the report, and the screen left at the end is the
    // closing one.
    pc.Press(keys::Enter());
    RunViewerToEnd(pc, road.path(), "the report");
    pictures.push_back({"viewer-report.svg", "TovixRead: the report of the file the road wrote", AtKeyWait(pc, 0)});
    pictures.push_back({"viewer-closing.svg", "TovixRead: the closing screen", pc.screen()});
  }
  {
    ScratchDirectory empty;
    VirtualPc pc;
    // No key is queued, as a missing file ends the viewer before its key wait.
    RunViewerToEnd(pc, empty.path(), "the missing file");
    pictures.push_back({"viewer-missing.svg", "TovixRead: no tovix.cfg", pc.screen()});
  }
  {
    ScratchDirectory corrupt;
    corrupt.Put("tovix.cfg", "2.17\r\nb0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n");
    VirtualPc pc;
    RunViewerToEnd(pc, corrupt.path(), "the corrupt file");
    pictures.push_back({"viewer-corrupt.svg", "TovixRead: a tovix.cfg with the mode in lower case", pc.screen()});
  }
  return pictures;
}

std::vector<std::string> WritePictures(const std::string& directory) {
  fs::create_directories(directory);
  std::vector<std::string> written;
  // All pictures are taken before the first file is opened, so a failed run leaves existing
  // pictures as they were.
  for (const Picture& picture : TakePictures()) {
    const fs::path path = fs::path(directory) / picture.file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ScreenToSvg(picture.screen, picture.title);
    // The flush brings out write errors still held back by buffering, and a failed open shows here
    // too, so a name is listed only after its file was written.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    written.push_back(picture.file);
  }
  return written;
}

}  // namespace tovix
