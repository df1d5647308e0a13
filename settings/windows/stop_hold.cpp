// The console runs control signals (Ctrl-C, Ctrl-Break, closing the window,
// logging off) on a thread of their own; one that comes during the
// replacement waits for it, so the program never ends with a file half made.
#include "settings/stop_hold.h"

#include <windows.h>

namespace tovix {

namespace {

// How long a signal may hold the program's end back for the replacement;
// Windows itself ends a closing console's programs after about 5 seconds.
constexpr DWORD kHoldLimit = 10000;

// Set while no replacement is under way.
HANDLE ReplacementDone() {
  static const HANDLE done = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return done;
}

BOOL WINAPI HoldEndForReplacement(DWORD) {
  WaitForSingleObject(ReplacementDone(), kHoldLimit);
  return FALSE;  // the signal goes on to the console's own handling
}

}  // namespace

struct StopHold::State {};

StopHold::StopHold() : state_(std::make_unique<State>()) {
  ResetEvent(ReplacementDone());
  SetConsoleCtrlHandler(&HoldEndForReplacement, TRUE);
}

StopHold::~StopHold() {
  SetEvent(ReplacementDone());
  SetConsoleCtrlHandler(&HoldEndForReplacement, FALSE);
}

// A signal waits in its own thread and acts once released: nothing to
// begin again.
bool StopHold::StopRequested() const { return false; }

void StopHold::FinishFirst() {}

void StopHold::ForgetFileSizeSignal() {}

}  // namespace tovix
