// Terminal input to PC key presses. The decoder is fed the bytes that the
// terminal sends, each read with the time it arrived, and gives the
// (character, scan code) pairs that a PC keyboard gives for those keys.
//
// It knows the forms that xterm-style terminals, tmux and screen, PuTTY and
// the Linux console send: CSI and SS3 sequences in normal and application
// cursor mode, `CSI n ~`, modifier parameters, `ESC [ [ A`..`E`, Alt as an
// ESC prefix, and UTF-8 text. A lone Escape is told from the start of a
// sequence by a short pause; an unknown sequence is read to its final byte
// and dropped whole; a sequence split over several reads decodes as if it had
// come in one.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace tovix::terminal {

// A time on a monotonic clock.
using Instant = std::chrono::nanoseconds;

// How long an Escape waits for the rest of a sequence before it counts as
// the Escape key (or ESC O as Alt-O).
inline constexpr Instant kEscapeTimeout = std::chrono::milliseconds(10);
// How long a sequence or a UTF-8 character that has begun may pause between
// two bytes before it is given up and dropped.
inline constexpr Instant kSequenceTimeout = std::chrono::milliseconds(100);

class KeyDecoder {
 public:
  // Bytes as they were read, at the time they were read.
  void Feed(std::string_view bytes, Instant now);
  // Lets the time pass: a pending Escape or broken sequence is settled once
  // its pause is over.
  void Tick(Instant now);
  // When Tick must next run to settle what is pending; nullopt: nothing is.
  std::optional<Instant> Deadline() const;
  // Part of a key has come and the rest has not.
  bool Arriving() const { return !pending_.empty(); }

  bool HasKey() const { return !keys_.empty(); }
  const KeyPress& NextKey() const { return keys_.front(); }
  KeyPress TakeKey();
  std::size_t KeyCount() const { return keys_.size(); }
  // Drops every decoded key and the one still arriving.
  void DropAll();

 private:
  void Decode(bool timedOut);

  std::string pending_;
  Instant last_{};
  bool dropArriving_ = false;
  std::deque<KeyPress> keys_;
};

}  // namespace tovix::terminal
