// Linux and glibc.
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>

#include "console/terminal/system_extras.h"

namespace tovix::terminal {

// Wraps prctl, ppoll and glibc's program name, keeping no state: the caller holds the timer slack
// from PreciseTimers until RestoreTimerPrecision puts it back.
const char* ProgramShortName() { return program_invocation_short_name; }

long PreciseTimers() {
  const long old = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  return old;
}

void RestoreTimerPrecision(long saved) {
  // Skips -1, a failed read, and 0, which prctl would take as a reset to the default slack.
  if (saved > 0) ::prctl(PR_SET_TIMERSLACK, saved, 0, 0, 0);
}

// With a null mask ppoll leaves the blocked signals as they are.
int PollUntil(pollfd* fds, nfds_t count, const timespec* timeout) { return ::ppoll(fds, count, timeout, nullptr); }

const int* MoreEndingSignals(std::size_t& count) {
  // SIGIO is SIGPOLL.
  static constexpr int kMore[] = {SIGIO, SIGPWR, SIGSTKFLT};
  count = sizeof kMore / sizeof kMore[0];
  return kMore;
}

}  // namespace tovix::terminal
