#include "console/virtual/virtual_pc.h"

#include <cctype>
#include <stdexcept>

namespace tovix {

namespace keys {
namespace {
// Scan codes of the PC keyboard for the printable characters, by key.
uint8_t ScanOf(char c) {
  static constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; kRows[r][i] != 0; ++i) {
      if (kRows[r][i] == c || kShifted[r][i] == c) return static_cast<uint8_t>(kFirst[r] + i);
    }
  }
  if (c == ' ') return 0x39;
  return 0;
}
}  // namespace

KeyPress Char(char c) { return {static_cast<uint8_t>(c), ScanOf(c)}; }
KeyPress Digit(int d) { return Char(static_cast<char>('0' + d)); }
KeyPress Enter() { return {13, 0x1C}; }
KeyPress Escape() { return {27, 0x01}; }
KeyPress Space() { return {32, 0x39}; }
KeyPress CtrlC() { return {3, 0x2E}; }
KeyPress CtrlBreak() { return {0, 0}; }
KeyPress Scan(uint8_t scan) { return {0, scan}; }
KeyPress CursorUp() { return Scan(0x48); }
KeyPress CursorDown() { return Scan(0x50); }
KeyPress CursorLeft() { return Scan(0x4B); }
KeyPress CursorRight() { return Scan(0x4D); }
KeyPress Home() { return Scan(0x47); }
KeyPress End() { return Scan(0x4F); }
KeyPress PageUp() { return Scan(0x49); }
KeyPress PageDown() { return Scan(0x51); }
KeyPress Insert() { return Scan(0x52); }
KeyPress Delete() { return Scan(0x53); }
KeyPress F(int n) {
  if (n < 1 || n > 10) throw std::invalid_argument("F1 to F10");
  return Scan(static_cast<uint8_t>(0x3B + n - 1));
}
KeyPress Alt(char c) {
  const uint8_t scan = ScanOf(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (!std::isalpha(static_cast<unsigned char>(c))) throw std::invalid_argument("Alt with a letter");
  return Scan(scan);
}
}  // namespace keys

VirtualPc::VirtualPc() { SetStartAttribute(0x07); }

void VirtualPc::SetStartAttribute(uint8_t attr) {
  initial_.cells.fill(Cell{' ', attr});
  shown_ = initial_;
}

void VirtualPc::SetVideoMode(uint8_t mode) {
  BiosVideoPlatform::SetVideoMode(mode);
  ++modeSwitches_;
  initial_.cells.fill(Cell{' ', 0x07});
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
  return !script_.empty() && script_.front().time && *script_.front().time <= now_;
}

KeyPress VirtualPc::ReadKey() {
  if (!KeyWaiting()) frames_.push_back({now_, WaitKind::ReadKey, 0, shown_});
  if (script_.empty()) throw KeyboardExhausted{};
  Scripted next = script_.front();
  script_.pop_front();
  if (next.time && *next.time > now_) now_ = *next.time;
  return next.key;
}

void VirtualPc::Wait(uint16_t milliseconds) {
  frames_.push_back({now_, WaitKind::Delay, milliseconds, shown_});
  now_ += milliseconds;
}

std::optional<int> VirtualPc::Run(const std::function<void(Console&)>& body) {
  try {
    return RunProgram(*this, body);
  } catch (const KeyboardExhausted&) {
    return std::nullopt;
  }
}

}  // namespace tovix
