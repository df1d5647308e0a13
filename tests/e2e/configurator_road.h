// Answering TovixCFG's questions in a terminal, one screen at a time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "e2e/tmux_session.h"
#include "support/configurator_roads.h"

namespace tovix::e2e {

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A directory of its own where the programs run, and their file in it.
struct ProgramsDirectory {
  TempDir dir;
  TmuxSession::Options options{80, 25, dir.path()};
  const std::string cfgFile = dir.path() + "/tovix.cfg";
};

class ConfiguratorRoad {
 public:
  // The first screen comes after the countdown (and whatever starts the
  // program); every later one within nextScreen.
  ConfiguratorRoad(TmuxSession& session, std::chrono::milliseconds firstScreen, std::chrono::milliseconds nextScreen)
      : session_(session), firstScreen_(firstScreen), nextScreen_(nextScreen) {}

  // Waits for the title, after whatever starts the program.
  void AtTheTitle() {
    ASSERT_TRUE(session_.WaitForText("Video Adapter Detected]", firstScreen_)) << session_.Describe();
    EXPECT_EQ(session_.Row(1), std::string(25, ' ') + "TovixHST Configuration v2.17");
  }

  // The terminal options that the banner's Enter leads to, left on the
  // screen once the program has ended, and the terminal as it was.
  void EndsAtTheTerminalOptions() {
    EXPECT_EQ(session_.WaitForExit(nextScreen_), 0) << session_.Describe();
    EXPECT_EQ(session_.Row(1), "Terminal Options [For HST modems]");
    EXPECT_EQ(session_.Row(11), "Set ALL dialing entries to: 38400 bps");
    EXPECT_EQ(session_.Row(18), "*  Thank you for using TovixHST Configuration v2.17  *");
    EXPECT_TRUE(session_.CursorVisible());
    EXPECT_EQ(session_.SttyAfter(), session_.SttyBefore());
  }

  // Waits for the screen whose row 1 reads so (the prompt has flushed the
  // keyboard by the time it shows), then presses the key.
  void Answer(const std::string& row1, const std::string& key, std::optional<std::chrono::milliseconds> timeout = {}) {
    const auto wait = timeout.value_or(nextScreen_);
    ASSERT_TRUE(session_.WaitForRow(1, row1, wait)) << "waiting for [" << row1 << "]\n" << session_.Describe();
    ASSERT_TRUE(session_.WaitForRow(25, "Cmd>", wait)) << session_.Describe();
    session_.SendKeys({key});
  }

  // Through the five switch questions to the chart, with these keys.
  void ToTheChart(const std::string (&keys)[5]) {
    Answer("Do you require AutoAnswser:", keys[0], firstScreen_);
    Answer("Do you require Numeric Codes instead of Words:", keys[1]);
    Answer("Do you want Local Echo:", keys[2]);
    Answer("Do you want Result Codes (E.g. OK)", keys[3]);
    Answer("Would you like +++ to:", keys[4]);
  }

  // Waits for the chart's prompt and answers it.
  void AnswerTheChart(const std::string& key) {
    ASSERT_TRUE(session_.WaitForRow(24, "Press <Q> to Quit or Any Other Key to Continue:", nextScreen_))
        << session_.Describe();
    session_.SendKeys({key});
  }

  // The road of a typical use (testing_support::kTypicalRoad) up to the
  // closing banner.
  void TypicalRoad() {
    const auto key = [](int prompt) { return testing_support::TmuxKeyName(testing_support::kTypicalRoad[prompt]); };
    ToTheChart({key(0), key(1), key(2), key(3), key(4)});
    ASSERT_TRUE(session_.WaitForRow(24, "Press <Q> to Quit or Any Other Key to Continue:", nextScreen_))
        << session_.Describe();
    EXPECT_EQ(session_.Row(12), std::string(20, ' ') + "UP  UP  DN  UP  UP  UP  UP  DN  UP  UP");
    session_.SendKeys({key(testing_support::kRoadChart)});
    const int c = testing_support::kRoadFirstCommand;
    CommandQuestions({key(c), key(c + 1), key(c + 2), key(c + 3), key(c + 4), key(c + 5), key(c + 6)});
  }

  // Waits for the closing banner's prompt.
  void AtTheBanner() {
    ASSERT_TRUE(session_.WaitForRow(24, "Hit <Q> to Exit or Any Other Key For Terminal Options:", nextScreen_))
        << session_.Describe();
    EXPECT_EQ(session_.Row(6), std::string(24, ' ') + "TovixHST Configuration\u2550\u2550v2.17\u2550\u2550");
  }

  void CommandQuestions(const std::string (&keys)[7]) {
    Answer("Would you like:", keys[0]);
    Answer("What kind of Guard Tone<answer - sequence> would you like:", keys[1]);
    Answer("If data compression is enabled, text downloads will be", keys[2]);
    Answer("What kind of Pulse Dialing would you like:", keys[3]);
    Answer("TovixHST sets up your modem to send detailed messages to your", keys[4]);
    Answer("Speed Dialing(SD) can cause software incompatibilites but is helpful", keys[5]);
    Answer("ARQ results can cause software incompatibility but are helpful in", keys[6]);
  }

 private:
  TmuxSession& session_;
  std::chrono::milliseconds firstScreen_;
  std::chrono::milliseconds nextScreen_;
};

}  // namespace tovix::e2e
