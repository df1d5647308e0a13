#include "settings/stop_hold.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace tovix {

namespace {

// Every signal whose default is to end the program and that may be held.
constexpr int kStopSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,  SIGUSR1,
                                SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

struct StopHold::State {
  sigset_t callerMask;
  bool finishFirst = false;
};

StopHold::StopHold() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->callerMask);
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, &state_->callerMask);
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
  for (int sig : kStopSignals) {
    if (sigismember(&pending, sig) == 1 && sigismember(&state_->callerMask, sig) != 1) return true;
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
