#include "settings/stop_hold.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "console/terminal/terminal_signals.h"

namespace tovix {

namespace {

// Every signal whose default is to end the program (the terminal's own
// list: the system's beyond POSIX and the real-time signals among them), but
// those a fault of the program itself raises: the system delivers these at
// once all the same. SIGABRT, SIGTRAP and SIGSYS sent by another process
// wait; abort() lets its own through. `highest` is the highest number held.
sigset_t StopSignals(int& highest) {
  sigset_t set;
  sigemptyset(&set);
  highest = 0;
  const int last = terminal::HighestSignal();
  for (int sig = 1; sig <= last; ++sig) {
    if (terminal::EndsTheProcess(sig) && !terminal::RaisedByAFault(sig)) {
      sigaddset(&set, sig);
      highest = sig;
    }
  }
  return set;
}

}  // namespace

struct StopHold::State {
  sigset_t stops;
  int highestStop = 0;
  sigset_t callerMask;
  bool finishFirst = false;
};

StopHold::StopHold() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->callerMask);
  state_->stops = StopSignals(state_->highestStop);
  pthread_sigmask(SIG_BLOCK, &state_->stops, &state_->callerMask);
}

StopHold::~StopHold() {
  const int saved = errno;
  // A signal that came meanwhile acts here.
  pthread_sigmask(SIG_SETMASK, &state_->callerMask, nullptr);
  errno = saved;
}

bool StopHold::StopRequested() const {
  if (state_->finishFirst) return false;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig = 1; sig <= state_->highestStop; ++sig) {
    if (sigismember(&state_->stops, sig) == 1 && sigismember(&pending, sig) == 1 &&
        sigismember(&state_->callerMask, sig) != 1) {
      return true;
    }
  }
  return false;
}

void StopHold::FinishFirst() { state_->finishFirst = true; }

void StopHold::ForgetFileSizeSignal() {
  if (sigismember(&state_->callerMask, SIGXFSZ) == 1) return;
  sigset_t xfsz;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  const struct timespec now {};
  const int saved = errno;
  while (sigtimedwait(&xfsz, nullptr, &now) == SIGXFSZ) {
  }
  errno = saved;
}

}  // namespace tovix
