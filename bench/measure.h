// What the benchmarks measure of their own process.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>

namespace tovix::bench {

// CPU time of this process so far, user and system together.
inline double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The most resident memory this process has had, in kilobytes.
inline long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

inline double Milliseconds(std::chrono::nanoseconds span) { return static_cast<double>(span.count()) / 1e6; }

}  // namespace tovix::bench
