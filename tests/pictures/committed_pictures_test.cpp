// The pictures in docs/screens must show what the programs show today.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/screenshots/pictures.h"

namespace tovix {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that two pictures compare byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Only builds text for the failure messages; nothing is run. With TOVIX_BUILD_DIR unset it gives
// "cmake --build build --target screenshots".
std::string RefreshCommand() {
  const char* build = std::getenv("TOVIX_BUILD_DIR");
  return std::string("cmake --build ") + (build ? build : "build") + " --target screenshots";
}

TEST(CommittedPictures, MatchWhatTheProgramsShow) {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string that ends in
  // them; afterwards it holds the new directory's path.
  std::string pattern = (fs::temp_directory_path() / "tovix-fresh-pictures-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path fresh = pattern;
  const fs::path committed = CommittedPicturesDirectory();

  // The returned names are relative: each is looked up both in the fresh directory and in the
  // committed one.
  const auto written = WritePictures(fresh.string());
  // Decides only whether the fresh directory is deleted. A leftover committed picture fails the
  // test without clearing it, as there is no fresh copy to compare it with.
  bool allMatch = true;
  for (const auto& name : written) {
    const fs::path mine = committed / name;
    // ADD_FAILURE does not end the test, so one run reports every missing or stale picture.
    if (!fs::exists(mine)) {
      ADD_FAILURE() << "docs/screens/" << name << " is missing; make it with: " << RefreshCommand();
      allMatch = false;
    } else if (Slurp(mine) != Slurp(fresh / name)) {
      ADD_FAILURE() << "docs/screens/" << name << " no longer matches the screen (the program now draws "
                    << (fresh / name).string() << "); refresh with: " << RefreshCommand();
      allMatch = false;
    }
  }
  // directory_iterator throws on a directory that does not exist, hence the check first.
  if (fs::exists(committed)) {
    for (const auto& entry : fs::directory_iterator(committed)) {
      const std::string name = entry.path().filename().string();
      // The opposite direction: a committed .svg that was not written just now is a leftover.
      // Files with other extensions are ignored.
      if (entry.path().extension() == ".svg" && std::find(written.begin(), written.end(), name) == written.end())
        ADD_FAILURE() << "docs/screens/" << name << " shows no screen any more; remove it with: "
                      << RefreshCommand();
    }
  }
  // Fresh copies of stale pictures stay for a look; otherwise nothing is left.
  if (allMatch) fs::remove_all(fresh);
}

// Each picture is taken at the right moment of the run: it shows its screen.
TEST(CommittedPictures, EachShowsItsScreen) {
  // `text` may stand anywhere in the row but must match letter for letter, odd spellings included.
  // Rows run from 1 to 25, and a file may appear again to check another row.
  struct Expected {
    const char* file;
    int row;
    const char* text;
  };
  const Expected cases[] = {
      {"configurator-title.svg", 5, "[VGA-Color Video Adapter Detected]"},
      {"configurator-title.svg", 25, "[6]"},
      {"configurator-switch-question.svg", 1, "Do you require AutoAnswser:"},
      {"configurator-switch-question.svg", 25, "Cmd> 1"},
      {"configurator-switch-chart.svg", 12, "UP  UP  DN  UP  UP  UP  UP  DN  UP  UP"},
      {"configurator-command-question.svg", 6, "How fast do you want your modem to dial: "},
      {"configurator-command-question.svg", 25, "Cmd> 4"},
      {"configurator-closing-banner.svg", 24, "Hit <Q> to Exit or Any Other Key For Terminal Options: "},
      {"configurator-terminal-options.svg", 1, "Terminal Options [For HST modems]"},
      {"configurator-farewell.svg", 4, "Have a nice day!"},
      {"configurator-quit.svg", 1, "Thank you for using Tovix Configuration v2.17"},
      {"viewer-report.svg", 4, "2. Modem is set to: V32 Mode"},
      {"viewer-report.svg", 10, "8. Dialing Speed is set to be: 70 milliseconds"},
      {"viewer-closing.svg", 1, "Thank you for using TovixRead v1.00"},
      {"viewer-missing.svg", 6, "TovixHST Configuration file is missing..."},
      {"viewer-corrupt.svg", 6, "TovixHST Configuration file is corrupt."},
  };
  const auto pictures = TakePictures();
  for (const Expected& e : cases) {
    const auto picture = std::find_if(pictures.begin(), pictures.end(),
                                      [&](const Picture& p) { return p.file == e.file; });
    // Must be fatal: the next check dereferences the iterator.
    ASSERT_NE(picture, pictures.end()) << e.file;
    EXPECT_NE(picture->screen.RowText(e.row).find(e.text), std::string::npos)
        << e.file << " row " << e.row << ": " << picture->screen.RowText(e.row);
  }
}

}  // namespace
}  // namespace tovix
