// The virtual PC, keeping every screen presented to it: the frames a
// terminal would be sent.
#pragma once

#include <vector>

#include "console/screen.h"
#include "console/virtual/virtual_pc.h"

namespace tovix::terminal_model {

class PresentedFrames : public VirtualPc {
 public:
  void Present(const ScreenModel& screen) override {
    VirtualPc::Present(screen);
    presented.push_back(screen);
  }
  std::vector<ScreenModel> presented;
};

}  // namespace tovix::terminal_model
