// The Windows console platform on the console the tests run in (started
// without one, they open a console window; ctest runs them under wine on a
// desktop that holds it): keys put into the console input come out with
// their PC codes, the screen model lands in the window's cells, and the
// console's modes come back at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "console/windows/windows_console.h"

namespace tovix {
namespace {

HANDLE Open(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

INPUT_RECORD Key(bool down, WORD vk, WORD scan, wchar_t ch, DWORD state = 0) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.wVirtualScanCode = scan;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

INPUT_RECORD Mouse() {
  INPUT_RECORD r{};
  r.EventType = MOUSE_EVENT;
  return r;
}

class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = Open(L"CONIN$");
    if (in_ == INVALID_HANDLE_VALUE) {
      // Started without a console: a window of its own. Wine attaches such
      // a program to a console without a window, which refuses every call
      // and makes AllocConsole fail until the program has left it.
      FreeConsole();
      if (AllocConsole()) in_ = Open(L"CONIN$");
    }
    out_ = Open(L"CONOUT$");
    if (in_ == INVALID_HANDLE_VALUE || out_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &inMode_)) {
      // Wine draws a console window only on a desktop that can hold it.
      GTEST_SKIP() << "no console here: run in a terminal, or on a desktop of wine's (windows/on_a_desktop.sh)";
    }
    FlushConsoleInputBuffer(in_);
  }
  void TearDown() override {
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  void Put(std::vector<INPUT_RECORD> records) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  DWORD inMode_ = 0;
};

TEST_F(WindowsConsoleTest, KeysComeWithTheirPcCodesAndOnlyKeysCount) {
  WindowsConsole console;
  ASSERT_TRUE(console.usable());
  // Ctrl-C is a key only with break checking off; while it is on, the
  // console makes it a signal that stops the program.
  console.SetBreakChecking(false);
  // Releases, mouse events and Shift alone are no keys.
  Put({Mouse(), Key(false, 'A', 0x1E, L'a'), Key(true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED)});
  EXPECT_FALSE(console.KeyWaiting());

  Put({Key(true, 'A', 0x1E, L'a'), Key(false, 'A', 0x1E, L'a'), Mouse(), Key(true, VK_DOWN, 0x50, 0, ENHANCED_KEY),
       Key(true, 'N', 0x31, L'n', LEFT_ALT_PRESSED), Key(true, 'C', 0x2E, 3, LEFT_CTRL_PRESSED)});
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), (KeyPress{'a', 0x1E}));
  EXPECT_EQ(console.ReadKey(), (KeyPress{0, 80}));
  EXPECT_EQ(console.ReadKey(), (KeyPress{0, 49}));
  EXPECT_EQ(console.ReadKey(), (KeyPress{3, 0x2E}));
  EXPECT_FALSE(console.KeyWaiting());
}

// With break checking off the console's signals are keys: Ctrl-C its key,
// Ctrl-Break the BIOS's 0 and 0 (which ReadKey of the console makes 3).
struct SignalCase {
  const char* name;
  DWORD event;
  KeyPress key;
};

class ConsoleSignals : public WindowsConsoleTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ConsoleSignals, BecomeKeysWithBreakCheckingOff) {
  WindowsConsole console;
  console.SetBreakChecking(false);
  // Wine raises Ctrl-C alone; a Ctrl-Break it cannot send is refused here.
  if (!GenerateConsoleCtrlEvent(GetParam().event, 0)) {
    GTEST_SKIP() << "this console raises no " << GetParam().name << " on request";
  }
  // The signal comes on a thread of its own: its key, once it is there.
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!console.KeyWaiting() && GetTickCount64() < deadline) Sleep(1);
  ASSERT_TRUE(console.KeyWaiting()) << "no key for the signal";
  EXPECT_EQ(console.ReadKey(), GetParam().key);
  EXPECT_FALSE(console.KeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(WindowsConsole, ConsoleSignals,
                         ::testing::Values(SignalCase{"CtrlC", CTRL_C_EVENT, KeyPress{3, 0x2E}},
                                           SignalCase{"CtrlBreak", CTRL_BREAK_EVENT, KeyPress{0, 0}}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST_F(WindowsConsoleTest, ARepeatedKeyCountsEachTime) {
  WindowsConsole console;
  INPUT_RECORD held = Key(true, VK_RETURN, 0x1C, L'\r');
  held.Event.KeyEvent.wRepeatCount = 3;
  Put({held});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(console.KeyWaiting());
    EXPECT_EQ(console.ReadKey(), (KeyPress{13, 0x1C}));
  }
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(WindowsConsoleTest, TheScreenModelLandsInTheWindowWithItsGlyphsAndColours) {
  WindowsConsole console;
  ScreenModel screen;
  console.ReadScreen(screen);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));

  screen.cells.fill(Cell{' ', 0x17});
  screen.At(1, 1) = Cell{'A', 0x1E};
  screen.At(2, 1) = Cell{205, 0x1E};  // the double rule
  screen.At(80, 25) = Cell{1, 0x4F};  // the smiling face, white on red
  screen.cursor.column = 6;
  screen.cursor.row = 25;
  screen.cursor.firstLine = 0x20;  // hidden
  screen.cursor.lastLine = 0x20;
  console.Present(screen);

  CHAR_INFO cells[kColumns * kRows];
  SMALL_RECT area{info.srWindow.Left, info.srWindow.Top, static_cast<SHORT>(info.srWindow.Left + kColumns - 1),
                  static_cast<SHORT>(info.srWindow.Top + kRows - 1)};
  ASSERT_TRUE(ReadConsoleOutputW(out_, cells, COORD{kColumns, kRows}, COORD{0, 0}, &area));
  EXPECT_EQ(cells[0].Char.UnicodeChar, L'A');
  EXPECT_EQ(cells[0].Attributes & 0xFF, 0x1E);
  EXPECT_EQ(cells[1].Char.UnicodeChar, 0x2550);
  EXPECT_EQ(cells[2].Char.UnicodeChar, L' ');
  EXPECT_EQ(cells[2].Attributes & 0xFF, 0x17);
  EXPECT_EQ(cells[kColumns * kRows - 1].Char.UnicodeChar, 0x263A);
  EXPECT_EQ(cells[kColumns * kRows - 1].Attributes & 0xFF, 0x4F);

  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &after));
  EXPECT_EQ(after.dwCursorPosition.X, info.srWindow.Left + 5);
  EXPECT_EQ(after.dwCursorPosition.Y, info.srWindow.Top + 24);
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(out_, &cursor));
  EXPECT_FALSE(cursor.bVisible);

  screen.cursor.firstLine = 6;
  screen.cursor.lastLine = 7;
  console.Present(screen);
  ASSERT_TRUE(GetConsoleCursorInfo(out_, &cursor));
  EXPECT_TRUE(cursor.bVisible);
  EXPECT_EQ(cursor.dwSize, 25u);
}

TEST_F(WindowsConsoleTest, BreakCheckingSwitchesProcessedInputAndTheModesComeBack) {
  CONSOLE_CURSOR_INFO cursorBefore{};
  GetConsoleCursorInfo(out_, &cursorBefore);
  {
    WindowsConsole console;
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(in_, &mode));
    EXPECT_EQ(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
    EXPECT_NE(mode & ENABLE_PROCESSED_INPUT, 0u);
    console.SetBreakChecking(false);
    ASSERT_TRUE(GetConsoleMode(in_, &mode));
    EXPECT_EQ(mode & ENABLE_PROCESSED_INPUT, 0u);

    ScreenModel screen;
    console.ReadScreen(screen);
    screen.cursor.firstLine = 0x20;
    console.Present(screen);
  }
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &mode));
  EXPECT_EQ(mode, inMode_);
  CONSOLE_CURSOR_INFO cursorAfter{};
  GetConsoleCursorInfo(out_, &cursorAfter);
  EXPECT_EQ(cursorAfter.bVisible, cursorBefore.bVisible);
  EXPECT_EQ(cursorAfter.dwSize, cursorBefore.dwSize);
}

TEST_F(WindowsConsoleTest, DelayKeepsItsLength) {
  WindowsConsole console;
  const ULONGLONG start = GetTickCount64();
  console.Wait(30);
  EXPECT_GE(GetTickCount64() - start, 30u);
}

}  // namespace
}  // namespace tovix
