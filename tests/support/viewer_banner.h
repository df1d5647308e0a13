// What TovixRead shows on rows 1 to 5 before anything else, as the user
// reads it; the virtual PC's tests and the terminal's both expect it.
#pragma once

namespace tovix::testing_support {

inline const char* const kViewerBanner[] = {
    "TovixHST Configuration Read V1.00",
    "Part of the Tovix set-up kit for USR HST and Dual Standard modems.",
    "Shows the settings that TovixCFG.EXE wrote to tovix.cfg.",
    "6/2/90  :  ----- ----- --- ------ ----",
    "Reading Current Configuration...",
};

}  // namespace tovix::testing_support
