#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovix::terminal {
namespace {

using std::chrono::milliseconds;
using Keys = std::vector<KeyPress>;

constexpr KeyPress Scan(uint8_t scan) { return {0, scan}; }

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// What terminals send, and the PC keys it stands for.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"letters and digits", "aZ5 ", {{'a', 0x1E}, {'Z', 0x2C}, {'5', 0x06}, {' ', 0x39}}},
      {"punctuation", "-=[];'`\\,./!@~?", {{'-', 0x0C}, {'=', 0x0D}, {'[', 0x1A}, {']', 0x1B}, {';', 0x27},
                                           {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B}, {',', 0x33}, {'.', 0x34},
                                           {'/', 0x35}, {'!', 0x02}, {'@', 0x03}, {'~', 0x29}, {'?', 0x35}}},
      {"Enter", "\r", {{13, 0x1C}}},
      {"Backspace as DEL", "\x7f", {{8, 0x0E}}},
      {"Backspace as BS", "\b", {{8, 0x0E}}},
      {"Tab", "\t", {{9, 0x0F}}},
      {"Shift-Tab", "\x1b[Z", {Scan(0x0F)}},
      {"Ctrl with letters", std::string("\x01\x03\x11\x1a", 4), {{1, 0x1E}, {3, 0x2E}, {17, 0x10}, {26, 0x2C}}},
      {"Ctrl-@", std::string(1, '\0'), {Scan(0x03)}},
      {"cursor keys, normal mode", "\x1b[A\x1b[B\x1b[D\x1b[C", {Scan(0x48), Scan(0x50), Scan(0x4B), Scan(0x4D)}},
      {"cursor keys, application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {Scan(0x48), Scan(0x50), Scan(0x4B), Scan(0x4D)}},
      {"Home and End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {Scan(0x47), Scan(0x4F), Scan(0x47), Scan(0x4F)}},
      {"Home and End, vt220 and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {Scan(0x47), Scan(0x4F), Scan(0x47), Scan(0x4F)}},
      {"Insert Delete Page Up Page Down", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Scan(0x52), Scan(0x53), Scan(0x49), Scan(0x51)}},
      {"F1 to F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Scan(0x3B), Scan(0x3C), Scan(0x3D), Scan(0x3E)}},
      {"F1 to F5, vt220 and PuTTY", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {Scan(0x3B), Scan(0x3C), Scan(0x3D), Scan(0x3E), Scan(0x3F)}},
      {"F1 to F5, Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {Scan(0x3B), Scan(0x3C), Scan(0x3D), Scan(0x3E), Scan(0x3F)}},
      {"F6 to F12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {Scan(0x40), Scan(0x41), Scan(0x42), Scan(0x43), Scan(0x44), Scan(0x85), Scan(0x86)}},
      {"Shift with F keys", "\x1b[1;2P\x1b[15;2~\x1b[21;2~\x1b[23;2~\x1b[24;2~",
       {Scan(0x54), Scan(0x58), Scan(0x5D), Scan(0x87), Scan(0x88)}},
      {"Ctrl with F keys", "\x1b[1;5P\x1b[21;5~\x1b[23;5~\x1b[24;5~\x1bO5Q",
       {Scan(0x5E), Scan(0x67), Scan(0x89), Scan(0x8A), Scan(0x5F)}},
      {"Alt with F keys", "\x1b[1;3P\x1b[21;3~\x1b[23;3~\x1b[24;3~", {Scan(0x68), Scan(0x71), Scan(0x8B), Scan(0x8C)}},
      {"Ctrl with cursor keys", "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C", {Scan(0x8D), Scan(0x91), Scan(0x73), Scan(0x74)}},
      {"Ctrl with Home End Page Up Page Down", "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
       {Scan(0x77), Scan(0x75), Scan(0x84), Scan(0x76)}},
      {"Shift with a cursor key is the cursor key", "\x1b[1;2A", {Scan(0x48)}},
      {"Ctrl-Alt counts as Alt", "\x1b[1;7A", {Scan(0x98)}},
      {"rxvt modifiers", "\x1b[5^\x1b[11$\x1bOa\x1b[b", {Scan(0x84), Scan(0x54), Scan(0x8D), Scan(0x50)}},
      {"Alt with letters", "\x1bq\x1bp\x1b" "a\x1bl\x1bz\x1bm\x1bQ", {Scan(0x10), Scan(0x19), Scan(0x1E), Scan(0x26),
                                                                   Scan(0x2C), Scan(0x32), Scan(0x10)}},
      {"Alt-N is 49", "\x1bn", {Scan(49)}},
      {"Alt with digits", "\x1b" "1\x1b" "9\x1b" "0", {Scan(0x78), Scan(0x80), Scan(0x81)}},
      {"Alt with a cursor key as an ESC prefix", "\x1b\x1b[A\x1b\x1bOB", {Scan(0x98), Scan(0xA0)}},
      {"UTF-8 with a code page 437 code", "\xc3\xa9\xc3\xbc\xe2\x95\x90\xc3\x87\xc2\xa3",
       {{130, 0}, {129, 0}, {205, 0}, {128, 0}, {156, 0}}},
      {"UTF-8 without one is dropped", "\xf0\x9f\x98\x80x\xe2\x82\xacy", {{'x', 0x2D}, {'y', 0x15}}},
      {"broken UTF-8 is dropped", "\xc3x\x80y", {{'x', 0x2D}, {'y', 0x15}}},
      {"unknown sequences are dropped whole",
       "\x1b[200~a\x1b[?1;2cb\x1b[1;5Xc\x1b[99~d\x1b[>0;95;0ce\x1b[2 qf\x1bO5zg\x1b[[Zh",
       {{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {'e', 0x12}, {'f', 0x21}, {'g', 0x22}, {'h', 0x23}}},
      {"a sequence broken by another", "\x1b[1\x1b[A", {Scan(0x48)}},
      {"a Linux console sequence broken by another", "\x1b[[\x1b[A\x1b\x1b[[\x1bOB\x1b[[\xc3\xa9\x1b[[\x7f",
       {Scan(0x48), Scan(0x50), {130, 0}, {8, 0x0E}}},
  };
  return cases;
}

Keys Drain(KeyDecoder& d) {
  Keys keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

std::string Show(const Keys& keys) {
  std::string s;
  char buffer[16];
  for (const KeyPress& k : keys) {
    std::snprintf(buffer, sizeof buffer, "(%u,%02Xh) ", k.character, k.scan);
    s += buffer;
  }
  return s;
}

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  for (const Case& c : Cases()) {
    KeyDecoder d;
    d.Feed(c.bytes, Instant::zero());
    EXPECT_FALSE(d.Arriving()) << c.name;
    EXPECT_EQ(Show(Drain(d)), Show(c.keys)) << c.name;
  }
}

TEST(KeyDecoder, DecodesASequenceSplitAnywhereAsIfWhole) {
  for (const Case& c : Cases()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d;
      d.Feed(c.bytes.substr(0, cut), Instant::zero());
      d.Tick(milliseconds(5));  // a pause shorter than the Escape timeout
      d.Feed(c.bytes.substr(cut), milliseconds(5));
      EXPECT_EQ(Show(Drain(d)), Show(c.keys)) << c.name << ", cut after byte " << cut;
    }
    KeyDecoder byByte;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) byByte.Feed(c.bytes.substr(i, 1), milliseconds(i));
    EXPECT_EQ(Show(Drain(byByte)), Show(c.keys)) << c.name << ", byte by byte";
  }
}

TEST(KeyDecoder, AllCasesInOneRead) {
  std::string bytes;
  Keys keys;
  for (const Case& c : Cases()) {
    bytes += c.bytes;
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  }
  KeyDecoder d;
  d.Feed(bytes, Instant::zero());
  EXPECT_EQ(Show(Drain(d)), Show(keys));
}

TEST(KeyDecoder, LoneEscapeAfterAShortPause) {
  KeyDecoder d;
  d.Feed("\x1b", milliseconds(100));
  ASSERT_EQ(d.Deadline(), milliseconds(100) + kEscapeTimeout);
  d.Tick(milliseconds(109));
  EXPECT_FALSE(d.HasKey());
  d.Tick(milliseconds(110));
  EXPECT_EQ(Show(Drain(d)), Show({{27, 0x01}}));
  EXPECT_FALSE(d.Deadline().has_value());

  // What follows later is a key of its own.
  d.Feed("x", milliseconds(200));
  EXPECT_EQ(Show(Drain(d)), Show({{'x', 0x2D}}));
}

TEST(KeyDecoder, EscapesThatTimeOut) {
  struct TimeoutCase {
    const char* bytes;
    Keys keys;
  } cases[] = {
      {"\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
      {"\x1bO", {Scan(0x18)}},  // Alt-O
      {"\x1b[", {}},            // a sequence that never ended
      {"\x1b[1;5", {}},
      {"\xe2\x95", {}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.Feed(c.bytes, Instant::zero());
    EXPECT_FALSE(d.HasKey()) << Show(c.keys);
    d.Tick(kSequenceTimeout);
    EXPECT_EQ(Show(Drain(d)), Show(c.keys));
    EXPECT_FALSE(d.Arriving());
  }
}

TEST(KeyDecoder, ASequenceMayPauseLongerThanAnEscape) {
  KeyDecoder d;
  d.Feed("\x1b[1;", Instant::zero());
  d.Tick(milliseconds(50));
  EXPECT_TRUE(d.Arriving());
  d.Feed("5A", milliseconds(50));
  EXPECT_EQ(Show(Drain(d)), Show({Scan(0x8D)}));
}

TEST(KeyDecoder, DropAllDropsTheKeyStillArriving) {
  KeyDecoder d;
  d.Feed("ab\x1b[1", Instant::zero());
  d.DropAll();
  EXPECT_FALSE(d.HasKey());
  d.Feed("5~c", milliseconds(1));
  EXPECT_EQ(Show(Drain(d)), Show({{'c', 0x2E}}));

  KeyDecoder escape;
  escape.Feed("\x1b", Instant::zero());
  escape.DropAll();
  escape.Tick(kEscapeTimeout);
  escape.Feed("d", kEscapeTimeout);
  EXPECT_EQ(Show(Drain(escape)), Show({{'d', 0x20}}));
}

}  // namespace
}  // namespace tovix::terminal
