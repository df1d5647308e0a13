// The pictures of every screen of both programs, taken by running the
// programs themselves on the virtual PC with scripted keys.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"

namespace tovix {

struct Picture {
  std::string file;   // name in docs/screens, "configurator-title.svg"
  std::string title;  // what the picture shows, for its <title>
  ScreenModel screen;
};

// Every picture, in the order the README shows them.
std::vector<Picture> TakePictures();

// Where the committed pictures live in the source tree.
std::string CommittedPicturesDirectory();

// Takes every picture and writes it as SVG into the directory (made when
// missing); returns the file names written.
std::vector<std::string> WritePictures(const std::string& directory);

}  // namespace tovix
