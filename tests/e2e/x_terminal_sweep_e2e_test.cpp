// TovixCFG's typical road in real terminal emulators, each light and dark
// where it has a setting, in a window of 80 x 25 and one of 100 x 30. At
// every prompt the window's picture must be the same as after a forced
// repaint of that screen (SIGWINCH: the terminal is cleared and the frame
// drawn whole): what the renderer's differences left behind shows as a
// difference. Outside the PC's 80 x 25 the window keeps the terminal's own
// colours while the program runs and after it; `stty`, the key modes and
// what Alt-A sends in the shell are the same after the end as before.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/configurator_roads.h"
#include "support/x_terminal_steps.h"

namespace tovix::e2e {
namespace {

// A window's picture: width x height pixels of three bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  friend bool operator==(const Picture&, const Picture&) = default;
  std::string_view At(int x, int y) const {
    return std::string_view(rgb).substr((static_cast<std::size_t>(y) * width + x) * 3, 3);
  }
};

std::optional<Picture> ReadPpm(const std::optional<std::string>& ppm) {
  if (!ppm) return std::nullopt;
  std::istringstream in(*ppm);
  std::string magic;
  Picture p;
  int depth = 0;
  if (!(in >> magic >> p.width >> p.height >> depth) || magic != "P6" || depth != 255) return std::nullopt;
  in.get();
  const std::size_t size = static_cast<std::size_t>(p.width) * p.height * 3;
  const auto at = static_cast<std::size_t>(in.tellg());
  if (ppm->size() < at + size) return std::nullopt;
  p.rgb = ppm->substr(at, size);
  return p;
}

// The pixels where two pictures of one window differ, as the cells they
// fall in (columns x rows), for a failure's message.
std::string Differences(const Picture& a, const Picture& b, int columns, int rows) {
  if (a.width != b.width || a.height != b.height) return "the window changed its size";
  int count = 0, left = a.width, right = -1, top = a.height, bottom = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      ++count;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (count == 0) return "none";
  std::ostringstream d;
  d << count << " pixels in x " << left << "-" << right << ", y " << top << "-" << bottom << " of " << a.width << "x"
    << a.height << " (about columns " << 1 + left * columns / a.width << "-" << 1 + right * columns / a.width
    << ", rows " << 1 + top * rows / a.height << "-" << 1 + bottom * rows / a.height << ")";
  return d.str();
}

// Outside the PC's 80 x 25 in a larger window: a band right of column 80
// and one below row 25 (a margin off the window's edges and the screen's).
bool Outside(const Picture& p, int x, int y, int columns, int rows) {
  const double fx = static_cast<double>(x) / p.width, fy = static_cast<double>(y) / p.height;
  const bool inside = fx < (80.0 + 2) / columns && fy < (25.0 + 1.5) / rows;
  return !inside && fx > 0.03 && fx < 0.97 && fy > 0.03 && fy < 0.97;
}

// The pixels of `later` in this region that differ from `blank`'s.
template <class Region>
int DifferingIn(const Picture& blank, const Picture& later, Region region) {
  if (blank.width != later.width || blank.height != later.height) return -1;
  int count = 0;
  for (int y = 0; y < blank.height; ++y) {
    for (int x = 0; x < blank.width; ++x) {
      if (region(x, y) && blank.At(x, y) != later.At(x, y)) ++count;
    }
  }
  return count;
}

// One emulator as a user starts it: its command line up to the command it
// runs, for a window of so many columns and rows, light or dark.
struct Emulator {
  const char* name;
  const char* tool;
  std::vector<std::string> (*command)(int columns, int rows, bool light);
  bool hasLight = true;  // it has a setting for its colours
  std::vector<std::string> environment = {};
  // Its settings file under XDG_CONFIG_HOME where it has no options for
  // them (no scroll bar, whose thumb moves with the scrollback), and the
  // file's text for a window of so many columns and rows.
  const char* settingsFile = nullptr;
  std::string (*settings)(int columns, int rows, bool light) = nullptr;
  // Pixels at the window's left edge not looked at: mlterm draws the
  // anti-aliased edge of a box glyph in column 1 into its margin, and
  // neither erases nor repaints it there.
  int leftEdge = 0;
  // Its window's class, where it does not name its process on the window.
  const char* windowClass = nullptr;
};

std::string Size(int columns, int rows) { return std::to_string(columns) + "x" + std::to_string(rows); }

const Emulator kEmulators[] = {
    {"Xterm", "xterm",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"xterm", "-geometry", Size(c, r), "-bg", light ? "white" : "black", "-fg", light ? "black" : "grey",
               "-e"};
     }},
    {"XtermModifyOtherKeys", "xterm",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"xterm", "-xrm", "XTerm*modifyOtherKeys: 2", "-geometry", Size(c, r), "-bg", light ? "white" : "black",
               "-fg", light ? "black" : "grey", "-e"};
     }},
    {"RxvtUnicode", "urxvt",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"urxvt", "+sb", "-geometry", Size(c, r), "-bg", light ? "white" : "black", "-fg",
               light ? "black" : "grey", "-e"};
     }},
    {"RxvtUnicodeLatin1", "urxvt",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"urxvt", "+sb", "-geometry", Size(c, r), "-bg", light ? "white" : "black", "-fg",
               light ? "black" : "grey", "-e"};
     },
     true, {"LANG=C", "LC_ALL=C"}},
    {"St", "st",
     [](int c, int r, bool) -> std::vector<std::string> { return {"st", "-g", Size(c, r), "-e"}; }, false},
    {"Kitty", "kitty",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"kitty", "-o", "initial_window_width=" + std::to_string(c) + "c", "-o",
               "initial_window_height=" + std::to_string(r) + "c", "-o", "remember_window_size=no", "-o",
               light ? "background=#ffffff" : "background=#000000", "-o",
               light ? "foreground=#000000" : "foreground=#dddddd", "-o", "cursor_blink_interval=0"};
     },
     true, {"LIBGL_ALWAYS_SOFTWARE=1"}},
    {"Alacritty", "alacritty",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"alacritty", "-o", "window.dimensions.columns=" + std::to_string(c), "-o",
               "window.dimensions.lines=" + std::to_string(r), "-o",
               light ? "colors.primary.background='#ffffff'" : "colors.primary.background='#000000'", "-o",
               light ? "colors.primary.foreground='#000000'" : "colors.primary.foreground='#dddddd'", "-e"};
     },
     true, {"LIBGL_ALWAYS_SOFTWARE=1"}},
    {"Mlterm", "mlterm",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"mlterm", "-g", Size(c, r), "-bg", light ? "white" : "black", "-fg", light ? "black" : "grey", "-e"};
     },
     true, {}, nullptr, nullptr, 16},
    {"Pterm", "pterm",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"pterm", "-sb-", "-geometry", Size(c, r), "-bg", light ? "white" : "black", "-fg", light ? "black" : "grey",
               "-e"};
     }},
    {"Zutty", "zutty",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"zutty", "-geometry", Size(c, r), "-bg", light ? "#fff" : "#000", "-fg", light ? "#000" : "#ccc",
               "-e"};
     },
     true, {"LIBGL_ALWAYS_SOFTWARE=1"}},
    {"Xfce4Terminal", "xfce4-terminal",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"xfce4-terminal", "--disable-server", "--hide-scrollbar", "--hide-menubar",
               "--geometry=" + Size(c, r), light ? "--color-bg=#ffffff" : "--color-bg=#000000",
               light ? "--color-text=#000000" : "--color-text=#cccccc", "-x"};
     }},
    {"Lxterminal", "lxterminal",
     [](int c, int r, bool) -> std::vector<std::string> {
       return {"lxterminal", "--no-remote", "--geometry=" + Size(c, r), "-e"};
     },
     false, {}, "lxterminal/lxterminal.conf",
     [](int, int, bool) -> std::string { return "[general]\nhidescrollbar=true\nhidemenubar=true\n"; }},
    {"Konsole", "konsole",
     [](int c, int r, bool) -> std::vector<std::string> {
       return {"konsole", "--nofork", "--separate", "-p", "TerminalColumns=" + std::to_string(c), "-p",
               "TerminalRows=" + std::to_string(r), "-p", "ScrollBarPosition=2", "-p", "ShowTerminalSizeHint=false", "--hide-menubar", "-e"};
     },
     false},
    {"ScreenInXterm", "screen",
     [](int c, int r, bool light) -> std::vector<std::string> {
       return {"xterm", "-geometry", Size(c, r), "-bg", light ? "white" : "black", "-fg", light ? "black" : "grey",
               "-e", "screen", "-q"};
     }},
    {"TmuxInXterm", "tmux",
     [](int c, int r, bool light) -> std::vector<std::string> {
       // A row more for tmux's status line.
       return {"xterm", "-geometry", Size(c, r + 1), "-bg", light ? "white" : "black", "-fg",
               light ? "black" : "grey", "-e", "tmux", "new-session"};
     },
     // No clock on the status line: it would change the picture.
     true, {}, "tmux/tmux.conf",
     [](int, int, bool) -> std::string { return "set -g status-right ''\nset -g automatic-rename off\n"; }},
    // It names no process on its window.
    {.name = "Eterm",
     .tool = "Eterm",
     .command = [](int c, int r, bool light) -> std::vector<std::string> {
       return {"Eterm", "-g", Size(c, r), "--scrollbar", "0", "--buttonbar", "0", "-P", "", "-b",
               light ? "white" : "black", "-f", light ? "black" : "grey", "-e"};
     },
     .windowClass = "Eterm"},
    // It opens at the size its settings file gives in pixels, whatever the
    // command line asks: cells of 8 x 17 in DejaVu Sans Mono 10, and a
    // margin of 2 all round.
    {.name = "Qterminal",
     .tool = "qterminal",
     .command = [](int, int, bool) -> std::vector<std::string> { return {"qterminal", "-e"}; },
     .settingsFile = "qterminal.org/qterminal.ini",
     .settings = [](int c, int r, bool light) -> std::string {
       return std::string("[General]\nfontFamily=DejaVu Sans Mono\nfontSize=10\nSaveSizeOnExit=true\n") +
              "HideTabBarWithOneTab=true\nMenuVisible=false\nScrollbarPosition=0\nAskOnExit=false\n" +
              "colorScheme=" + (light ? "BlackOnWhite" : "WhiteOnBlack") + "\n[MainWindow]\nsize=@Size(" +
              std::to_string(8 * c + 4) + " " + std::to_string(17 * r + 4) + ")\n";
     }},
};

struct SweepCase {
  std::string name;
  const Emulator* emulator;
  bool light;
  int columns;
  int rows;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::vector<SweepCase> Cases() {
  std::vector<SweepCase> cases;
  for (const Emulator& e : kEmulators) {
    for (const bool light : {true, false}) {
      if (light && !e.hasLight) continue;
      for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
        const std::string scheme = e.hasLight ? (light ? "Light" : "Dark") : "";
        cases.push_back({e.name + scheme + Size(columns, rows), &e, light, columns, rows});
      }
    }
  }
  return cases;
}

// The form that Alt-A took in what a read got: "escape" (ESC a), "8-bit"
// (a with its eighth bit, in UTF-8 or as one byte), "other", or "" where the
// read holds no Alt at all.
std::string AltForm(const std::string& read) {
  if (read.find("\x1b" "a") != std::string::npos) return "escape";
  if (read.find("\xc3\xa1") != std::string::npos || read.find('\xe1') != std::string::npos) return "8-bit";
  if (read.empty() || read.find_first_not_of('a') == std::string::npos) return "";
  return "other";
}

// With TOVIX_E2E_PICTURES set, the two pictures of a screen unlike its
// repaint are kept there, to be looked at.
void Keep(const std::string& name, const Picture& shown, const Picture& plain) {
  const char* dir = std::getenv("TOVIX_E2E_PICTURES");
  if (dir == nullptr || *dir == 0) return;
  for (const auto& [suffix, p] : {std::pair{"a", &shown}, std::pair{"b", &plain}}) {
    std::ofstream(std::string(dir) + "/" + name + "-" + suffix + ".ppm", std::ios::binary)
        << "P6\n" << p->width << " " << p->height << "\n255\n" << p->rgb;
  }
}

class TheRoad : public XTerminalTest, public testing::WithParamInterface<SweepCase> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT("import", GetParam().emulator->tool);
    XTerminalTest::SetUp();
  }
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string Quoted(const std::string& name) const { return ShellQuote(File(name)); }

  // Shell lines that read what the terminal sends for a key typed now into
  // `name` (until a second passes without a byte), then mark it done.
  std::string ReadAKey(const std::string& name) const {
    return "o=$(stty -g); stty raw -echo min 0 time 10; : >" + Quoted(name + ".reading") + "; cat >" +
           Quoted(name) + "; stty \"$o\"; : >" + Quoted(name + ".done");
  }
  // The terminal's answers about its key modes, asked as the harness asks
  // them after the command.
  std::string AskModes(const std::string& name) const {
    return "o=$(stty -g); stty raw -echo min 0 time 5; printf '\\033[?1$p\\033[?66$p\\033[?1036$p\\033[?u\\033[c'; "
           "cat >" +
           Quoted(name) + "; stty \"$o\"; : >" + Quoted(name + ".done");
  }

  // The window once it shows what was sent: two pictures alike with nothing
  // sent in between.
  std::optional<Picture> Settled(const XTerminalSession& s) const {
    std::optional<Picture> last;
    std::optional<Picture> settled;
    std::size_t sent = s.Sent().size();
    s.Wait([&] {
      std::optional<Picture> now = ReadPpm(s.Picture());
      for (int y = 0; now && y < now->height; ++y) {
        const int edge = std::min(GetParam().emulator->leftEdge, now->width);
        std::fill_n(now->rgb.begin() + static_cast<std::ptrdiff_t>(y) * now->width * 3, edge * 3, '\0');
      }
      const std::size_t sentNow = s.Sent().size();
      if (now && last && *now == *last && sentNow == sent) settled = now;
      last = std::move(now);
      sent = sentNow;
      return settled.has_value();
    });
    return settled;
  }

  void TypeAltA(const XTerminalSession& s, const std::string& name) const {
    ASSERT_TRUE(s.Wait([&] { return std::filesystem::exists(File(name + ".reading")); })) << s.Describe();
    s.Keys({"alt+a"});
    ASSERT_TRUE(s.Wait([&] { return std::filesystem::exists(File(name + ".done")); })) << s.Describe();
  }
};

TEST_P(TheRoad, ShowsEveryScreenExactAndLeavesTheTerminalAsItWas) {
  const SweepCase& c = GetParam();
  XTerminalSession::Options options;
  options.emulator = c.emulator->command(c.columns, c.rows, c.light);
  options.environment = c.emulator->environment;
  options.environment.push_back("TMUX_TMPDIR=" + dir_.path());  // a tmux server of its own
  options.environment.push_back("XDG_CONFIG_HOME=" + File("config"));
  if (const char* file = c.emulator->settingsFile; file != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(File("config/" + std::string(file))).parent_path());
    std::ofstream(File("config/" + std::string(file))) << c.emulator->settings(c.columns, c.rows, c.light);
  }
  options.workingDirectory = dir_.path();
  options.windowClass = c.emulator->windowClass != nullptr ? c.emulator->windowClass : "";
  options.columns = c.columns;
  options.rows = c.rows;
  options.before = "while [ ! -e " + Quoted("ready") + " ]; do sleep 0.02; done; " + ReadAKey("alt-first") + "; " +
                   ReadAKey("alt-before") + "; " + AskModes("modes-before") + "; while [ ! -e " + Quoted("pictured") +
                   " ]; do sleep 0.02; done";
  // After the end the window is erased as a shell's `clear` erases it: in
  // the colours the program left.
  const std::string command = "sh -c " + ShellQuote("echo $$ >" + Quoted("pid") + "; exec " +
                                                    ShellQuote(Built("TovixCFG"))) +
                              "; s=$?; printf '\\033[H\\033[2J'; " + ReadAKey("alt-after") + "; (exit $s)";
  XTerminalSession s(display_, command, options);
  if (!s.Started()) GTEST_SKIP() << c.emulator->tool << " does not run on this display: " << s.Describe();
  Touch(File("ready"));
  // The first Alt typed into a window that has just got the keyboard may
  // reach it without the Alt (alacritty): the one compared is the second.
  TypeAltA(s, "alt-first");
  TypeAltA(s, "alt-before");
  // The terminal as the shell has it, once it has answered (and so read
  // all the shell sent): an emulator may show a frame of its own first.
  ASSERT_TRUE(s.Wait([&] { return std::filesystem::exists(File("modes-before.done")); })) << s.Describe();
  const std::optional<Picture> blank = Settled(s);
  ASSERT_TRUE(blank) << s.Describe();
  Touch(File("pictured"));

  const auto outside = [&](const Picture& p) {
    return [&](int x, int y) { return Outside(p, x, y, c.columns, c.rows); };
  };
  const std::string pid = File("pid");
  std::string outsideChanged;  // the prompts where it is not the terminal's own
  std::string unlike;          // the prompts whose screen is not the repaint's
  for (std::size_t prompt = 0; prompt < testing_support::kTypicalRoad.size(); ++prompt) {
    SCOPED_TRACE("prompt " + std::to_string(prompt + 1));
    ASSERT_TRUE(s.Wait([&] { return WaitsForAKey(pid); }, std::chrono::seconds(prompt == 0 ? 30 : 10)))
        << s.Describe();
    ASSERT_EQ(s.Sent().find("This program needs a terminal of at least"), std::string::npos) << s.Describe();
    const std::optional<Picture> shown = Settled(s);
    ASSERT_TRUE(shown) << s.Describe();
    const std::size_t sent = s.Sent().size();
    std::ifstream pidIn(pid);
    pid_t programme = 0;
    ASSERT_TRUE(pidIn >> programme);
    ASSERT_EQ(::kill(programme, SIGWINCH), 0);
    ASSERT_TRUE(s.Wait([&] { return s.Sent().size() > sent && WaitsForAKey(pid); })) << s.Describe();
    const std::optional<Picture> repainted = Settled(s);
    ASSERT_TRUE(repainted) << s.Describe();
    if (!(*shown == *repainted)) {
      unlike += "\n  prompt " + std::to_string(prompt + 1) + ": " + Differences(*shown, *repainted, c.columns, c.rows);
      Keep(c.name + "-" + std::to_string(prompt + 1), *shown, *repainted);
    }
    if (c.columns > 80 && DifferingIn(*blank, *shown, outside(*blank)) != 0) {
      outsideChanged += " " + std::to_string(prompt + 1);
    }
    const char key = testing_support::kTypicalRoad[prompt];
    s.Keys({key == '\r' ? "Return" : std::string(1, key)});
  }
  EXPECT_EQ(unlike, "") << "screens unlike their repaint";
  EXPECT_EQ(outsideChanged, "") << "outside 80 x 25 not in the terminal's own colours at prompts";
  TypeAltA(s, "alt-after");
  ASSERT_EQ(s.WaitForExit(), 0) << s.Describe();
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_EQ(s.Modes(), ReadWhole(File("modes-before"))) << "key modes after the end differ from before";
  // What the end could change is the form Alt takes (an Escape before the
  // key, or the key with its eighth bit). A read may hold the key twice, or
  // a plain "a" where the emulator itself dropped the Alt (alacritty, zutty,
  // now and then, on a window that has just taken the keyboard): only the
  // forms are compared, and only where both reads show one.
  const std::string altBefore = AltForm(ReadWhole(File("alt-before")));
  const std::string altAfter = AltForm(ReadWhole(File("alt-after")));
  if (!altBefore.empty() && !altAfter.empty()) {
    EXPECT_EQ(altAfter, altBefore) << "Alt-A in the shell";
  }
  // The erased window in the terminal's own colours, all but the corner
  // where the cursor stands.
  const std::optional<Picture> after = Settled(s);
  ASSERT_TRUE(after) << s.Describe();
  const int changed =
      DifferingIn(*blank, *after, [&](int x, int y) { return x > blank->width / 8 || y > blank->height / 8; });
  EXPECT_EQ(changed, 0) << "the window after the end is not in the terminal's own colours";
  if (changed != 0) Keep(c.name + "-end", *blank, *after);
}

INSTANTIATE_TEST_SUITE_P(Emulators, TheRoad, testing::ValuesIn(Cases()), testing_support::ByName());

}  // namespace
}  // namespace tovix::e2e
