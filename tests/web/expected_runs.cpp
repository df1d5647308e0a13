// The runs the page's tests replay, as the virtual PC shows them: for each,
// the program, the keys (pressed once the program waits for a key), the file
// beforehand, and what the run must show at every wait, at its end, and
// leave in tovix.cfg. Printed as JSON for the tests under node and in
// Chromium, so that the page is held to the same screens as the programs'
// own tests.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "console/pc_keys.h"
#include "console/virtual/virtual_pc.h"
#include "console/web/teletype.h"
#include "settings/file_system.h"
#include "support/fault_file_system.h"
#include "support/scratch_directory.h"
#include "viewer/viewer.h"

namespace tovix {
namespace {

using testing_support::Call;
using testing_support::FaultFileSystem;
using testing_support::ScratchDirectory;

constexpr int kShift = 1, kCtrl = 2, kAlt = 4;

struct Key {
  PcKey key;
  int modifiers = 0;
};

struct Run {
  const char* name;
  bool configurator;
  std::vector<Key> keys;
  std::optional<std::string> fileBefore;
  bool storageFull = false;  // every new file fails to reach the storage
};

constexpr const char* kRoadFile = "2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n";

// The road of a typical use, as the end-to-end road types it: 1 at auto
// answer, past the chart, 1 at the modem mode, 4 at the dial speed.
std::vector<Key> Road() {
  const PcKey enter = PcKey::Enter;
  return {{PcKey::Digit1}, {enter}, {enter}, {enter}, {enter}, {enter}, {PcKey::Digit1}, {enter},
          {enter},         {enter}, {enter}, {PcKey::Digit4}, {enter}};
}

std::vector<Key> Then(std::vector<Key> keys, std::initializer_list<Key> more) {
  keys.insert(keys.end(), more);
  return keys;
}

std::vector<Run> Runs() {
  const Key quit{PcKey::Q, kShift};
  const Key enter{PcKey::Enter};
  return {
      {"road", true, Then(Road(), {enter}), std::nullopt},
      {"farewell", true, Then(Road(), {quit}), std::string(kRoadFile)},
      {"quit at the chart", true, {enter, enter, enter, enter, enter, quit}, std::nullopt},
      {"storage full", true, Road(), std::string(kRoadFile), true},
      {"viewer", false, {{PcKey::Space}}, std::string(kRoadFile)},
      {"viewer, no file", false, {}, std::nullopt},
      {"viewer, corrupt file", false, {}, std::string("2.17\r\nB7\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n")},
  };
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// A key's name as a JSON string.
std::string Quoted(const char* name) {
  std::string quoted = "\"";
  for (const char* c = name; *c != 0; ++c) {
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  return quoted + "\"";
}

std::string Screen(const ScreenModel& screen) {
  std::string cells;
  for (const Cell& cell : screen.cells) {
    cells += static_cast<char>(cell.ch);
    cells += static_cast<char>(cell.attr);
  }
  const CursorState& c = screen.cursor;
  return "{\"cells\":\"" + Hex(cells) + "\",\"cursor\":[" + std::to_string(c.column) + "," + std::to_string(c.row) +
         "," + std::to_string(c.firstLine) + "," + std::to_string(c.lastLine) + "]}";
}

int KeyCode(const Key& key) {
  const auto press = PcKeyPress(key.key, (key.modifiers & kShift) != 0, (key.modifiers & kCtrl) != 0,
                                (key.modifiers & kAlt) != 0);
  return 0x10000 | (press->scan << 8) | press->character;
}

std::string Print(const Run& run) {
  ScratchDirectory dir("tovix-web-expected");
  if (run.fileBefore) dir.Put("tovix.cfg", *run.fileBefore);
  FaultFileSystem fs(dir.path());
  if (run.storageFull) fs.Fail({Call::Sync, 0, {FileFault::DiskFull, 0}});
  VirtualPc pc;
  std::string keys;
  for (const Key& key : run.keys) {
    const auto press = PcKeyPress(key.key, (key.modifiers & kShift) != 0, (key.modifiers & kCtrl) != 0,
                                  (key.modifiers & kAlt) != 0);
    pc.Press(*press);
    keys += std::string(keys.empty() ? "" : ",") + "{\"name\":" + Quoted(CodesOf(key.key).name) + ",\"modifiers\":" +
            std::to_string(key.modifiers) + ",\"code\":" + std::to_string(KeyCode(key)) + "}";
  }
  const auto status = run.configurator ? pc.Run([&](Console& c) { RunConfigurator(c, fs); })
                                       : pc.Run([&](Console& c) { RunViewer(c, fs); });
  std::string frames;
  for (const auto& frame : pc.frames()) {
    frames += std::string(frames.empty() ? "" : ",") + "{\"wait\":" +
              (frame.kind == VirtualPc::WaitKind::Delay ? std::to_string(frame.milliseconds) : "null") +
              ",\"screen\":" + Screen(frame.screen) + "}";
  }
  ScreenModel last = pc.screen();
  web::Teletype(last, pc.standardOutput());
  const auto file = dir.Read("tovix.cfg");
  return "{\"name\":\"" + std::string(run.name) + "\",\"program\":\"" +
         (run.configurator ? "TovixCFG" : "TovixRead") + "\",\"keys\":[" + keys + "],\"fileBefore\":" +
         (run.fileBefore ? "\"" + Hex(*run.fileBefore) + "\"" : "null") +
         ",\"storageFull\":" + (run.storageFull ? "true" : "false") + ",\"status\":" +
         (status ? std::to_string(*status) : "null") + ",\"frames\":[" + frames + "],\"last\":" + Screen(last) +
         ",\"file\":" + (file ? "\"" + Hex(*file) + "\"" : "null") + "}";
}

std::string KeyTable() {
  std::string table;
  for (int i = 0; i < static_cast<int>(PcKey::Count); ++i) {
    const PcKey key = static_cast<PcKey>(i);
    table += std::string(table.empty() ? "" : ",") + "{\"name\":" + Quoted(CodesOf(key).name) + ",\"forms\":[";
    for (int modifiers : {0, kShift, kCtrl, kAlt}) {
      const auto press = PcKeyPress(key, (modifiers & kShift) != 0, (modifiers & kCtrl) != 0, (modifiers & kAlt) != 0);
      table += std::string(modifiers == 0 ? "" : ",") +
               (press ? std::to_string(0x10000 | (press->scan << 8) | press->character) : "0");
    }
    table += "]}";
  }
  return table;
}

}  // namespace
}  // namespace tovix

int main() {
  std::string runs;
  for (const auto& run : tovix::Runs()) runs += std::string(runs.empty() ? "" : ",\n") + tovix::Print(run);
  std::printf("{\"runs\":[\n%s\n],\n\"keys\":[%s]}\n", runs.c_str(), tovix::KeyTable().c_str());
  return 0;
}
