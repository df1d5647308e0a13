#include "console/terminal/terminal_platform.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal/glyph_sets.h"
#include "console/terminal/terminal_handlers.h"

namespace tovix::terminal {

namespace {

// Inside tmux (which answers no question of modifyOtherKeys) its extended
// keys are asked for as xterm's are; where its `extended-keys` option is
// off, tmux passes the request by.
bool InsideTmux() {
  const char* tmux = std::getenv("TMUX");
  const char* term = std::getenv("TERM");
  return tmux != nullptr && *tmux != '\0' && term != nullptr &&
         (std::strncmp(term, "tmux", 4) == 0 || std::strncmp(term, "screen", 6) == 0);
}

// The signal that the line raises for the byte of a key: the user's
// interrupt, quit and suspend characters (stty); 0 for any other key.
int SignalOfKey(const termios& settings, KeyPress key) {
  const struct {
    int index, sig;
  } keys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
  for (const auto& k : keys) {
    const cc_t c = settings.c_cc[k.index];
    if (key.character != 0 && c != _POSIX_VDISABLE && c == key.character) return k.sig;
  }
  return 0;
}

}  // namespace

void TerminalPlatform::ApplyModes() {
  // Stopped and not yet past the continue, the terminal has the user's
  // settings: set now, they would be read back as the user's. The continue
  // sets them.
  SignalsHeld held;
  if (g.suspended) return;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  // Ctrl-C (and the other signal keys) act only while Ctrl-Break checking is on.
  if (breakChecking_) raw.c_lflag |= ISIG;
  // Reads return at once with what there is; waiting is done with poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
}

bool TerminalPlatform::ActAsSignalKey(KeyPress key) {
  // With ISIG on the line takes the bytes themselves: a signal key that
  // reaches the platform came as a sequence (the keyboard protocol,
  // modifyOtherKeys), which the line passes by.
  const int sig = breakChecking_ ? SignalOfKey(saved_, key) : 0;
  if (sig == 0) return false;
  // As the line does: the queues flushed unless NOFLSH, then the signal to
  // the foreground process group, which holds none on a terminal that is
  // not the controlling one.
  if ((saved_.c_lflag & NOFLSH) == 0) {
    ::tcflush(fd_, TCIOFLUSH);
    // What the flush cut from the last frame is drawn with the next.
    renderer_.Invalidate();
  }
  const pid_t group = ::tcgetpgrp(fd_);
  if (group > 0) ::kill(-group, sig);
  return true;
}

void TerminalPlatform::BuildKeyModes() {
  // Only a mode the terminal reported off is set, and given back off: one
  // whose state is not known, or that cannot change, is left as it is (the
  // terminal's own default may be either: zutty's Alt sends Escape).
  std::vector<std::pair<std::string, std::string>> modes;
  for (const KeyMode& mode : kKeyModes) {
    if (answers_.ModeState(mode.number) == 2) modes.emplace_back(mode.on, mode.off);
  }
  // modifyOtherKeys where the keyboard protocol is not spoken (or was set
  // before the protocol's answer came), given back at the state reported
  // (tmux's: off).
  std::optional<unsigned> otherKeys = answers_.otherKeys;
  if (!otherKeys && InsideTmux()) otherKeys = 0;
  otherKeysOn_ = otherKeysOn_ || (otherKeys && *otherKeys != 2 && !protocolOn_);
  if (otherKeysOn_) modes.emplace_back(kOtherKeysOn, "\x1b[>4;" + std::to_string(otherKeys.value_or(0)) + "m");
  if (protocolOn_) modes.emplace_back(kKeyboardProtocol.on, kKeyboardProtocol.off);
  keyModesOn_.clear();
  modesSet_.clear();
  giveBack_ = kGiveBack;
  // A frame cut short by a signal may have left a line-drawing glyph
  // shifted out: the shell gets ASCII back.
  if (ShiftsToLineDrawing(GlyphsFor(characters_))) giveBack_ += kShiftIn;
  for (const auto& [on, off] : modes) {
    keyModesOn_ += on;
    modesSet_.push_back(on);
  }
  for (std::size_t i = modes.size(); i-- > 0;) giveBack_ += modes[i].second;
  // Given back from here on, even by a signal that comes before they are on.
  SetGiveBack(giveBack_);
}

}  // namespace tovix::terminal
