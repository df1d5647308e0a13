#include "settings/stop_hold.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "settings/posix/file_extras.h"

namespace tovix {

namespace {

// Every signal of POSIX whose default is to end the program, but those a
// fault of the program itself raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL): the
// system delivers these at once all the same. SIGABRT, SIGTRAP and SIGSYS
// sent by another process wait; abort() lets its own through.
constexpr int kPosixStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,  SIGUSR2,
                                     SIGXCPU, SIGXFSZ, SIGPROF, SIGABRT, SIGTRAP, SIGSYS,  SIGVTALRM};

// Those, the system's own beyond POSIX and the real-time signals; `highest`
// is the highest number among them.
sigset_t StopSignals(int& highest) {
  sigset_t set;
  sigemptyset(&set);
  highest = 0;
  const auto add = [&](int sig) {
    sigaddset(&set, sig);
    highest = std::max(highest, sig);
  };
  for (int sig : kPosixStopSignals) add(sig);
  std::size_t count = 0;
  const int* more = MoreStopSignals(count);
  for (std::size_t i = 0; i < count; ++i) add(more[i]);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig);
#endif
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
