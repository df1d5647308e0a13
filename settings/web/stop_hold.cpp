// Nothing in a page stops the program while it replaces tovix.cfg: a
// closed or reloaded tab ends it between two calls on the storage, each of
// which keeps a file whole.
#include "settings/stop_hold.h"

namespace tovix {

struct StopHold::State {};

StopHold::StopHold() = default;
StopHold::~StopHold() = default;

bool StopHold::StopRequested() const { return false; }

void StopHold::FinishFirst() {}

void StopHold::ForgetFileSizeSignal() {}

}  // namespace tovix
