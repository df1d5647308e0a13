// The terminal platform's signal handlers and the state they share with it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tovix::terminal {

// Room for every signal number there may be.
inline constexpr int kSignalSlots = 129;

// Colours and autowrap as the shell has them, and the cursor shown:
// kShowCursor ends it, for a finish to leave out where the last frame
// showed the cursor.
inline constexpr char kGiveBack[] = "\x1b[m\x1b[?7h\x1b[?25h";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
static_assert(std::string_view(kGiveBack).ends_with(kShowCursor));
inline constexpr char kDefaultShape[] = "\x1b[0 q";
// Room for kGiveBack and every mode's `off`.
inline constexpr std::size_t kGiveBackRoom = 128;

// What the signal handlers need, set up by Start and cleared by Finish. Only
// one platform holds the terminal at a time.
struct SignalShared {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios saved{};
  int wakeRead = -1;
  int wakeWrite = -1;
  char giveBack[kGiveBackRoom]{};
  std::size_t giveBackSize = 0;
  volatile sig_atomic_t breakChecking = 1;
  volatile sig_atomic_t shapeSent = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t interrupted = 0;
  int flags = 0;  // the terminal's file status flags before the start
  // SIGINT held by the platform (Ctrl-Break checking off), and whether the
  // program held it before the start.
  bool interruptHeld = false;
  bool interruptHeldBefore = false;
  // Indexed by signal number.
  struct sigaction old[kSignalSlots]{};
  bool installed[kSignalSlots]{};
};
extern SignalShared g;

// Every signal held while the handlers' shared state changes; but for
// SIGTTOU, which stops a job that sets the terminal from the background.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// With Ctrl-Break checking off an interrupt is a key, taken only while the
// platform waits for the terminal (Pump): held otherwise, it is no request
// to end that the settings' writer would give way to.
void HoldInterrupt(bool hold);
// An interrupt held and not yet taken is a key nobody reads any more: it
// is dropped, not let act once its handler is gone.
void ReleaseInterrupt();
// What every end sends to the terminal from here on.
void SetGiveBack(const std::string& bytes);
// Every signal that ends the process gives the terminal back first; the
// interrupt, a stop, a continue and a resize are handled otherwise.
void InstallAll();
void UninstallAll();

}  // namespace tovix::terminal
