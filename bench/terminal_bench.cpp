// Figures of the terminal platform: bytes sent for a whole-screen redraw and
// for a one-digit echo, CPU time per frame, and how exactly Delay keeps its
// time. Runs the platform on a pseudo-terminal whose other side is read
// and counted. Takes about half a minute (the Delay figures wait for real).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "console/console.h"
#include "console/terminal/renderer.h"
#include "console/terminal/clock.h"
#include "console/terminal/terminal_platform.h"
#include "support/pty.h"

using namespace tovix;
using terminal::MonotonicNow;
using terminal::TimePoint;

using tovix::bench::CpuSeconds;
using tovix::bench::Milliseconds;

namespace {

// A screen of text in every cell, in the colours the viewer uses.
ScreenModel FullScreen(char first, bool coloured) {
  // The palette holds five attributes, which matches the remainder by 5 that picks the index
  // below; a longer or shorter palette needs that number changed with it.
  ScreenModel s;
  static const uint8_t colours[] = {0x07, 0x03, 0x04, 0x0F, 0x01};
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // The colour changes at every tenth column and shifts by one from row to row. In row 1,
      // columns 1 to 9 take index 1 (0x03) and columns 10 to 19 take index 2 (0x04).
      const uint8_t attr = coloured ? colours[(column / 10 + row) % 5] : 0x07;
      // The characters cycle through 26 letters from first, so the top left cell is 'C' for 'A'
      // and 'c' for 'a'. Two screens built from 'A' and 'a' with the same colouring differ in
      // every character but in no attribute, and the every-cell figures rely on that.
      s.At(column, row) = Cell{static_cast<uint8_t>(first + (row + column) % 26), attr};
    }
  }
  return s;
}

// Takes each console figure as the growth of the platform's byte counter over one drawing step,
// then sizes whole screens with a renderer of its own. The console steps build on each other: both
// echo figures need the question screen already drawn.
void Bytes(terminal::TerminalPlatform& platform) {
  Console console(platform);
  console.SetBreakChecking(false);

  auto sent = [&](const std::function<void()>& draw) {
    const uint64_t before = platform.bytesWritten();
    draw();
    // Flushed inside the counted span, so that output the console still holds is charged to the
    // drawing that caused it and not to the next figure.
    console.Flush();
    return platform.bytesWritten() - before;
  };

  std::printf("Bytes sent to the terminal\n");
  const uint64_t typical = sent([&] {
    console.SetCursorShape(0x20, 0x20);
    console.ClearScreen();
    console.GotoXY(1, 1);
    console.WriteText("Do you require AutoAnswer:");
    console.GotoXY(1, 2);
    console.WriteText("[1]... Yes");
    console.GotoXY(1, 3);
    console.WriteText("[2]... No > Default");
    console.GotoXY(1, 14);
    console.WriteText(std::string(80, static_cast<char>(205)));
    console.GotoXY(1, 25);
    // Five characters from column 1 leave the cursor at column 6 of row 25, which is where the
    // next figure echoes its digit.
    console.WriteText("Cmd> ");
  });
  std::printf("  question screen after ClearScreen (4 rows of text):  %6llu\n",
              static_cast<unsigned long long>(typical));
  const uint64_t echo = sent([&] { console.WriteChar('1'); });
  std::printf("  one-digit echo at the prompt:                        %6llu   (aim: at most 12)\n",
              static_cast<unsigned long long>(echo));
  const uint64_t echoElsewhere = sent([&] {
    console.GotoXY(40, 12);
    console.WriteChar('2');
    console.GotoXY(6, 25);
  });
  std::printf("  one digit away from the cursor, cursor back:         %6llu\n",
              static_cast<unsigned long long>(echoElsewhere));

  // Whole-screen redraws, straight from the renderer (what Present sends).
  terminal::Renderer renderer;
  ScreenModel blank;
  renderer.Frame(blank);
  // Makes the next Frame a full redraw; without it the figure would be the cost of going from the
  // blank screen to the text.
  renderer.Invalidate();
  const std::size_t plain = renderer.Frame(FullScreen('A', false)).size();
  renderer.Invalidate();
  const std::size_t coloured = renderer.Frame(FullScreen('A', true)).size();
  // No Invalidate before this one: the lower-case screen goes over the upper-case one, so the size
  // is that of an update in which every character changes.
  const std::size_t everyCell = renderer.Frame(FullScreen('a', true)).size();
  std::printf("  whole-screen redraw, 2000 characters, one colour:    %6zu\n", plain);
  std::printf("  whole-screen redraw, 2000 characters, 5 colours:     %6zu\n", coloured);
  std::printf("  every cell changed, 5 colours (no clear):            %6zu\n", everyCell);
}

void CpuPerFrame(terminal::TerminalPlatform& platform) {
  std::printf("\nCPU time per frame\n");
  const ScreenModel a = FullScreen('A', true), b = FullScreen('a', true);
  constexpr int kFrames = 2000;

  terminal::Renderer renderer;
  std::size_t bytes = 0;
  double start = CpuSeconds();
  // Even frames draw b and odd ones a, so neighbouring frames differ in every cell. The last, i =
  // 1999, leaves a as the renderer's latest screen.
  for (int i = 0; i < kFrames; ++i) bytes += renderer.Frame(i % 2 ? a : b).size();
  const double everyCell = (CpuSeconds() - start) / kFrames;

  // Starting from a, which was drawn last, makes even the first frame a change of one cell. After
  // that the digit differs from frame to frame, also where 9 goes back to 0.
  ScreenModel s = a;
  start = CpuSeconds();
  for (int i = 0; i < kFrames; ++i) {
    s.At(6, 25).ch = static_cast<uint8_t>('0' + i % 10);
    bytes += renderer.Frame(s).size();
  }
  const double oneCell = (CpuSeconds() - start) / kFrames;

  start = CpuSeconds();
  for (int i = 0; i < kFrames; ++i) platform.Present(i % 2 ? a : b);
  const double presented = (CpuSeconds() - start) / kFrames;

  std::printf("  renderer, every cell changed:                        %8.1f us\n", everyCell * 1e6);
  std::printf("  renderer, one cell changed:                          %8.1f us\n", oneCell * 1e6);
  std::printf("  Present to the terminal, every cell changed:         %8.1f us  (with the write)\n",
              presented * 1e6);
  // Using the sum here gives the rendered sizes a visible effect, so the timed loops cannot be
  // dropped as unneeded.
  if (bytes == 0) std::printf("(nothing rendered)\n");
}

void DelayAccuracy(terminal::TerminalPlatform& platform) {
  std::printf("\nDelay accuracy\n");
  std::vector<double> errors;
  for (int i = 0; i < 100; ++i) {
    // Apart from each other: each pause on its own, no catching up.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read after the short sleep, so those 5 ms stay out of the error.
    const TimePoint start = MonotonicNow();
    platform.Wait(250);
    errors.push_back(Milliseconds(MonotonicNow() - start) - 250.0);
  }
  std::sort(errors.begin(), errors.end());
  const auto late = std::count_if(errors.begin(), errors.end(), [](double e) { return e > 1.0; });
  // Sorted from least to greatest, so front and back are the extremes; a negative value is a wait
  // that ended early. Index 50 is the upper of the two middle values of 100.
  std::printf("  100 x Delay(250): median %+.3f ms, worst %+.3f ms, least %+.3f ms, %d more than 1 ms late\n",
              errors[50], errors.back(), errors.front(), static_cast<int>(late));

  // The countdown: a digit drawn, then a second's pause, six times.
  Console console(platform);
  const TimePoint start = MonotonicNow();
  std::string steps;
  for (int step = 6; step >= 1; --step) {
    console.GotoXY(40, 12);
    console.WriteChar(static_cast<char>('0' + step));
    // Each step times its Delay alone, while the total also takes in the drawing between the
    // pauses, so the drift can be larger than the step errors added up.
    const TimePoint before = MonotonicNow();
    console.Delay(1000);
    char text[32];
    std::snprintf(text, sizeof text, " %+.3f", Milliseconds(MonotonicNow() - before) - 1000.0);
    steps += text;
  }
  const double total = Milliseconds(MonotonicNow() - start);
  std::printf("  6 x Delay(1000) countdown: %.3f ms, drift %+.3f ms (each step:%s ms)\n", total, total - 6000.0,
              steps.c_str());
}

}  // namespace

int main() {
  // The terminal emulator's side reads and drops everything sent.
  const testing_support::Pty pty;
  // With nobody reading, the pseudo-terminal's buffer would fill and writes to it would block.
  // Declared between the pty and the platform, it is destroyed after the platform and before the
  // pty.
  const testing_support::PtyDrain drain(pty);
  terminal::TerminalPlatform platform(pty.terminal(), pty.terminal());
  if (!platform.Start()) {
    std::perror("terminal_bench: pseudo-terminal");
    return 1;
  }
  platform.SetBreakChecking(false);
  Bytes(platform);
  CpuPerFrame(platform);
  DelayAccuracy(platform);
  platform.Finish();
  return 0;
}
