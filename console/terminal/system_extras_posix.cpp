// Plain POSIX.1-2008: no program name, the scheduler's own timer precision,
// poll in whole milliseconds (rounded up, so that no wait ends early), and of
// the signals beyond POSIX's own only SIGPOLL, where there is one (XSI).
#include <signal.h>

#include <climits>

#include "console/terminal/system_extras.h"

namespace tovix::terminal {

const char* ProgramShortName() { return nullptr; }

long PreciseTimers() { return 0; }

void RestoreTimerPrecision(long) {}

int PollUntil(pollfd* fds, nfds_t count, const timespec* timeout) {
  int milliseconds = -1;
  if (timeout != nullptr) {
    const long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_nsec + 999999) / 1000000;
    milliseconds = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }
  return ::poll(fds, count, milliseconds);
}

const int* MoreEndingSignals(std::size_t& count) {
#ifdef SIGPOLL
  static constexpr int kMore[] = {SIGPOLL};
  count = 1;
  return kMore;
#else
  count = 0;
  return nullptr;
#endif
}

}  // namespace tovix::terminal
