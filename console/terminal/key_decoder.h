// Terminal input to PC key presses. The decoder is fed the bytes that the
// terminal sends, each read with the time it arrived, and gives the
// (character, scan code) pairs that a PC keyboard gives for those keys
// (console/pc_keys.h), each key once.
//
// What it reads:
// - UTF-8 text (a character outside code page 437 is dropped), control
//   codes as the Ctrl keys that type them (DEL and BS as Backspace, LF as
//   Ctrl-J), Alt as an ESC prefix. 8-bit meta is not read: a character
//   from 80h up is the character typed (é is 130), so a terminal must send
//   Alt as ESC (xterm's metaSendsEscape).
// - The forms of xterm and the terminals that follow it (VTE, kitty and
//   alacritty in their legacy mode, tmux, screen, PuTTY): CSI and SS3 cursor
//   and function keys in normal and application modes, with modifier
//   parameters (`CSI 1;5A`, `CSI 5;3~`, `SS3 5P`, `SS3 1;5P`), the keypad in
//   keypad-transmit mode (`SS3 j`..`y`, `SS3 M`), `CSI 25~`..`34~` as
//   Shift-F3..F10 (rxvt, the Linux console), rxvt's `CSI n $ ^ @` and
//   `CSI a`..`d`, `SS3 a`..`d`, the Linux console's `CSI [ A`..`E` and
//   `CSI G`, st's forms outside keypad-transmit mode (`CSI 4h`, `CSI M`,
//   `CSI 2K`...).
// - xterm's modifyOtherKeys (`CSI 27;m;c~`) and `CSI c;m u`: the progressive
//   keyboard protocol (kitty, foot, WezTerm, ghostty, alacritty) with the
//   flag that disambiguates (1), its functional-key numbers (keypad, F13 and
//   up as Shift- and Ctrl-F keys, Ctrl-Pause as Ctrl-Break), sub-parameters,
//   and release events (2) dropped. Report-all-keys (8) is not needed: with
//   flag 1 alone every PC key can be told apart.
//
// What the platform must know:
// - Pass $TERM to SetTerminalName: a few forms mean other keys in some
//   terminals.
// - Ctrl-Break (kitty's Ctrl-Pause) is the key (0, 0). With the keyboard
//   protocol on, Ctrl-C comes as a sequence, not as the terminal's
//   interrupt: the key (3, 2Eh) is then the platform's to treat as Ctrl-Break
//   while checking is on.
// - Replies to queries are never keys: a CSI sequence with a private marker
//   (`CSI ? 62;22c`, `CSI ? 1u`, `CSI ? 1036;1$y`, `CSI > 41;...c`), and
//   OSC (`ESC ] 11;rgb:...`), DCS and APC strings ended by BEL or ST are
//   consumed whole, however late they come, and kept for TakeReply (an ESC
//   just before one is the Escape key; a string begins with a digit after
//   ESC ], 20h..3Fh after ESC P, a printable byte after ESC _; otherwise, or
//   alone after kSequenceTimeout, those two bytes are Alt-], Alt-P, Alt-_).
//   A cursor position report of row 1 (`CSI 1;c R`) cannot be told from a
//   modified F3 by its bytes: after ExpectPositionReport the first one that
//   comes is the reply, and only while it is expected. A report of any
//   other row is always a reply.
// - Memory is bounded: a sequence is read to at most kMaxSequence bytes (the
//   rest of a longer one is skipped, byte by byte, to its end), a string to
//   kMaxString; at most kMaxReplies replies are kept (the oldest go), and
//   at most kMaxHeldKeys keys (more are dropped, as by a full keyboard
//   buffer). The platform takes the keys after every Feed into its own
//   keyboard buffer, so the decoder holds one read's keys at most.
// - Each byte is looked at once: decoding is a state machine, Feed costs a
//   few nanoseconds a byte, DropAll is one step.
//
// A lone Escape is told from the start of a sequence by a short pause; an
// unknown sequence is read to its final byte and dropped whole; a sequence
// split over several reads decodes as if it had come in one.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

inline constexpr std::size_t kMaxSequence = 64;
inline constexpr std::size_t kMaxString = 512;
inline constexpr std::size_t kMaxReplies = 8;
inline constexpr std::size_t kMaxHeldKeys = 16384;

class KeyDecoder {
 public:
  // The terminal's name ($TERM) picks the readings of the few forms that
  // terminals send for different keys: `CSI P` is Delete in st (else F1),
  // `SS3 P`..`S` and `SS3 l` are the keypad's Num Lock, /, *, - and + in the
  // Linux console and PuTTY (else F1..F4 and the keypad's separator), ESC Tab
  // is Shift-Tab in the Linux console (else Escape, then Tab), LF is the keypad's Enter in alacritty (else
  // Ctrl-J). Call it before the first Feed.
  void SetTerminalName(std::string_view name);

  // Bytes as they were read, at the time they were read.
  void Feed(std::string_view bytes, Instant now);
  // Lets the time pass: a pending Escape or broken sequence is settled once
  // its pause is over.
  void Tick(Instant now);
  // When Tick must next run to settle what is pending; nullopt: nothing is.
  std::optional<Instant> Deadline() const;
  // Part of a key has come and the rest has not.
  bool Arriving() const { return state_ != State::Ground; }

  bool HasKey() const { return next_ < keys_.size(); }
  KeyPress TakeKey();
  std::size_t KeyCount() const { return keys_.size() - next_; }
  // Drops every decoded key and the one still arriving.
  void DropAll();

  // A cursor position report has been asked for (true) or is no longer
  // awaited (false).
  void ExpectPositionReport(bool expected) { positionExpected_ = expected; }

  // The oldest reply kept, as it came (from its ESC; a string without its
  // BEL or ST), and takes it; nullopt when none is kept.
  std::optional<std::string> TakeReply();

 private:
  enum class State : uint8_t {
    Ground, Utf8, Escape, EscapeEscape, Csi, CsiSkip, LinuxFunction, Ss3, Ss3Skip,
    OscStart, DcsStart, ApcStart, String, StringEscape
  };

  void Step(uint8_t b);
  void Settle();  // what a pause ends
  void Emit(std::optional<KeyPress> key);
  void Reply(std::string reply);
  void EndSequence(bool csi);

  State state_ = State::Ground;
  Instant last_{};
  bool dropArriving_ = false;
  bool alt_ = false;  // an ESC came before the sequence now arriving
  // The UTF-8 character arriving: its value, bytes still to come, length.
  char32_t utf8Value_ = 0;
  uint8_t utf8Left_ = 0;
  uint8_t utf8Length_ = 0;
  // The sequence or string arriving, after its introducer.
  std::array<char, kMaxSequence> sequence_{};
  std::size_t sequenceLength_ = 0;
  bool intermediate_ = false;  // an intermediate byte came: no parameter may follow
  bool private_ = false;       // the parameters begin with a private marker (a reply)
  bool positionExpected_ = false;
  std::string string_;
  char stringIntroducer_ = 0;
  bool stringTooLong_ = false;

  // Readings that depend on the terminal.
  bool csiPIsDelete_ = false;
  bool ss3PfIsKeypad_ = false;
  bool lineFeedIsEnter_ = false;
  bool escapeTabIsBackTab_ = false;

  std::vector<KeyPress> keys_;
  std::size_t next_ = 0;
  std::deque<std::string> replies_;
};

}  // namespace tovix::terminal
