// tovix_screenshots DIR: draws every screen of both programs into DIR as
// SVG pictures, and removes pictures there that no screen makes any more.
// The build's "screenshots" target runs it on docs/screens.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/screenshots/pictures.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  try {
    const fs::path directory = argv[1];
    const auto written = tovix::WritePictures(directory.string());
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".svg" && std::find(written.begin(), written.end(), name) == written.end()) {
        fs::remove(entry.path());
        std::printf("removed %s\n", entry.path().string().c_str());
      }
    }
    for (const auto& name : written) std::printf("%s\n", (directory / name).string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovix_screenshots: %s\n", e.what());
    return 1;
  }
  return 0;
}
