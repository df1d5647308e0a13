// The Windows console as the PC text screen and keyboard: cells go into the
// top-left 80 x 25 of the console window with their code page 437 glyphs
// and attributes, keys come from the console input with PC scan codes.
// Screen and keys are the console itself (CONOUT$ and CONIN$), so
// redirecting standard input or output changes neither.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "console/host_platform.h"
#include "console/screen.h"

namespace tovix {

// The cursor size Windows takes (percent of the cell) for a BIOS shape,
// and the shape that stands for a size at start-up.
DWORD CursorSizeFor(uint8_t firstLine, uint8_t lastLine);
CursorState ShapeForCursorSize(DWORD size, bool visible);

// Its calls are HostPlatform's, which windows_console.cpp defines over it.
class WindowsConsole : public HostPlatform {
 public:
  WindowsConsole();
  // Gives the console its modes and cursor back.
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  // False when the process has no console to run on.
  bool usable() const { return usable_; }

  // Puts the console's modes and cursor as they were; safe to call more
  // than once and from the control-signal thread.
  void GiveBack();

 private:
  friend class HostPlatform;  // its calls are this platform's

  static BOOL WINAPI OnControlSignal(DWORD type);
  bool TakeSignalKeys();
  // Moves what the console input holds into keys_, without waiting.
  void DrainInput();
  void WriteRow(const ScreenModel& screen, int row, int first, int last);

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE signalEvent_ = nullptr;
  bool usable_ = false;

  DWORD savedInMode_ = 0;
  DWORD savedOutMode_ = 0;
  CONSOLE_CURSOR_INFO savedCursor_{25, TRUE};
  bool givenBack_ = false;
  std::mutex giveBackLock_;

  // Keys taken from the console input, oldest first.
  std::deque<KeyPress> keys_;
  // Ctrl-C and Ctrl-Break that came as signals, put here by the signal thread.
  std::mutex signalLock_;
  std::deque<KeyPress> signalKeys_;
  std::atomic<bool> breakChecking_{true};

  COORD origin_{0, 0};  // the window's top-left cell in the buffer
  ScreenModel shown_;
  bool shownValid_ = false;
  bool cellsShown_ = false;  // shown_ holds the cells as last written
  DWORD cursorSize_ = 25;
};

}  // namespace tovix
