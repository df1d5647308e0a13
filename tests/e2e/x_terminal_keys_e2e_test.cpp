// Keys as zutty itself sends them, typed with xdotool on a private X
// display into the probe, which shows the codes the programs read: Alt-[
// (ESC [, which also begins a sequence), and the keypad, which zutty sends
// apart from the digits only in keypad-transmit mode: a mode it answers no
// question about, so the programs leave it as the user set it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

// Keys typed, then the codes read by then (all since the start).
struct Typed {
  std::vector<std::string> keys;
  std::string codes;
};

struct ZuttyCase {
  const char* name;
  const char* before;  // the user's own commands before the program
  std::vector<Typed> typed;
};

void PrintTo(const ZuttyCase& c, std::ostream* os) { *os << c.name; }

class InZutty : public XTerminalTest, public testing::WithParamInterface<ZuttyCase> {};

TEST_P(InZutty, KeysReadAsZuttySendsThem) {
  SKIP_WITHOUT("zutty");
  const ZuttyCase& c = GetParam();
  XTerminalSession s = Run({"zutty", "-geometry", "80x25", "-e"}, ShellQuote(Built("console_probe")) + " keys",
                           c.before, {"LIBGL_ALWAYS_SOFTWARE=1"});
  if (!s.Started()) GTEST_SKIP() << "zutty does not run on this display: " << s.Describe();
  ASSERT_TRUE(s.WaitForKeys("")) << s.Describe();
  // One key at a time: keys typed together may come within one sequence's
  // pause (Alt-[ and a letter are rxvt's Shift with a cursor key).
  for (const Typed& t : c.typed) {
    for (const std::string& key : t.keys) ASSERT_TRUE(s.TypeUntilSent(key)) << key << ": " << s.Describe();
    ASSERT_TRUE(s.WaitForKeys(t.codes)) << s.Describe();
  }
  ASSERT_TRUE(s.TypeUntilSent("ctrl+e")) << s.Describe();
  EXPECT_EQ(s.WaitForExit(), 0) << s.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, InZutty,
    testing::Values(
        // Alt-[ is (0, 1Ah) on a PC; zutty sends ESC [, and nothing after it.
        ZuttyCase{"AltBracketAlone", ":", {{{"alt+bracketleft"}, "0 26 "}, {{"a"}, "0 26 97 "}}},
        // As the programs leave it, zutty sends the digits for the keypad
        // whatever Num Lock says, and NUL (Ctrl-2) for Pause.
        ZuttyCase{"TheKeypadAsTheProgramsLeaveIt", ":", {{{"KP_Home", "KP_Insert", "KP_7", "Pause"}, "55 48 55 0 3 "}}},
        // With the user's keypad-transmit mode it sends the keypad's codes
        // for the keys of Num Lock off, and its answer names it.
        ZuttyCase{"TheKeypadInTheUsersTransmitMode",
                  "tput smkx",
                  {{{"KP_Home", "KP_Insert", "KP_Delete", "KP_Begin", "KP_7"}, "0 71 0 82 0 83 0 76 55 "}}}),
    testing_support::ByName());

}  // namespace
}  // namespace tovix::e2e
