// The keypad as real emulators send it in keypad-transmit mode, with Num
// Lock off and on, read by the key decoder under the emulator's name: what
// each key gives must be what a PC gives for it. The emulators run on a
// private X display at their default settings; the keys are typed as a
// user's keyboard types them, and what the emulator sent is recorded raw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/key_decoder.h"
#include "e2e/x_terminal.h"
#include "terminal/decoded_keys.h"

namespace tovix::terminal {
namespace {

using namespace decoded;  // Keys, Scan, Drain, Show, kStart, At
using e2e::MissingTool;
using e2e::XDisplay;
using e2e::XTerminalSession;

struct KeypadCase {
  const char* name;
  std::vector<std::string> emulator;  // up to the command it runs
  const char* terminal;               // the name the decoder is given
  bool numLockOn;
  std::vector<std::string> keys;      // X key names
  Keys pcKeys;
};

void PrintTo(const KeypadCase& c, std::ostream* os) { *os << c.name; }

Keys Decode(const std::string& bytes, const char* terminal) {
  KeyDecoder d;
  d.SetTerminalName(terminal);
  d.Feed(bytes, kStart);
  d.Tick(At(std::chrono::hours(1)));
  return Drain(d);
}

class KeypadInEmulators : public testing::TestWithParam<KeypadCase> {};

TEST_P(KeypadInEmulators, ReadsAsThePc) {
  const KeypadCase& c = GetParam();
  const std::string missing = MissingTool({"Xvfb", "xdotool", "script", c.emulator[0]});
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  XDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  // Keypad transmit on, as the programs set it, then every byte typed kept
  // as it came, up to the z typed last.
  XTerminalSession::Options options;
  options.emulator = c.emulator;
  options.before = ":";
  XTerminalSession s(display, "printf '\\033='; stty raw -echo; cat >typed", options);
  ASSERT_TRUE(s.Started()) << s.Describe();
  const std::string typed = s.directory() + "/typed";
  ASSERT_TRUE(e2e::WaitFor([&] { return std::filesystem::exists(typed); })) << s.Describe();
  std::vector<std::string> keys = c.keys;
  if (c.numLockOn) keys.insert(keys.begin(), "Num_Lock");
  keys.push_back("z");
  s.Keys(keys);
  std::string bytes;
  ASSERT_TRUE(e2e::WaitFor([&] {
    bytes = e2e::ReadWhole(typed);
    return !bytes.empty() && bytes.back() == 'z';
  })) << s.Describe() << "\ntyped: " << testing::PrintToString(e2e::ReadWhole(typed));
  bytes.pop_back();
  EXPECT_EQ(Show(Decode(bytes, c.terminal)), Show(c.pcKeys)) << "typed: " << testing::PrintToString(bytes);
}

const std::vector<std::string> kCursorBlock = {"KP_End",  "KP_Down", "KP_Next",  "KP_Left",   "KP_Begin",  "KP_Right",
                                               "KP_Home", "KP_Up",   "KP_Prior", "KP_Insert", "KP_Delete", "KP_Enter"};
// With Num Lock off a PC gives the cursor keys, its keypad 5, and Enter.
const Keys kPcCursorBlock = {Scan(0x4F), Scan(0x50), Scan(0x51), Scan(0x4B), Scan(0x4C), Scan(0x4D),
                             Scan(0x47), Scan(0x48), Scan(0x49), Scan(0x52), Scan(0x53), {13, 0x1C}};
const std::vector<std::string> kRxvt = {"rxvt-unicode", "-geometry", "80x25", "-e"};
const std::vector<std::string> kSt = {"st", "-g", "80x25", "-e"};
const std::vector<std::string> kMlterm = {"mlterm", "--geometry", "80x25", "-e"};
const std::vector<std::string> kPterm = {"pterm", "-e"};

INSTANTIATE_TEST_SUITE_P(
    Emulators, KeypadInEmulators,
    testing::Values(
        KeypadCase{"RxvtUnicodeWithNumLockOff", kRxvt, "rxvt-unicode-256color", false, kCursorBlock, kPcCursorBlock},
        // The characters themselves: the digits of the main block.
        KeypadCase{"RxvtUnicodeWithNumLockOn",
                   kRxvt,
                   "rxvt-unicode-256color",
                   true,
                   {"KP_End", "KP_Home", "KP_Delete", "KP_Enter", "KP_Divide"},
                   {{'1', 0x02}, {'7', 0x08}, {'.', 0x34}, {13, 0x1C}, {'/', 0x35}}},
        KeypadCase{"StWithNumLockOff", kSt, "st-256color", false, kCursorBlock, kPcCursorBlock},
        KeypadCase{"MltermWithNumLockOff", kMlterm, "mlterm", false, kCursorBlock, kPcCursorBlock},
        KeypadCase{"PtermWithNumLockOff",
                   kPterm,
                   "putty",
                   false,
                   {"KP_End", "KP_Delete", "KP_Home", "KP_Enter", "KP_Divide", "KP_Multiply", "KP_Subtract", "KP_Add"},
                   {Scan(0x4F), Scan(0x53), Scan(0x47), {13, 0x1C}, {'/', 0x35}, {'*', 0x37}, {'-', 0x4A},
                    {'+', 0x4E}}},
        // pterm sends its Num Lock key too: the decoder's Num Lock follows.
        KeypadCase{"PtermWithNumLockOn",
                   kPterm,
                   "putty",
                   true,
                   {"KP_End", "KP_Delete", "KP_Home"},
                   {{'1', 0x4F}, {'.', 0x53}, {'7', 0x47}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovix::terminal
