#include "console/terminal/terminal_platform.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/command_line.h"

namespace tovix::terminal {

namespace {

// The Linux console's colours are the VGA's, its background black; it would
// show the background and mode questions as text.
bool LinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

// Hands the renderer the characters to write in, where it takes them.
template <typename Writer>
void WriteIn(Writer& renderer, const TerminalCharacters& characters) {
  if constexpr (requires { renderer.SetCharacters(characters); }) renderer.SetCharacters(characters);
}

}  // namespace

void TerminalPlatform::AskTerminal() {
  std::string questions = kAskKeyboardFlags;
  if (!LinuxConsole()) {
    questions += kAskBackground;
    for (const KeyMode& mode : kKeyModes) {
      if (mode.number != 0) questions += AskMode(mode.number);
    }
  }
  // The Linux console does not repeat: its first report is of the row's
  // start.
  questions += kProbeStart;
  if (!LinuxConsole()) questions = questions + kProbeGlyph + kRepeatOnce;
  questions = questions + kAskPosition + kProbeGlyph + kAskPosition;
  if (!LinuxConsole()) questions += kAskOtherKeys;
  questions += kAskAttributes;
  HoldStops(true);
  Send(questions);
  answersAsked_ = MonotonicNow();
  answering_ = true;
  // Every terminal answers the last question: its answer ends the wait.
  // Keys typed meanwhile are read as ever, and kept.
  const TimePoint deadline = answersAsked_ + kAnswerWait;
  while (!answers_.attributes && MonotonicNow() < deadline) Pump(deadline);
  // Acted on once the wait is over; answers that come later, as they come.
  TakeAnswers();
}

// A stop (Ctrl-Z) while the answers are on their way would give the
// terminal back before they come, and the shell would read them as a
// command: it waits until the last answer has come, or until answers are no
// longer taken.
void TerminalPlatform::HoldStops(bool hold) {
  if (hold == stopsHeld_) return;
  stopsHeld_ = hold;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stop, nullptr);
}

// All the terminal sends goes through the decoder; of the replies it keeps,
// those that come within kLateAnswers of the questions are taken, later ones
// passed over.
void TerminalPlatform::FeedKeys(std::string_view bytes, TimePoint now) {
  decoder_.Feed(bytes, now);
  if (answering_ && now >= answersAsked_ + kLateAnswers) answering_ = false;
  bool took = false;
  while (const auto reply = decoder_.TakeReply()) {
    if (!answering_) continue;
    // zutty says xterm in TERM; its answer names it, and how its keys read.
    if (const auto name = TerminalNamedIn(*reply)) decoder_.SetTerminalName(*name);
    answers_.Take(*reply);
    took = true;
  }
  // Terminals answer in order: after the last question's answer only those
  // passed on to a terminal further away (by GNU screen) are to come.
  if (answers_.attributes || !answering_) HoldStops(false);
  if (took && modesBuilt_) TakeAnswers();
}

// Acts on what the terminal has answered so far.
void TerminalPlatform::TakeAnswers() {
  // A terminal that does not answer may have said it in the environment.
  std::optional<ReportedColour> background = answers_.background;
  if (!background) {
    if (const char* fgbg = std::getenv("COLORFGBG")) background = ColourFgBgBackground(fgbg);
  }
  // What is shown stays right: glyphs are repeated from the next frame on.
  if (answers_.Repeats()) renderer_.SetRepeat(true);
  bool redraw = false;
  // The user's word counts over every answer.
  const char* colours = std::getenv(kColoursVariable);
  const std::optional<bool> pcWord = colours != nullptr ? PcColoursOf(colours) : std::nullopt;
  const bool pcColours = pcWord ? *pcWord : background && IsLight(*background);
  if (pcColours != renderer_.PcColours()) {
    renderer_.DrawPcColours(pcColours);
    redraw = true;
  }
  const TerminalCharacters characters =
      CharactersNamed(std::getenv(kCharactersVariable))
          .value_or(ChooseCharacters(
              answers_, CharactersOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")),
              LinuxConsole()));
  if (characters != characters_) {
    characters_ = characters;
    UseCharacters();
    redraw = true;
  }
  if (redraw && started_ && haveShown_) {
    renderer_.Invalidate();
    Draw();
  }
  if (answers_.keyboardFlags) protocolOn_ = true;
  // At the start the modes are built once all is known; later, anew, and
  // what a late answer allows is set at once.
  if (modesBuilt_) {
    const std::vector<std::string> before = modesSet_;
    BuildKeyModes();
    for (const std::string& on : modesSet_) {
      if (std::find(before.begin(), before.end(), on) == before.end()) Send(on);
    }
  }
}

// The renderer writes in the characters the terminal takes, where it can.
void TerminalPlatform::UseCharacters() { WriteIn(renderer_, characters_); }

}  // namespace tovix::terminal
