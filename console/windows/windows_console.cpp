#include "console/windows/windows_console.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "console/windows/console_keys.h"
#include "console/cp437.h"
#include "console/pc_keys.h"

namespace tovix {

namespace {

// The console whose keys the control signals go to; one per process.
std::atomic<WindowsConsole*> activeConsole{nullptr};

// Line input, echo, mouse and window events, and keys as escape sequences
// all stand between the program and the PC's key codes.
constexpr DWORD kInputModesOff = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                 ENABLE_MOUSE_INPUT | 0x0200 /* VIRTUAL_TERMINAL_INPUT */;

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// The code whose glyph a console cell shows; control codes read as the PC
// glyphs that stand for them.
uint8_t CodeOfGlyph(char16_t glyph) {
  if (auto code = UnicodeToCp437(glyph)) return *code;
  for (int code = 1; code < 0x20; ++code) {
    if (Cp437ToUnicode(static_cast<uint8_t>(code)) == glyph) return static_cast<uint8_t>(code);
  }
  return glyph == Cp437ToUnicode(0x7F) ? 0x7F : '?';
}

// BIOS cells are 8 scan lines high in colour text modes and 14 in the
// monochrome one; a shape below line 8 is taken as the colour cell.
int CellLines(uint8_t firstLine, uint8_t lastLine) { return (firstLine > 7 || lastLine > 7) ? 14 : 8; }

// Every HostPlatform of this build is a WindowsConsole: the console is the
// one platform the build compiles the calls of.
WindowsConsole& Windows(HostPlatform& host) { return static_cast<WindowsConsole&>(host); }

}  // namespace

DWORD CursorSizeFor(uint8_t firstLine, uint8_t lastLine) {
  const uint8_t first = firstLine & 0x1F;
  const uint8_t last = lastLine & 0x1F;
  const int cell = CellLines(first, last);
  // A first line below the last makes the BIOS cursor wrap round the cell:
  // the nearest console cursor is the full block.
  const int lines = last >= first ? std::min(last, static_cast<uint8_t>(cell - 1)) - first + 1 : cell;
  return static_cast<DWORD>(std::clamp(lines * 100 / cell, 1, 100));
}

CursorState ShapeForCursorSize(DWORD size, bool visible) {
  CursorState shape;
  const int lines = std::clamp(static_cast<int>((std::clamp<DWORD>(size, 1, 100) * 8 + 50) / 100), 1, 8);
  shape.firstLine = static_cast<uint8_t>(8 - lines);
  shape.lastLine = 7;
  if (!visible) shape.firstLine |= 0x20;
  return shape;
}

WindowsConsole::WindowsConsole() {
  in_ = OpenConsole(L"CONIN$");
  out_ = OpenConsole(L"CONOUT$");
  if (in_ == INVALID_HANDLE_VALUE || out_ == INVALID_HANDLE_VALUE) return;
  if (!GetConsoleMode(in_, &savedInMode_) || !GetConsoleMode(out_, &savedOutMode_)) return;
  GetConsoleCursorInfo(out_, &savedCursor_);
  cursorSize_ = savedCursor_.dwSize;
  signalEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  usable_ = signalEvent_ != nullptr;
  if (!usable_) return;

  SetConsoleMode(in_, (savedInMode_ & ~kInputModesOff) | ENABLE_PROCESSED_INPUT);
  // The bell is sounded by writing BEL, which only processed output rings.
  SetConsoleMode(out_, savedOutMode_ | ENABLE_PROCESSED_OUTPUT);
  activeConsole = this;
  SetConsoleCtrlHandler(&WindowsConsole::OnControlSignal, TRUE);
}

WindowsConsole::~WindowsConsole() {
  GiveBack();
  if (usable_) SetConsoleCtrlHandler(&WindowsConsole::OnControlSignal, FALSE);
  activeConsole = nullptr;
  if (signalEvent_ != nullptr) CloseHandle(signalEvent_);
  if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
  if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
}

void WindowsConsole::GiveBack() {
  if (!usable_) return;
  std::lock_guard<std::mutex> hold(giveBackLock_);
  if (givenBack_) return;
  givenBack_ = true;
  SetConsoleMode(in_, savedInMode_);
  SetConsoleMode(out_, savedOutMode_);
  SetConsoleCursorInfo(out_, &savedCursor_);
}

// Runs on a thread of its own that the console starts for each signal.
BOOL WINAPI WindowsConsole::OnControlSignal(DWORD type) {
  WindowsConsole* console = activeConsole.load();
  if (console == nullptr) return FALSE;
  if ((type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) && !console->breakChecking_) {
    {
      std::lock_guard<std::mutex> hold(console->signalLock_);
      // Ctrl-C as its key would come (character 3, the C key's scan code);
      // Ctrl-Break as the BIOS gives it, 0 and 0.
      console->signalKeys_.push_back(*CodesOf(type == CTRL_C_EVENT ? PcKey::C : PcKey::Break).ctrl);
    }
    SetEvent(console->signalEvent_);
    return TRUE;
  }
  // The program is about to be ended: leave the console as it was found.
  console->GiveBack();
  return FALSE;
}

bool WindowsConsole::TakeSignalKeys() {
  std::lock_guard<std::mutex> hold(signalLock_);
  if (signalKeys_.empty()) return false;
  keys_.insert(keys_.end(), signalKeys_.begin(), signalKeys_.end());
  signalKeys_.clear();
  return true;
}

void WindowsConsole::DrainInput() {
  for (;;) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &count) || count == 0) return;
    INPUT_RECORD records[32];
    DWORD read = 0;
    if (!ReadConsoleInputW(in_, records, std::min<DWORD>(count, 32), &read) || read == 0) return;
    for (DWORD i = 0; i < read; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& e = records[i].Event.KeyEvent;
      if (!e.bKeyDown) continue;
      const auto key = PcKeyFor(ConsoleKey{e.wVirtualKeyCode, e.wVirtualScanCode,
                                           static_cast<char16_t>(e.uChar.UnicodeChar), e.dwControlKeyState});
      if (!key) continue;
      // A held key may come as one event with a repeat count.
      for (WORD n = 0; n < std::max<WORD>(e.wRepeatCount, 1); ++n) keys_.push_back(*key);
    }
  }
}

// The calls of the host platform, which is the Windows console's in this
// build.

bool HostPlatform::KeyWaiting() {
  WindowsConsole& self = Windows(*this);
  self.TakeSignalKeys();
  if (self.keys_.empty()) self.DrainInput();
  return !self.keys_.empty();
}

KeyPress HostPlatform::ReadKey() {
  WindowsConsole& self = Windows(*this);
  for (;;) {
    self.TakeSignalKeys();
    if (self.keys_.empty()) self.DrainInput();
    if (!self.keys_.empty()) {
      const KeyPress key = self.keys_.front();
      self.keys_.pop_front();
      return key;
    }
    const HANDLE waitFor[2] = {self.in_, self.signalEvent_};
    if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) == WAIT_FAILED) Sleep(10);
  }
}

void HostPlatform::ReadScreen(ScreenModel& screen) {
  WindowsConsole& self = Windows(*this);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(self.out_, &info);
  // The screen is the top-left 80 x 25 of the window; a buffer smaller
  // than that is made large enough to hold it.
  if (info.dwSize.X < kColumns || info.dwSize.Y < kRows) {
    const COORD size{std::max<SHORT>(info.dwSize.X, kColumns), std::max<SHORT>(info.dwSize.Y, kRows)};
    if (SetConsoleScreenBufferSize(self.out_, size)) GetConsoleScreenBufferInfo(self.out_, &info);
  }
  // A window smaller than the screen grows to show all of it, as far as
  // the display allows.
  const auto width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const auto height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  if (width < kColumns || height < kRows) {
    const COORD largest = GetLargestConsoleWindowSize(self.out_);
    const SHORT wantWidth = std::min<SHORT>(std::max<SHORT>(width, kColumns), std::max<SHORT>(largest.X, width));
    const SHORT wantHeight = std::min<SHORT>(std::max<SHORT>(height, kRows), std::max<SHORT>(largest.Y, height));
    SMALL_RECT window = info.srWindow;
    window.Left = std::max<SHORT>(0, std::min<SHORT>(window.Left, static_cast<SHORT>(info.dwSize.X - wantWidth)));
    window.Top = std::max<SHORT>(0, std::min<SHORT>(window.Top, static_cast<SHORT>(info.dwSize.Y - wantHeight)));
    window.Right = static_cast<SHORT>(window.Left + wantWidth - 1);
    window.Bottom = static_cast<SHORT>(window.Top + wantHeight - 1);
    if (SetConsoleWindowInfo(self.out_, TRUE, &window)) GetConsoleScreenBufferInfo(self.out_, &info);
  }
  self.origin_ = COORD{info.srWindow.Left, info.srWindow.Top};

  std::vector<CHAR_INFO> cells(kColumns * kRows);
  for (CHAR_INFO& c : cells) {
    c.Char.UnicodeChar = L' ';
    c.Attributes = info.wAttributes;
  }
  SMALL_RECT area{self.origin_.X, self.origin_.Y, static_cast<SHORT>(self.origin_.X + kColumns - 1),
                  static_cast<SHORT>(self.origin_.Y + kRows - 1)};
  ReadConsoleOutputW(self.out_, cells.data(), COORD{kColumns, kRows}, COORD{0, 0}, &area);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const CHAR_INFO& c = cells[(row - 1) * kColumns + (column - 1)];
      screen.At(column, row) = Cell{CodeOfGlyph(static_cast<char16_t>(c.Char.UnicodeChar)),
                                    static_cast<uint8_t>(c.Attributes & 0xFF)};
    }
  }
  self.shown_ = screen;

  CONSOLE_CURSOR_INFO cursorInfo{25, TRUE};
  GetConsoleCursorInfo(self.out_, &cursorInfo);
  CursorState cursor = ShapeForCursorSize(cursorInfo.dwSize, cursorInfo.bVisible != FALSE);
  cursor.column = static_cast<uint8_t>(std::clamp(info.dwCursorPosition.X - self.origin_.X + 1, 1, kColumns));
  cursor.row = static_cast<uint8_t>(std::clamp(info.dwCursorPosition.Y - self.origin_.Y + 1, 1, kRows));
  screen.cursor = cursor;
  // The console's own attribute is the colour of the cell under the cursor,
  // the one text written there would take.
  screen.At(cursor.column, cursor.row).attr = static_cast<uint8_t>(info.wAttributes & 0xFF);

  // What the console shows of the cursor: position and shape as read. The
  // cursor cell keeps its real attribute, so a change of it is written.
  self.shown_.cursor = cursor;
  self.shownValid_ = true;
  // What the console reports may not be what it shows (wine in a terminal
  // reports blanks where the shell's lines still stand): the first frame
  // puts every cell.
  self.cellsShown_ = false;
}

void WindowsConsole::WriteRow(const ScreenModel& screen, int row, int first, int last) {
  CHAR_INFO cells[kColumns];
  const int count = last - first + 1;
  for (int i = 0; i < count; ++i) {
    const Cell& cell = screen.At(first + i, row);
    cells[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(cell.ch));
    cells[i].Attributes = cell.attr;
  }
  SMALL_RECT area{static_cast<SHORT>(origin_.X + first - 1), static_cast<SHORT>(origin_.Y + row - 1),
                  static_cast<SHORT>(origin_.X + last - 1), static_cast<SHORT>(origin_.Y + row - 1)};
  WriteConsoleOutputW(out_, cells, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &area);
}

void HostPlatform::Present(const ScreenModel& screen) {
  WindowsConsole& self = Windows(*this);
  const bool firstFrame = !self.cellsShown_;
  if (firstFrame) {
    // A console in a terminal (wine) takes the terminal's cursor to stand
    // at the top left until it has moved it there itself, and draws the top
    // rows at the shell's last line: a move to the last row first puts the
    // terminal's cursor where the console thinks it is.
    SetConsoleCursorPosition(self.out_, COORD{self.origin_.X, static_cast<SHORT>(self.origin_.Y + kRows - 1)});
  }
  // Only what changed since the last picture is written, row by row.
  for (int row = 1; row <= kRows; ++row) {
    int first = 0;
    int last = 0;
    for (int column = 1; column <= kColumns; ++column) {
      if (!firstFrame && screen.At(column, row) == self.shown_.At(column, row)) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first != 0) self.WriteRow(screen, row, first, last);
  }

  const CursorState& cursor = screen.cursor;
  if (firstFrame || cursor.column != self.shown_.cursor.column || cursor.row != self.shown_.cursor.row) {
    SetConsoleCursorPosition(self.out_, COORD{static_cast<SHORT>(self.origin_.X + cursor.column - 1),
                                              static_cast<SHORT>(self.origin_.Y + cursor.row - 1)});
  }
  if (!self.shownValid_ || cursor.firstLine != self.shown_.cursor.firstLine ||
      cursor.lastLine != self.shown_.cursor.lastLine) {
    CONSOLE_CURSOR_INFO info{self.cursorSize_, cursor.Visible() ? TRUE : FALSE};
    // A hidden cursor keeps the size it had, ready for when it comes back.
    if (cursor.Visible()) info.dwSize = self.cursorSize_ = CursorSizeFor(cursor.firstLine, cursor.lastLine);
    SetConsoleCursorInfo(self.out_, &info);
  }
  self.shown_ = screen;
  self.shownValid_ = true;
  self.cellsShown_ = true;
}

void HostPlatform::Bell() {
  WindowsConsole& self = Windows(*this);
  DWORD written = 0;
  WriteConsoleW(self.out_, L"\a", 1, &written, nullptr);
}

void HostPlatform::Wait(uint16_t milliseconds) {
  // Sleep may wake early; the deadline keeps the full length.
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
    Sleep(static_cast<DWORD>(deadline - now));
  }
}

void HostPlatform::SetBreakChecking(bool on) {
  WindowsConsole& self = Windows(*this);
  self.breakChecking_ = on;
  DWORD mode = 0;
  if (!GetConsoleMode(self.in_, &mode)) return;
  // Without processed input Ctrl-C is a key like any other.
  SetConsoleMode(self.in_, on ? (mode | ENABLE_PROCESSED_INPUT) : (mode & ~ENABLE_PROCESSED_INPUT));
}

void HostPlatform::WriteStandardOutput(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace tovix
