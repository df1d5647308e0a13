// The platform writes in the characters the user names, and gives the
// terminal back in ASCII.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/terminal/terminal_platform.h"
#include "support/pty.h"
#include "support/terminal_model.h"

namespace tovix::terminal {
namespace {

using testing_support::Pty;

// The give-back after a frame that showed the cursor: it is not shown again.
constexpr char kGiveBack[] = "\x1b[m\x1b[?7h";

// The variable set for one test, and as it was after.
class CharactersWord {
 public:
  explicit CharactersWord(const char* value) {
    if (const char* old = ::getenv("TOVIX_CHARACTERS")) before_ = old;
    ::setenv("TOVIX_CHARACTERS", value, 1);
  }
  ~CharactersWord() {
    if (before_) {
      ::setenv("TOVIX_CHARACTERS", before_->c_str(), 1);
    } else {
      ::unsetenv("TOVIX_CHARACTERS");
    }
  }
  CharactersWord(const CharactersWord&) = delete;
  CharactersWord& operator=(const CharactersWord&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST(PlatformCharacters, TheUsersWordIsWhatTheScreenIsWrittenIn) {
  const struct {
    const char* word;
    CharacterSet set;
    std::string rule, letter, end;  // ═ and é as sent, what ends the give-back
  } kCases[] = {
      {"utf-8", CharacterSet::kUtf8, "\xE2\x95\x90\xE2\x95\x90", "\xC3\xA9", ""},
      {"latin1", CharacterSet::kLatin1, "==", "\xE9", ""},
      {"ascii", CharacterSet::kAscii, "==", "e", ""},
      {"cp437", CharacterSet::kCp437, "\xCD\xCD", "\x82", ""},
      {"line-drawing", CharacterSet::kAscii, "\x0eqq\x0f", "e", "\x0f"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    const CharactersWord word(c.word);
    Pty pty;
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    ASSERT_TRUE(platform.Start());
    ScreenModel screen;
    platform.ReadScreen(screen);
    screen.At(1, 1) = Cell{0xCD, 0x07};
    screen.At(2, 1) = Cell{0xCD, 0x07};
    screen.At(4, 1) = Cell{0x82, 0x07};
    platform.Present(screen);
    const std::string drawn = pty.Received();
    EXPECT_NE(drawn.find(c.rule), std::string::npos) << testing::PrintToString(drawn);
    EXPECT_NE(drawn.find(c.letter), std::string::npos) << testing::PrintToString(drawn);
    terminal_model::TerminalModel terminal({.set = c.set});
    terminal.Feed(drawn);
    platform.Finish();
    const std::string givenBack = pty.Received();
    terminal.Feed(givenBack);
    EXPECT_EQ(givenBack, kGiveBack + c.end);
    EXPECT_TRUE(terminal.inAscii());
  }
}

}  // namespace
}  // namespace tovix::terminal
