// The PC key table as the platforms read it.
#include "console/pc_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace tovix {
namespace {

TEST(PcKeys, EveryPrintableCharacterIsTypedByAKeyOfTheMainBlock) {
  for (int c = 0x20; c < 0x7F; ++c) {
    const auto key = KeyOfCharacter(static_cast<char>(c));
    ASSERT_TRUE(key) << "character " << c;
    const PcKeyCodes& codes = CodesOf(*key);
    EXPECT_TRUE(codes.plain->character == c || codes.shift->character == c) << codes.name;
    EXPECT_EQ(KeyOfScan(codes.plain->scan), key) << codes.name;
  }
  EXPECT_FALSE(KeyOfCharacter('\x7f'));
  EXPECT_FALSE(KeyOfCharacter('\xe9'));
}

// Each form gives its own pair, so a key read back names one key and form;
// the few pairs that two keys share are those the PC itself shares.
TEST(PcKeys, PairsAreSharedOnlyWhereThePcSharesThem) {
  std::set<std::pair<int, int>> seen, shared;
  for (int i = 0; i < static_cast<int>(PcKey::Count); ++i) {
    const PcKeyCodes& codes = CodesOf(static_cast<PcKey>(i));
    std::set<std::pair<int, int>> own;
    for (const auto& pair : {codes.plain, codes.shift, codes.ctrl, codes.alt}) {
      if (pair) own.insert({pair->character, pair->scan});
    }
    for (const auto& pair : own) {
      if (!seen.insert(pair).second) shared.insert(pair);
    }
  }
  // Enter and the keypad's Enter, alone and with Ctrl; the slashes (the
  // keypad's comes with the main key's scan code).
  const std::set<std::pair<int, int>> pcShares = {{13, 0x1C}, {10, 0x1C}, {'/', 0x35}};
  EXPECT_EQ(shared, pcShares);
}

constexpr KeyPress Ext(uint8_t scan) { return {0, scan}; }

TEST(PcKeys, TheBiosTakesAltBeforeCtrlBeforeShift) {
  EXPECT_EQ(PcKeyPress(PcKey::F1, true, true, true), Ext(0x68));
  EXPECT_EQ(PcKeyPress(PcKey::F1, true, true, false), Ext(0x5E));
  EXPECT_EQ(PcKeyPress(PcKey::F1, true, false, false), Ext(0x54));
  EXPECT_EQ(PcKeyPress(PcKey::Digit1, false, true, false), std::nullopt);  // Ctrl-1 gives nothing
  EXPECT_EQ(PcKeyPress(PcKey::Break, false, true, false), Ext(0));
}

}  // namespace
}  // namespace tovix
