// Terminal input to PC key presses. The decoder is fed the bytes that the
// terminal sends, each read with the time it arrived, and gives the
// (character, scan code) pairs that a PC keyboard gives for those keys
// (console/pc_keys.h), each key once.
//
// What it reads:
// - UTF-8 text (a character outside code page 437 is dropped), control
//   codes as the Ctrl keys that type them (DEL and BS as Backspace, LF as
//   Ctrl-J), Alt as an ESC prefix (with a control code too: ESC DEL is
//   Alt-Backspace, ESC CR Alt-Enter, ESC ESC Alt-Esc, when the second byte
//   comes within the Escape's pause). 8-bit meta is not read: a character
//   from 80h up is the character typed (é is 130), so a terminal must send
//   Alt as ESC (xterm's metaSendsEscape).
// - The forms of xterm and the terminals that follow it (VTE, kitty and
//   alacritty in their legacy mode, tmux, screen, PuTTY): CSI and SS3 cursor
//   and function keys in normal and application modes, with modifier
//   parameters (`CSI 1;5A`, `CSI 5;3~`, `SS3 5P`, `SS3 1;5P`), the keypad in
//   keypad-transmit mode (`SS3 j`..`y`, `SS3 M`; which of its keys `SS3 p`..`y`
//   are, the digits or the keys of Num Lock off, depends on the terminal:
//   see SetTerminalName), `CSI 25~`..`34~` as
//   Shift-F3..F10 (rxvt, the Linux console), rxvt's `CSI n $ ^ @` and
//   `CSI a`..`d`, `SS3 a`..`d`, the Linux console's `CSI [ A`..`E` and
//   `CSI G`, st's forms outside keypad-transmit mode (`CSI 4h`, `CSI M`,
//   `CSI 2K`...).
// - xterm's modifyOtherKeys (`CSI 27;m;c~`, and `CSI c;m u` with
//   formatOtherKeys: Ctrl-Enter, Ctrl-Tab, Ctrl-Backspace, Ctrl-minus as a PC
//   gives them) and `CSI c;m u`: the progressive
//   keyboard protocol (kitty, foot, WezTerm, ghostty, alacritty) with the
//   flag that disambiguates (1), its functional-key numbers (keypad, F13 and
//   up as Shift- and Ctrl-F keys, Ctrl-Pause as Ctrl-Break; the table
//   kProtocolKeys), its modifiers (Meta read as Alt, the lock bits left
//   out), sub-parameters, and release events (2) dropped. Report-all-keys (8) is not needed: with
//   flag 1 alone every PC key can be told apart.
//
// What the platform must know:
// - Pass $TERM to SetTerminalName, and then the name that a reply shows
//   (TerminalNamedIn), where $TERM only says xterm: a few forms mean other
//   keys in some terminals.
// - Ctrl-Break (kitty's Ctrl-Pause) is the key (0, 0). With the keyboard
//   protocol on, Ctrl-C comes as a sequence, not as the terminal's
//   interrupt: the key (3, 2Eh) is then the platform's to raise as the
//   terminal's interrupt while checking is on.
// - Replies to queries are never keys: a CSI sequence with a private marker
//   (`CSI ? 62;22c`, `CSI ? 1u`, `CSI ? 1036;1$y`, `CSI > 41;...c`), and
//   OSC (`ESC ] 11;rgb:...`), DCS and APC strings ended by BEL or ST are
//   consumed whole, however late they come, and kept for TakeReply (an ESC
//   just before one is the Escape key; a string begins with a digit after
//   ESC ], 20h..3Fh after ESC P, a printable byte after ESC _, at once: in
//   the same read or within kEscapeTimeout, as a terminal sends it and no
//   hand types; otherwise those two bytes are Alt-], Alt-P, Alt-_).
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
// A lone Escape is told from the start of a sequence by a short pause
// (kEscapeTimeout), and a sequence that has begun may pause longer between
// two bytes (kSequenceTimeout) before it is given up; an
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
#include "console/terminal/clock.h"

namespace tovix::terminal {

// How long an Escape waits for the rest of a sequence before it counts as
// the Escape key (ESC O as Alt-O; ESC ], ESC P and ESC _ as Alt-], Alt-P,
// Alt-_; ESC and a control code that follows within it are the Alt chord).
inline constexpr Span kEscapeTimeout = std::chrono::milliseconds(10);
// How long a sequence or a UTF-8 character that has begun may pause between
// two bytes before it is given up and dropped. ESC [ waits so long too (a
// slow line may pause after it): with nothing after it, it is Alt-[.
inline constexpr Span kSequenceTimeout = std::chrono::milliseconds(100);

inline constexpr std::size_t kMaxSequence = 64;
inline constexpr std::size_t kMaxString = 512;
inline constexpr std::size_t kMaxReplies = 8;
inline constexpr std::size_t kMaxHeldKeys = 16384;

// The name of a terminal whose $TERM says only xterm, from a reply of its
// own that shows it (zutty's device attributes), for SetTerminalName;
// nullopt: the reply shows none.
std::optional<std::string_view> TerminalNamedIn(std::string_view reply);

class KeyDecoder {
 public:
  // The terminal's name ($TERM, or a name the platform learnt from the
  // terminal's answers) picks the readings of the few forms that terminals
  // send for different keys:
  // - `CSI P` is Delete in st (else F1);
  // - the keypad in keypad-transmit mode (see KeypadReading): `SS3 p`..`y`
  //   and `SS3 n` are the keys of Num Lock off in rxvt (rxvt-unicode),
  //   mlterm, Eterm and zutty, the four arrows among them in st, and follow the
  //   Num Lock key in the Linux console and PuTTY (putty, pterm), where
  //   `SS3 P`..`S` and `SS3 l` are the keypad's Num Lock, /, *, - and +
  //   (else F1..F4 and the keypad's separator);
  // - ESC Tab is Shift-Tab in the Linux console (else Alt-Tab);
  // - LF is the keypad's Enter in alacritty (else Ctrl-J).
  // A name counts with what follows it after '-' or '+' (rxvt-unicode-256color).
  // Call it before the first Feed.
  void SetTerminalName(std::string_view name);

  // Bytes as they were read, at the time they were read.
  void Feed(std::string_view bytes, TimePoint now);
  // Lets the time pass: a pending Escape or broken sequence is settled once
  // its pause is over.
  void Tick(TimePoint now);
  // When Tick must next run to settle what is pending; nullopt: nothing is.
  std::optional<TimePoint> Deadline() const;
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

  // What the keypad sends in keypad-transmit mode for the digits and the
  // point (SS3 p..y, SS3 n).
  enum class KeypadReading : uint8_t {
    // The codes with Num Lock on; with it off, the cursor keys' own (xterm).
    NumLockOnInTransmitMode,
    // The codes with Num Lock off; with it on, the characters (rxvt,
    // mlterm, Eterm, zutty).
    NumLockOffInTransmitMode,
    // The codes for the four arrows with Num Lock off; with it on, the
    // characters (st).
    ArrowsInTransmitMode,
    // The codes whatever Num Lock says, and SS3 P for the Num Lock key
    // itself, which toggles the decoder's own Num Lock, off at the start
    // (the Linux console, PuTTY).
    NumLockKeyOnKeypad,
  };

  // The readings of the forms that terminals send for different keys.
  struct TerminalReadings {
    bool csiPIsDelete = false;  // st
    KeypadReading keypad = KeypadReading::NumLockOnInTransmitMode;
    bool lineFeedIsKeypadEnter = false;  // alacritty
    bool escapeTabIsBackTab = false;     // the Linux console
  };

 private:
  enum class State : uint8_t {
    Ground, Utf8, Escape, EscapeEscape, Csi, CsiSkip, LinuxFunction, Ss3, Ss3Skip,
    OscStart, DcsStart, ApcStart, String, StringEscape
  };

  // One byte in the state it finds: one function a state.
  void Step(uint8_t b);
  void StepGround(uint8_t b);
  void StepUtf8(uint8_t b);
  void StepEscape(uint8_t b);
  void StepEscapeEscape(uint8_t b);
  void StepSequence(uint8_t b);  // CSI and SS3, kept or skipped
  void StepLinuxFunction(uint8_t b);
  void StepStringStart(uint8_t b);  // after ESC ], ESC P, ESC _
  void StepString(uint8_t b);
  void StepStringEscape(uint8_t b);

  void BeginSequence(State state);
  void KeepSequenceByte(uint8_t b, bool csi, bool skipping);
  void EndSequence(bool csi);
  bool IsPositionReport(std::string_view body, char final) const;
  void EndString();
  void Settle();  // what a pause ends
  void Emit(std::optional<KeyPress> key);
  // ESC [ or ESC O with nothing after it: Alt with that key.
  void EmitAltIntroducer(char introducer);
  std::optional<KeyPress> AltWithControl(uint8_t b) const;
  void Reply(std::string reply);

  State state_ = State::Ground;
  TimePoint last_{};  // when the last bytes came
  bool dropArriving_ = false;
  bool escapePrefix_ = false;  // an ESC came before the sequence now arriving: Alt
  // The UTF-8 character arriving: its value, bytes still to come, length.
  char32_t utf8Value_ = 0;
  uint8_t utf8Left_ = 0;
  uint8_t utf8Length_ = 0;
  // The sequence or string arriving, after its introducer.
  std::array<char, kMaxSequence> sequence_{};
  std::size_t sequenceLength_ = 0;
  bool intermediate_ = false;  // an intermediate byte came: no parameter may follow
  bool privateMarker_ = false;  // the parameters begin with a private marker (a reply)
  bool positionExpected_ = false;
  std::string string_;
  char stringIntroducer_ = 0;
  bool stringTooLong_ = false;

  TerminalReadings readings_;
  bool numLockOn_ = false;  // with KeypadReading::NumLockKeyOnKeypad

  std::vector<KeyPress> keys_;
  std::size_t next_ = 0;
  std::deque<std::string> replies_;
};

}  // namespace tovix::terminal
