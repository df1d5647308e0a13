/*
 * Plays a PC from a script, with a clock that moves only by what the program does. Press, PressAt
 * and Type queue keys; ReadKey takes them in order and Wait advances the time, both recording the
 * shown screen as frames for later inspection. Run carries a program through until it returns or
 * the script has no key left.
 */
#include "console/virtual/virtual_pc.h"

#include <cctype>
#include <stdexcept>

#include "console/pc_keys.h"

namespace tovix {

namespace keys {
namespace {
// The key must have a plain code: the optional is not checked.
KeyPress Plain(PcKey key) { return *CodesOf(key).plain; }
}  // namespace

KeyPress Char(char c) {
  const auto key = KeyOfCharacter(c);
  // The character is kept as given and the key supplies only the scan code, 0 when no key types
  // it.
  return {static_cast<uint8_t>(c), key ? CodesOf(*key).plain->scan : uint8_t{0}};
}
KeyPress Digit(int d) { return Char(static_cast<char>('0' + d)); }
KeyPress Enter() { return Plain(PcKey::Enter); }
KeyPress Escape() { return Plain(PcKey::Escape); }
KeyPress Space() { return Plain(PcKey::Space); }
KeyPress CtrlC() { return *CodesOf(PcKey::C).ctrl; }
KeyPress CtrlBreak() { return *CodesOf(PcKey::Break).ctrl; }
KeyPress Scan(uint8_t scan) { return {0, scan}; }
KeyPress CursorUp() { return Plain(PcKey::Up); }
KeyPress CursorDown() { return Plain(PcKey::Down); }
KeyPress CursorLeft() { return Plain(PcKey::Left); }
KeyPress CursorRight() { return Plain(PcKey::Right); }
KeyPress Home() { return Plain(PcKey::Home); }
KeyPress End() { return Plain(PcKey::End); }
KeyPress PageUp() { return Plain(PcKey::PageUp); }
KeyPress PageDown() { return Plain(PcKey::PageDown); }
KeyPress Insert() { return Plain(PcKey::Insert); }
KeyPress Delete() { return Plain(PcKey::Delete); }
KeyPress F(int n) {
  if (n < 1 || n > 10) throw std::invalid_argument("F1 to F10");
  return Plain(FunctionKey(n));
}
KeyPress Alt(char c) {
  // Checked first because both optionals below are dereferenced unchecked. The cast is needed as
  // std::isalpha is undefined for negative values.
  if (!std::isalpha(static_cast<unsigned char>(c))) throw std::invalid_argument("Alt with a letter");
  return *CodesOf(*KeyOfCharacter(c)).alt;
}
}  // namespace keys

VirtualPc::VirtualPc() { SetStartAttribute(0x07); }

void VirtualPc::SetStartAttribute(uint8_t attr) {
  initial_.Fill(Cell{' ', attr});
  shown_ = initial_;
}

void VirtualPc::SetVideoMode(uint8_t mode) {
  BiosVideoPlatform::SetVideoMode(mode);
  ++modeSwitches_;
  // The initial screen is replaced as well, so an attribute from SetStartAttribute does not
  // outlive a mode switch.
  initial_.Fill(Cell{' ', 0x07});
  initial_.cursor.column = 1;
  initial_.cursor.row = 1;
  shown_ = initial_;
}

std::vector<std::size_t> VirtualPc::KeyWaits() const {
  std::vector<std::size_t> waits;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    if (frames_[i].kind == WaitKind::ReadKey) waits.push_back(i);
  }
  return waits;
}

void VirtualPc::PressAt(uint64_t time, KeyPress key) { script_.push_back({time, key}); }
void VirtualPc::Press(KeyPress key) { script_.push_back({std::nullopt, key}); }
void VirtualPc::Press(std::initializer_list<KeyPress> keys) {
  for (const KeyPress& k : keys) Press(k);
}
void VirtualPc::Type(std::string_view text) {
  for (char c : text) Press(keys::Char(c));
}

bool VirtualPc::KeyWaiting() {
  // Only the front of the queue counts, and only if it has a time that has come. A key without a
  // time is never waiting; it arrives when ReadKey asks for it.
  return !script_.empty() && script_.front().time && *script_.front().time <= now_;
}

KeyPress VirtualPc::ReadKey() {
  // Recorded only when the read would block, and before the exception, so the screen at which the
  // script ran out is the last frame.
  if (!KeyWaiting()) frames_.push_back({now_, WaitKind::ReadKey, 0, shown_});
  if (script_.empty()) throw KeyboardExhausted{};
  Scripted next = script_.front();
  script_.pop_front();
  // The clock never goes back: a key set for 500 read at 200 moves it to 500, one read at 700
  // leaves it there.
  if (next.time && *next.time > now_) now_ = *next.time;
  return next.key;
}

void VirtualPc::Wait(uint16_t milliseconds) {
  // The frame carries the time at which the wait begins, so it is stored before the clock moves.
  frames_.push_back({now_, WaitKind::Delay, milliseconds, shown_});
  now_ += milliseconds;
}

std::optional<int> VirtualPc::Run(const std::function<void(Console&)>& body) {
  try {
    return RunProgram(*this, body);
  } catch (const KeyboardExhausted&) {
    // An empty result means the program asked for a key beyond the script; other exceptions pass
    // through.
    return std::nullopt;
  }
}

}  // namespace tovix
