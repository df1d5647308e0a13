/*
 * Runs small programs on the virtual PC, with scripted keys and a clock that moves without real
 * waiting. A run gives the program's exit status, or nullopt when it waits for a key and the
 * script has none left.
 */
#include <gtest/gtest.h>

#include "console/virtual/virtual_pc.h"

namespace tovix {
namespace {

// A prompt on the last row, answered by a key typed after it appears.
uint8_t Prompt(Console& c) {
  c.GotoXY(1, 25);
  c.WriteText("Key? ");
  c.FlushKeys();
  return c.ReadKey();
}

TEST(VirtualPc, RunsAScriptedProgramWithoutRealWaiting) {
  VirtualPc pc;
  pc.PressAt(500, keys::Digit(9));  // typed during the pause: flushed
  pc.Press(keys::CursorDown());
  pc.Press(keys::Digit(1));
  uint8_t first = 0, second = 0, third = 0;
  const auto status = pc.Run([&](Console& c) {
    c.SetBreakChecking(false);
    c.ClearScreen();
    c.WriteText("Hello");
    c.Delay(1000);
    first = Prompt(c);
    second = Prompt(c);
    third = Prompt(c);
    c.EndProgram(7);
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 7);
  // Cursor Down is an extended key and takes two reads: first 0, then its scan code 0x50, which is
  // 'P'. The FlushKeys between the two prompts must not drop that second half.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 'P');
  EXPECT_EQ(third, '1');
  EXPECT_EQ(pc.now(), 1000u);
  EXPECT_EQ(pc.Row(1).substr(0, 5), "Hello");
  EXPECT_EQ(pc.Row(25).substr(0, 5), "Key? ");
  ASSERT_FALSE(pc.frames().empty());
  EXPECT_EQ(pc.frames().front().kind, VirtualPc::WaitKind::Delay);
  EXPECT_FALSE(pc.breakChecking());
}

TEST(VirtualPc, StopsWhenTheScriptRunsDry) {
  VirtualPc pc;
  EXPECT_FALSE(pc.Run([](Console& c) { c.ReadKey(); }).has_value());
}

}  // namespace
}  // namespace tovix
