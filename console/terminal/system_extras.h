// The few services that the terminal platform takes from the system beyond
// POSIX.1-2008 where the system has them (Linux: system_extras_linux.cpp),
// with plain POSIX forms elsewhere (system_extras_posix.cpp). The build picks
// one of the two files.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstddef>

namespace tovix::terminal {

// The running program's short name, for messages; nullptr when the system
// does not tell it.
const char* ProgramShortName();

// Asks the scheduler to wake waits on time rather than up to tens of
// microseconds late. Returns what RestoreTimerPrecision needs to undo it.
long PreciseTimers();
void RestoreTimerPrecision(long saved);

// poll with a timeout in nanoseconds (nullptr: no timeout); a fallback may
// round the timeout up to whole milliseconds.
int PollUntil(pollfd* fds, nfds_t count, const timespec* timeout);

// The signals beyond POSIX's own and its real-time ones whose default ends
// the process here: `count` of them.
const int* MoreEndingSignals(std::size_t& count);

}  // namespace tovix::terminal
