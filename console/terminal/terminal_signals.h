// How the terminal platform stands to signals and to the shell's job
// control: which signals end the process, taking the terminal only as its
// foreground job, and giving it back to a terminal that may not be reading.
// Everything here but WaitForForeground is safe in a signal handler.
#pragma once

#include <chrono>
#include <cstddef>

namespace tovix::terminal {

// How long the terminal may take none of the bytes given back at an end
// (and twice that for all of them) before what it has not read yet is
// dropped to make room for them, and how long it then has for them: an end
// never waits long on a terminal that does not read.
inline constexpr std::chrono::milliseconds kGiveBackStall{300};

// The highest signal number there is.
int HighestSignal();

// Whether a signal that a handler may catch ends the process when left to
// its default (a stop, a continue or an ignored signal does not). The one
// list of them, which the settings' writer holds back too.
bool EndsTheProcess(int sig);

// Whether a signal is one that a fault of the program itself raises
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL).
bool RaisedByAFault(int sig);

// Returns once the calling process's group is the terminal's foreground
// process group: a background job stops meanwhile (SIGTTOU), as one that
// changes the terminal's settings does, and goes on once the shell brings it
// to the foreground. True at once for a terminal that is not the controlling
// one (no job control on it). False (errno EIO) when the job cannot be
// stopped to wait (its process group is orphaned, or SIGTTOU is ignored).
bool WaitForForeground(int terminal);

// Whether a process group other than the caller's holds the terminal in the
// foreground.
bool InTheBackground(int terminal);

// Whether two descriptors lead to one terminal: the same device, or both the
// caller's controlling terminal (/dev/tty is a device of its own).
bool SameTerminal(int a, int b);

// Writes the bytes to a terminal open without blocking; returns false when
// some are left after the terminal took none of them for `stall`, or after
// twice that in all.
bool WriteUnlessStalled(int terminal, const char* data, std::size_t size, std::chrono::milliseconds stall);

// Writes the bytes given back at an end: when the terminal does not take
// them in time, the output it has not read yet is dropped and they are
// written once more, so that it finds them first when it reads again.
void WriteGivenBack(int terminal, const char* data, std::size_t size);

}  // namespace tovix::terminal
