// The time the terminal platform keeps: points on the monotonic clock (when a
// byte came, when a wait ends) and spans between them (timeouts, pauses).
#pragma once

#include <chrono>

namespace tovix::terminal {

// The monotonic clock: it never goes back, nor jumps when the date is set.
struct MonotonicClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

// A point on the monotonic clock.
using TimePoint = MonotonicClock::time_point;
// A span of time: a timeout, a pause, the time between two points.
using Span = std::chrono::nanoseconds;

// Now on the monotonic clock.
inline TimePoint MonotonicNow() { return MonotonicClock::now(); }

}  // namespace tovix::terminal
