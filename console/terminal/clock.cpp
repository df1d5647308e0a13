/*
 * Reads the system's monotonic clock and joins its seconds and nanoseconds into one nanosecond
 * time point.
 */
#include "console/terminal/clock.h"

#include <time.h>

namespace tovix::terminal {

MonotonicClock::time_point MonotonicClock::now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace tovix::terminal
