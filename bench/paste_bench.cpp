// Figures of the terminal platform under a large paste: a countdown of
// 100 ms pauses while 1 MB and 10 MB are pasted, how late any pause ends,
// how long emptying the keyboard takes while the paste still arrives, the
// CPU time, and how much the resident memory grows. The platform runs on a
// pseudo-terminal; a second thread plays the terminal pasting as fast as
// the platform reads.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/measure.h"
#include "console/terminal/clock.h"
#include "console/terminal/terminal_platform.h"
#include "support/pty.h"

using namespace tovix;
using terminal::MonotonicNow;
using terminal::Span;
using terminal::TimePoint;

using tovix::bench::CpuSeconds;
using tovix::bench::Milliseconds;
using tovix::bench::PeakResidentKb;

namespace {

void Measure(std::size_t pasteBytes) {
  const testing_support::Pty pty;
  const int master = pty.master(), tty = pty.terminal();
  // Whatever the platform sends (its questions, frames) is read and dropped.
  const testing_support::PtyDrain drain(pty);
  {
    terminal::TerminalPlatform platform(tty, tty);
    platform.Start();
    platform.SetBreakChecking(false);
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += "Paste\x1b[A\xc3\xa9\r";
    const long peakBefore = PeakResidentKb();
    const double cpuBefore = CpuSeconds();
    std::atomic<bool> pasted = false;
    const TimePoint start = MonotonicNow();
    std::thread paster([&] {
      for (std::size_t sent = 0; sent < pasteBytes; sent += chunk.size()) {
        [[maybe_unused]] auto n = ::write(master, chunk.data(), chunk.size());
      }
      pasted = true;
    });
    // The countdown: pauses of 100 ms one after the other.
    Span worstLate{};
    int pauses = 0;
    while (!pasted) {
      const TimePoint due = MonotonicNow() + std::chrono::milliseconds(100);
      platform.Wait(100);
      worstLate = std::max(worstLate, MonotonicNow() - due);
      ++pauses;
    }
    const TimePoint pasteEnd = MonotonicNow();
    paster.join();
    platform.Wait(1);
    const TimePoint flushStart = MonotonicNow();
    platform.FlushKeys();
    const Span flushTime = MonotonicNow() - flushStart;
    std::printf("paste of %5.1f MB: arrived in %7.1f ms over %d pauses of 100 ms; latest pause end +%.2f ms; "
                "keyboard emptied in %.3f ms; CPU %.3f s (%.1f ns a byte); peak resident memory +%ld kB; "
                "keys dropped %llu\n",
                static_cast<double>(pasteBytes) / (1024 * 1024), Milliseconds(pasteEnd - start), pauses, Milliseconds(worstLate),
                Milliseconds(flushTime), CpuSeconds() - cpuBefore,
                (CpuSeconds() - cpuBefore) * 1e9 / static_cast<double>(pasteBytes), PeakResidentKb() - peakBefore,
                static_cast<unsigned long long>(platform.keysDropped()));

    // Emptying the keyboard while a paste still arrives: in one step, and
    // as keys taken one by one while any waits (which ends with the paste).
    pasted = false;
    std::thread again([&] {
      for (std::size_t sent = 0; sent < pasteBytes; sent += chunk.size()) {
        [[maybe_unused]] auto n = ::write(master, chunk.data(), chunk.size());
      }
      pasted = true;
    });
    platform.Wait(5);
    const TimePoint oneStart = MonotonicNow();
    platform.FlushKeys();
    const Span oneTime = MonotonicNow() - oneStart;
    const TimePoint loopStart = MonotonicNow();
    while (platform.KeyWaiting()) platform.ReadKey();
    const Span loopTime = MonotonicNow() - loopStart;
    again.join();
    platform.FlushKeys();
    std::printf("  emptying the keyboard while it arrives: in one step %.3f ms; key by key %.1f ms\n", Milliseconds(oneTime),
                Milliseconds(loopTime));
    platform.Finish();
  }
}

}  // namespace

int main() {
  Measure(1024 * 1024);
  Measure(10 * 1024 * 1024);
  return 0;
}
