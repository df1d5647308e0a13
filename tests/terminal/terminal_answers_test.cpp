// The terminal platform's start-up questions against scripted terminals:
// answers in any order, at any delay, or none; what is chosen from them; and
// what a key typed meanwhile stays.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/command_line.h"
#include "console/terminal/terminal_platform.h"
#include "support/pty.h"

namespace tovix::terminal {
namespace {

using std::chrono::milliseconds;

// An environment variable set (or unset) for one test, then as it was.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The environment a terminal's answers are read in: no colours named, a
// terminal that is not the Linux console, a locale of the test's choice.
struct Surroundings {
  explicit Surroundings(const char* lang = "C.UTF-8", const char* term = "xterm-256color")
      : fgbg("COLORFGBG", nullptr), all("LC_ALL", nullptr), ctype("LC_CTYPE", nullptr), language("LANG", lang),
        terminal("TERM", term) {}
  Environment fgbg, all, ctype, language, terminal;
};

// A pseudo-terminal: the platform gets the terminal side; the test, or a
// script on a thread of its own, plays the terminal on the other. What is
// typed before the platform starts is neither echoed nor held.
using Pty = testing_support::RawPty;

// One piece of a terminal's answer, sent `after` the last question came (or
// the piece before it was sent).
struct Answer {
  milliseconds after;
  std::string bytes;
};

// A terminal on a thread of its own: it waits for the questions, then
// answers as scripted. What it was sent it keeps.
class ScriptedTerminal {
 public:
  ScriptedTerminal(const Pty& pty, std::vector<Answer> script)
      : thread_([&pty, script = std::move(script), this] {
          asked_ = pty.ReceiveUntil(kAskAttributes);
          for (const Answer& answer : script) {
            std::this_thread::sleep_for(answer.after);
            pty.Type(answer.bytes);
          }
        }) {}
  ~ScriptedTerminal() { Join(); }
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;
  // Waits until the whole script has been sent; then what was asked.
  const std::string& Asked() {
    Join();
    return asked_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string asked_;
  std::thread thread_;
};

// The answers of the probe and the device attributes, as terminals give them.
constexpr char kUtf8Repeats[] = "\x1b[2;3R\x1b[2;4R";
constexpr char kBytesNoRepeat[] = "\x1b[2;3R\x1b[2;5R";
constexpr char kAttributes[] = "\x1b[?64;1;2;6;22c";
constexpr char kLight[] = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\";

// Reads keys until none is waiting.
std::vector<KeyPress> KeysWaiting(TerminalPlatform& platform) {
  std::vector<KeyPress> keys;
  while (platform.KeyWaiting()) keys.push_back(platform.ReadKey());
  return keys;
}

struct CharactersCase {
  const char* name;
  const char* lang;
  std::vector<Answer> script;
  TerminalCharacters characters;
  bool repeats;
};

void PrintTo(const CharactersCase& c, std::ostream* os) { *os << c.name; }

class StartCharacters : public testing::TestWithParam<CharactersCase> {};

// The characters chosen once the answers are in, however they came; keys
// typed among them stay keys, in order.
TEST_P(StartCharacters, AreThoseTheTerminalTakes) {
  const CharactersCase& c = GetParam();
  Surroundings surroundings(c.lang);
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ScriptedTerminal terminal(pty, c.script);
  ASSERT_TRUE(platform.Start());
  platform.SetBreakChecking(false);
  terminal.Asked();
  // The last answer may come after the wait: it is taken as it comes.
  platform.Wait(50);
  EXPECT_EQ(platform.characters().set, c.characters.set);
  EXPECT_EQ(platform.characters().lineDrawing, c.characters.lineDrawing);
  EXPECT_EQ(platform.answers().Repeats(), c.repeats);
  EXPECT_EQ(KeysWaiting(platform), (std::vector<KeyPress>{{'x', 0x2D}, {0, 0x6A}, {'y', 0x15}}));
  platform.Finish();
}

using enum CharacterSet;
constexpr milliseconds kAtOnce{0};
constexpr milliseconds kFar{150};  // after the wait
const char kAltF3[] = "\x1b[1;3R";

INSTANTIATE_TEST_SUITE_P(
    Terminals, StartCharacters,
    testing::Values(
        CharactersCase{"Utf8", "C.UTF-8",
                       {{kAtOnce, std::string("x") + kAltF3 + kUtf8Repeats + kAttributes + "y"}}, {kUtf8, true}, true},
        // rxvt-unicode under LANG=C: the two bytes shown as two characters.
        CharactersCase{"BytesInTheCLocale", "C",
                       {{kAtOnce, std::string("x") + kBytesNoRepeat + kAltF3 + kAttributes + "y"}}, {kAscii, true},
                       false},
        CharactersCase{"BytesInALatin1Locale", "de_DE.ISO-8859-1",
                       {{kAtOnce, std::string("x") + kAltF3 + kBytesNoRepeat + "y" + kAttributes}}, {kLatin1, true},
                       false},
        // xterm under LANG=C repeats what it shows.
        CharactersCase{"BytesThatRepeat", "C", {{kAtOnce, std::string("\x1b[2;4R\x1b[2;6Rx") + kAltF3 + "y" + kAttributes}},
                       {kAscii, true}, true},
        // Each answer late, one by one, the last well after the wait.
        CharactersCase{"FarAway", "C",
                       {{milliseconds(40), "x"}, {milliseconds(40), "\x1b[2;3R"}, {milliseconds(40), kAltF3},
                        {milliseconds(40), "\x1b[2;5R"}, {kFar, std::string("y") + kAttributes}},
                       {kAscii, true}, false},
        // GNU screen answers the attributes at once, the rest later.
        CharactersCase{"AttributesFirst", "C",
                       {{kAtOnce, std::string(kAttributes) + "x"}, {milliseconds(30), std::string(kAltF3) + "y"},
                        {kFar, kBytesNoRepeat}},
                       {kAscii, true}, false},
        // A terminal that answers nothing: the locale decides, UTF-8 where it
        // names no codeset; no line drawing unless the terminal said so.
        CharactersCase{"NoAnswerNoCodeset", "C", {{kAtOnce, std::string("x") + kAltF3 + "y"}}, {kUtf8, false}, false},
        CharactersCase{"NoAnswerLatin1Locale", "fr_FR.ISO8859-1", {{kFar, std::string("x") + kAltF3 + "y"}},
                       {kLatin1, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Alt-F3 has the bytes of a position report of row 1; the probe's row is
// another, so neither is taken for the other, at any time.
TEST(Answers, AndAltF3AreNeverTakenForEachOther) {
  Surroundings surroundings;
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());  // nothing answered
  platform.SetBreakChecking(false);
  pty.Type(kAltF3);
  EXPECT_EQ(platform.ReadKey(), (KeyPress{0, 0x6A}));
  // Reports long after the questions answer nothing, and are no keys.
  pty.Type(std::string(kBytesNoRepeat) + kAltF3 + "\x1b[7;12R\x1b[2;2R");
  EXPECT_EQ(platform.ReadKey(), (KeyPress{0, 0x6A}));
  EXPECT_TRUE(KeysWaiting(platform).empty());
  platform.Finish();
}

// A light background reported late (GNU screen passes the question on to
// the terminal it runs in, and answers the attributes itself first): the
// screen is drawn anew in the PC's colours; a dark one reported later still
// gives the terminal's own back.
TEST(Answers, ThatComeAfterTheAttributesRedrawInTheirColours) {
  Surroundings surroundings;
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  pty.Type(std::string(kUtf8Repeats) + kAttributes);
  ASSERT_TRUE(platform.Start());
  platform.SetBreakChecking(false);
  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'A';
  platform.Present(screen);
  const std::string dark = pty.Received();
  EXPECT_EQ(dark.find("37;40m"), std::string::npos);
  pty.Type(kLight);
  platform.Wait(30);
  const std::string light = pty.Received();
  EXPECT_NE(light.find("37;40m"), std::string::npos) << testing::PrintToString(light);
  EXPECT_NE(light.find('A'), std::string::npos) << testing::PrintToString(light);
  pty.Type("\x1b]11;rgb:0000/0000/0000\x07");
  platform.Wait(30);
  const std::string again = pty.Received();
  EXPECT_EQ(again.find("37;40m"), std::string::npos) << testing::PrintToString(again);
  EXPECT_NE(again.find('A'), std::string::npos) << testing::PrintToString(again);
  platform.Finish();
}

// The probe's reports of a far terminal that reads bytes come after the
// first screen: the characters change to those it shows, and the screen is
// drawn anew in them.
TEST(Answers, ThatComeLateChangeTheCharactersAndRedraw) {
  Surroundings surroundings("C");
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());  // nothing answered in time
  platform.SetBreakChecking(false);
  EXPECT_EQ(platform.characters(), (TerminalCharacters{CharacterSet::kUtf8, false}));
  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'A';
  platform.Present(screen);
  pty.Received();
  pty.Type(std::string(kBytesNoRepeat) + kAttributes);
  platform.Wait(30);
  EXPECT_EQ(platform.characters(), (TerminalCharacters{CharacterSet::kAscii, true}));
  EXPECT_NE(pty.Received().find('A'), std::string::npos);
  platform.Finish();
}

// A terminal far away answers well within the wait: the first screen is
// already drawn in its colours, not drawn wrong and then again.
TEST(Answers, OfAFarTerminalWithinTheWaitColourTheFirstScreen) {
  Surroundings surroundings;
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ScriptedTerminal terminal(pty, {{milliseconds(70), std::string(kLight) + kUtf8Repeats + kAttributes}});
  ASSERT_TRUE(platform.Start());
  terminal.Asked();
  ScreenModel screen;
  platform.ReadScreen(screen);
  screen.At(1, 1).ch = 'A';
  platform.Present(screen);
  const std::string frame = pty.Received();
  EXPECT_NE(frame.find("37;40m"), std::string::npos) << testing::PrintToString(frame);
  platform.Finish();
}

// The Linux console would show the colour and mode questions as text, and
// it does not repeat: it is asked neither, only where the glyph took it.
TEST(Answers, TheLinuxConsoleIsAskedOnlyWhatItAnswers) {
  Surroundings surroundings("C.UTF-8", "linux");
  Pty pty;
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ScriptedTerminal terminal(pty, {{kAtOnce, "\x1b[2;1R\x1b[2;2R\x1b[?6c"}});
  ASSERT_TRUE(platform.Start());
  const std::string asked = terminal.Asked();
  EXPECT_EQ(asked, std::string(kAskKeyboardFlags) + kProbeStart + kAskPosition + kProbeGlyph + kAskPosition + kAskAttributes)
      << testing::PrintToString(asked);
  EXPECT_EQ(platform.characters(), (TerminalCharacters{kUtf8, true}));
  platform.Finish();
}

// Keys typed while the terminal is too small to show the screen answer
// nothing, not even once it is large enough.
TEST(Answers, KeysTypedWhileTooSmallAnswerNothing) {
  Surroundings surroundings;
  Pty pty(70, 20);
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  pty.Type(std::string(kUtf8Repeats) + kAttributes);
  ASSERT_TRUE(platform.Start());
  platform.SetBreakChecking(false);
  pty.Type("1\x1b[A");
  platform.Wait(30);
  EXPECT_FALSE(platform.KeyWaiting());
  pty.Resize(80, 25);
  ::raise(SIGWINCH);
  platform.Wait(10);
  EXPECT_FALSE(platform.KeyWaiting());
  pty.Type("2");
  EXPECT_EQ(platform.ReadKey(), (KeyPress{'2', 0x03}));
  platform.Finish();
}

// A stop (Ctrl-Z) just after the questions, answered by a terminal far
// away: the stop waits for the answers, so that none reaches the shell that
// reads the terminal while the program is stopped.
TEST(Answers, AStopWhileTheyAreOnTheirWayWaitsForThem) {
  Surroundings surroundings;
  Pty pty;
  const pid_t child = ::fork();
  if (child == 0) {
    // A group of its own, which a stop may stop (the kernel stops nothing
    // in a group without a parent in the session, as the test's may be).
    ::setpgid(0, 0);
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    if (!platform.Start()) ::_exit(90);
    platform.SetBreakChecking(false);
    for (;;) platform.ReadKey();
  }
  ASSERT_GT(child, 0);
  pty.ReceiveUntil(kAskAttributes);
  ::kill(child, SIGTSTP);
  std::this_thread::sleep_for(milliseconds(60));  // the far terminal's delay
  pty.Type(std::string(kUtf8Repeats) + kAttributes);
  int status = 0;
  pid_t waited = 0;
  for (int i = 0; i < 500 && waited == 0; ++i) {
    waited = ::waitpid(child, &status, WUNTRACED | WNOHANG);
    if (waited == 0) std::this_thread::sleep_for(milliseconds(10));
  }
  if (waited != child) ::kill(child, SIGKILL), ::waitpid(child, &status, 0);
  ASSERT_EQ(waited, child) << "the child did not stop";
  EXPECT_TRUE(WIFSTOPPED(status));
  // Given back to the shell: a line typed now holds nothing of the answers.
  pty.Type("\n");
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buffer[256];
    const ssize_t n = ::read(pty.terminal(), buffer, sizeof buffer);
    if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(line, "\n");
  ::kill(child, SIGKILL);
  ::kill(child, SIGCONT);
  ::waitpid(child, &status, 0);
}

struct OtherKeysCase {
  const char* name;
  std::string answers;
  const char* tmux;          // TMUX in the environment
  const char* term;          // TERM
  std::string on, givenBack;  // after the key modes (none reported here)
};

void PrintTo(const OtherKeysCase& c, std::ostream* os) { *os << c.name; }

class OtherKeys : public testing::TestWithParam<OtherKeysCase> {};

// xterm's modifyOtherKeys is set where the terminal says it has it, and
// given back at the state it reported; tmux gets it asked for too.
TEST_P(OtherKeys, AreAskedForWhereOfferedAndGivenBackAsTheyWere) {
  const OtherKeysCase& c = GetParam();
  Surroundings surroundings("C.UTF-8", c.term);
  Environment tmux("TMUX", c.tmux);
  Pty pty;
  pty.Type(c.answers + kUtf8Repeats + kAttributes);
  TerminalPlatform platform(pty.terminal(), pty.terminal());
  ASSERT_TRUE(platform.Start());
  const std::string start = pty.Received();
  const std::size_t questions = start.find(kAskAttributes);
  ASSERT_NE(questions, std::string::npos);
  EXPECT_EQ(start.substr(questions + std::strlen(kAskAttributes)), c.on) << testing::PrintToString(start);
  platform.Finish();
  EXPECT_EQ(pty.Received(), "\x1b[m\x1b[?7h\x1b[?25h" + c.givenBack);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, OtherKeys,
    testing::Values(
        OtherKeysCase{"XtermAtItsDefault", "\x1b[>4;0m", nullptr, "xterm", kOtherKeysOn, "\x1b[>4;0m"},
        // A user whose xterm has modifyOtherKeys 1 gets 1 back.
        OtherKeysCase{"XtermAtOne", "\x1b[>4;1m", nullptr, "xterm", kOtherKeysOn, "\x1b[>4;1m"},
        OtherKeysCase{"XtermAtTwoAlready", "\x1b[>4;2m", nullptr, "xterm", "", ""},
        // The keyboard protocol tells every key apart: it alone is asked for.
        OtherKeysCase{"AndTheProtocol", "\x1b[?1u\x1b[>4;0m", nullptr, "xterm", "\x1b[>1u", "\x1b[<u"},
        OtherKeysCase{"NotOffered", "", nullptr, "xterm", "", ""},
        OtherKeysCase{"BrokenAnswer", "\x1b[>4;m\x1b[>4;1234m", nullptr, "xterm", "", ""},
        OtherKeysCase{"InsideTmux", "", "/tmp/tmux-0/default,1,0", "tmux-256color", kOtherKeysOn, "\x1b[>4;0m"},
        OtherKeysCase{"InsideScreenNamedSo", "", nullptr, "screen", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalKeyCase {
  const char* name;
  std::string answers;  // what turns the terminal's sequences for keys on
  std::string typed;
  bool checking;
  int ending;  // the signal that ends or stops the program; 0: it reads the key
  KeyPress key;
};

void PrintTo(const SignalKeyCase& c, std::ostream* os) { *os << c.name; }

// Waits at most `limit` for `child` to end or stop: the signal that ended or
// stopped it, or 1000 + its exit status. One still running then is killed
// (-1), as is one stopped.
int EndOrStopWithin(pid_t child, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, WUNTRACED | WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  if (waited != child || WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  if (waited != child) return -1;
  if (WIFSTOPPED(status)) return WSTOPSIG(status);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// The platform as a shell runs a program: the foreground job of a session
// whose controlling terminal is the terminal side of `pty` (its group not
// orphaned, so that a stop stops it). The session's leader exits with 0
// when the job read `key`, 100 + the signal that ended or stopped it.
pid_t RunAsAJob(const Pty& pty, bool checking, KeyPress key) {
  const pid_t leader = ::fork();
  if (leader != 0) return leader;
  if (!pty.BecomeControllingTerminal()) ::_exit(90);
  const pid_t job = ::fork();
  if (job == 0) {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, nullptr);
    ::setpgid(0, 0);
    ::tcsetpgrp(pty.terminal(), ::getpgrp());
    ::sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    if (!platform.Start()) ::_exit(91);
    platform.SetBreakChecking(checking);
    ScreenModel screen;
    platform.ReadScreen(screen);
    screen.At(1, 1).ch = 'R';  // ready for the key
    platform.Present(screen);
    ::_exit(platform.ReadKey() == key ? 0 : 92);
  }
  const int ending = EndOrStopWithin(job, milliseconds(5000));
  ::_exit(ending < 0 ? 93 : ending >= 1000 ? ending - 1000 : 100 + ending);
}

class SignalKeys : public testing::TestWithParam<SignalKeyCase> {};

// With the keyboard protocol or modifyOtherKeys on, the terminal sends
// Ctrl-C, Ctrl-\ and Ctrl-Z as sequences, which the line does not see: while
// Ctrl-Break checking is on they still interrupt, quit and stop the program
// as their bytes do; with it off they are keys.
TEST_P(SignalKeys, ActAsTheirBytesWhileBreakCheckingIsOn) {
  const SignalKeyCase& c = GetParam();
  Surroundings surroundings;
  Pty pty;
  const pid_t leader = RunAsAJob(pty, c.checking, c.key);
  ASSERT_GT(leader, 0);
  ScriptedTerminal terminal(pty, {{kAtOnce, c.answers + kUtf8Repeats + kAttributes}});
  terminal.Asked();
  pty.ReceiveUntil("R");
  pty.Type(c.typed);
  EXPECT_EQ(EndOrStopWithin(leader, milliseconds(10000)), 1000 + (c.ending != 0 ? 100 + c.ending : 0));
}

constexpr char kProtocol[] = "\x1b[?0u";
constexpr char kOtherKeysOff[] = "\x1b[>4;0m";

INSTANTIATE_TEST_SUITE_P(
    Terminals, SignalKeys,
    testing::Values(
        SignalKeyCase{"ProtocolCtrlC", kProtocol, "\x1b[99;5u", true, SIGINT, {}},
        SignalKeyCase{"ProtocolCtrlShiftC", kProtocol, "\x1b[99;6u", true, SIGINT, {}},
        SignalKeyCase{"ProtocolCtrlBackslash", kProtocol, "\x1b[92;5u", true, SIGQUIT, {}},
        SignalKeyCase{"ProtocolCtrlZ", kProtocol, "\x1b[122;5u", true, SIGTSTP, {}},
        SignalKeyCase{"OtherKeysCtrlC", kOtherKeysOff, "\x1b[27;5;99~", true, SIGINT, {}},
        SignalKeyCase{"TheByteItself", "", "\x03", true, SIGINT, {}},
        SignalKeyCase{"ProtocolCtrlCUnchecked", kProtocol, "\x1b[99;5u", false, 0, {3, 0x2E}},
        SignalKeyCase{"OtherKeysCtrlZUnchecked", kOtherKeysOff, "\x1b[27;5;122~", false, 0, {26, 0x2C}},
        SignalKeyCase{"ProtocolCtrlDIsAKey", kProtocol, "\x1b[100;5u", true, 0, {4, 0x20}}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's word (the programs' options set these variables) counts over
// every answer; a word that names nothing counts for nothing.
TEST(Answers, CountLessThanTheUsersWord) {
  const struct {
    const char *colours, *characters;
    std::string answers;
    bool pcColours;
    TerminalCharacters characters_;
  } cases[] = {
      {"pc", nullptr, "\x1b]11;rgb:0/0/0\a", true, {CharacterSet::kUtf8, true}},
      {"terminal", nullptr, kLight, false, {CharacterSet::kUtf8, true}},
      {"light", nullptr, kLight, true, {CharacterSet::kUtf8, true}},
      {nullptr, "cp437", "", false, {CharacterSet::kCp437, false}},
      {nullptr, "line-drawing", "", false, {CharacterSet::kAscii, true}},
      {nullptr, "latin1", "", false, {CharacterSet::kLatin1, false}},
      {nullptr, "8-bit", "", false, {CharacterSet::kLatin1, false}},
      {nullptr, "utf-8", kBytesNoRepeat, false, {CharacterSet::kUtf8, false}},
      {nullptr, "ascii", "", false, {CharacterSet::kAscii, false}},
      {nullptr, "klingon", "", false, {CharacterSet::kUtf8, true}},
  };
  for (const auto& c : cases) {
    Surroundings surroundings;
    Environment colours(kColoursVariable, c.colours);
    Environment characters(kCharactersVariable, c.characters);
    Pty pty;
    pty.Type(c.answers + (c.answers == kBytesNoRepeat ? "" : kUtf8Repeats) + kAttributes);
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    ASSERT_TRUE(platform.Start());
    ScreenModel screen;
    platform.ReadScreen(screen);
    screen.At(1, 1).ch = 'A';
    platform.Present(screen);
    const std::string frame = pty.Received();
    const char* word = c.colours ? c.colours : c.characters;
    EXPECT_EQ(frame.find("37;40m") != std::string::npos, c.pcColours) << word << testing::PrintToString(frame);
    EXPECT_EQ(platform.characters(), c.characters_) << word;
    platform.Finish();
  }
}

// The terminal's name reaches the key decoder: st sends Delete as xterm
// sends F1.
TEST(Answers, TheTerminalsNameDecidesTheKeysThatDiffer) {
  const struct {
    const char* term;
    KeyPress key;
  } cases[] = {{"st-256color", {0, 0x53}}, {"xterm-256color", {0, 0x3B}}};
  for (const auto& c : cases) {
    Surroundings surroundings("C.UTF-8", c.term);
    Pty pty;
    TerminalPlatform platform(pty.terminal(), pty.terminal());
    pty.Type(std::string(kUtf8Repeats) + kAttributes);
    ASSERT_TRUE(platform.Start());
    platform.SetBreakChecking(false);
    pty.Type("\x1b[P");
    EXPECT_EQ(platform.ReadKey(), c.key) << c.term;
    platform.Finish();
  }
}

}  // namespace
}  // namespace tovix::terminal
