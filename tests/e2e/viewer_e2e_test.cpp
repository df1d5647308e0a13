// TovixRead in a real terminal (tmux): a missing, a corrupt and a sound
// tovix.cfg, the colours of the report, and the terminal given back as it
// was found.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/viewer_banner.h"

namespace tovix::e2e {
namespace {

// One row of `capture-pane -e`: its characters and the foreground of each,
// as an ANSI colour index 0-15, or -1 for the terminal's own colour.
struct ColouredRow {
  // Both members grow together, one entry per character, so index i in either stands for screen
  // column i + 1.
  std::u32string text;
  std::vector<int> foreground;
};

// `fg` carries over from row to row: tmux sends only the changes.
ColouredRow ParseRow(const std::string& row, int& fg) {
  ColouredRow parsed;
  // The loop has no step of its own: an escape sequence moves i past its final letter, a character
  // moves it by its byte length.
  for (std::size_t i = 0; i < row.size();) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      const std::size_t end = row.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      // A sequence cut off at the end of the row has nothing after it to show, so the characters
      // parsed so far are the result.
      if (end == std::string::npos) break;
      if (row[end] == 'm') {
        std::vector<int> params;
        int n = 0;
        bool any = false;
        for (std::size_t k = i + 2; k < end; ++k) {
          if (row[k] == ';') {
            // An empty parameter counts as 0, as terminals read it.
            params.push_back(any ? n : 0);
            n = 0;
            any = false;
          } else {
            n = n * 10 + (row[k] - '0');
            any = true;
          }
        }
        // The last parameter has no semicolon after it. This also turns a bare ESC [ m into a
        // single 0, which resets the colour.
        params.push_back(any ? n : 0);
        for (std::size_t p = 0; p < params.size(); ++p) {
          // Codes not matched below, such as 1 for bold, leave fg alone: "1;31" ends with fg at 1,
          // and "97" gives 97 - 90 + 8 = 15.
          const int v = params[p];
          if (v == 0 || v == 39) fg = -1;
          else if (v >= 30 && v <= 37) fg = v - 30;
          else if (v >= 90 && v <= 97) fg = v - 90 + 8;
          else if ((v == 38 || v == 48) && p + 2 < params.size() && params[p + 1] == 5) {
            if (v == 38) fg = params[p + 2];
            // Skips the 5 and the index, for a background too. Otherwise the 31 in "48;5;31" would
            // be read as a red foreground.
            p += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    // One UTF-8 character, one column.
    const auto lead = static_cast<unsigned char>(row[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead byte. For C3 A9 the length is 2 and the mask
    // 0x1F, leaving 3; the next byte then gives (3 << 6) | 0x29 = 0xE9.
    char32_t c = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < row.size(); ++k) c = (c << 6) | (row[i + k] & 0x3F);
    parsed.text.push_back(c);
    parsed.foreground.push_back(fg);
    i += length;
  }
  return parsed;
}

std::vector<ColouredRow> ParseScreen(const std::vector<std::string>& rows) {
  std::vector<ColouredRow> parsed;
  // One colour state for the whole screen, so the rows must be parsed from the top down.
  int fg = -1;
  for (const std::string& row : rows) parsed.push_back(ParseRow(row, fg));
  // Rows that were not captured become empty ones, so a test can index row 25 as [24] without a
  // bounds check.
  parsed.resize(25);
  return parsed;
}

// ANSI colour indices of the PC colours the report uses.
constexpr int kCyan = 6;
// ANSI numbers red 1 and blue 4, the reverse of the PC's attribute order.
constexpr int kRed = 1;
constexpr int kBlue = 4;
constexpr int kBrightWhite = 15;
constexpr int kOwnColour = -1;

// The foregrounds of the non-blank characters in columns from..to.
std::vector<int> Foregrounds(const ColouredRow& row, int from, int to) {
  std::vector<int> colours;
  // Columns count from 1 and the end is clipped to the text, so 80 can stand for "to the end of
  // the row".
  for (int c = from; c <= to && c <= static_cast<int>(row.text.size()); ++c) {
    if (row.text[c - 1] != U' ') colours.push_back(row.foreground[c - 1]);
  }
  return colours;
}

bool AllAre(const std::vector<int>& colours, int colour) {
  // A stretch with no visible characters fails, so a colour check cannot pass on missing text.
  if (colours.empty()) return false;
  for (int c : colours) {
    if (c != colour) return false;
  }
  return true;
}

using testing_support::kViewerBanner;

class ViewerEndToEnd : public TmuxTest {
 protected:
  void Put(const std::string& content) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Start runs the viewer in the same directory.
    std::ofstream(dir_.path() + "/tovix.cfg", std::ios::binary) << content;
  }
  TmuxSession Start() {
    TmuxSession::Options options;
    options.workingDirectory = dir_.path();
    return TmuxSession("exec " + ShellQuote(BuildPath("TovixRead")), options);
  }
  void ExpectEndingAndCleanExit(const TmuxSession& s, const char* first, const char* second) {
    // Row 7 is the lowest row checked, so it is waited for and the rows above are then read once.
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(s.WaitForRow(7, second)) << s.Describe();
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(s.Row(row), kViewerBanner[row - 1]) << s.Describe();
    EXPECT_EQ(s.Row(6), first);
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
    EXPECT_TRUE(s.CursorVisible());
    EXPECT_TRUE(s.Autowrap());
  }

  TempDir dir_;
};

TEST_F(ViewerEndToEnd, WithoutAFileSaysItIsMissing) {
  TmuxSession s = Start();
  ExpectEndingAndCleanExit(s, "TovixHST Configuration file is missing...",
                           "Please run TovixCFG.EXE to configure TovixHST!");
}

TEST_F(ViewerEndToEnd, AFileWithLfLineEndsIsCorrupt) {
  // Apart from the line ends, this is the content the Ctrl-C test uses as a sound file, so the
  // verdict rests on LF against CR LF alone.
  Put("2.17\nB1\n&G0\n&K0\nM0\nS11=50\n&A1\n&P0\n");
  TmuxSession s = Start();
  ExpectEndingAndCleanExit(s, "TovixHST Configuration file is corrupt.",
                           "Please configure TovixHST with TovixCFG.EXE!");
}

TEST_F(ViewerEndToEnd, ASoundFileIsShownInColourUntilAKey) {
  Put("2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n");
  TmuxSession s = Start();
  ASSERT_TRUE(s.WaitForRow(25, "[Hit Any Key To Continue]")) << s.Describe();
  const std::vector<std::string> expected = {
      "Current Configuration for TovixHST [TOVIX.CFG]",
      "",
      "1. Current Version is: 2.17",
      "2. Modem is set to: V32 Mode",
      "3. Pulse Dialing is set to: U.S./Canada Dialing",
      "4. Guard tone is set to: U.S./Canada [NO GUARD TONE]",
      "5. Compression is set to: Off",
      "6. Modem speaker is set to be: Always OFF",
      "7. ARQ result codes are set to be: Enabled",
      "8. Dialing Speed is set to be: 70 milliseconds",
  };
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(s.Row(row), expected[row - 1]) << s.Describe();
  for (int row = 11; row <= 24; ++row) EXPECT_EQ(s.Row(row), "") << s.Describe();
  // Column, then row: the prompt fills columns 1 to 25, and the cursor rests just after it.
  EXPECT_EQ(s.Cursor(), std::make_pair(26, 25));
  EXPECT_TRUE(s.CursorVisible());

  const auto coloured = ParseScreen(s.ScreenWithColours());
  EXPECT_TRUE(AllAre(Foregrounds(coloured[0], 1, 80), kOwnColour));  // heading
  EXPECT_TRUE(AllAre(Foregrounds(coloured[3], 1, 20), kCyan));
  // "2. Modem is set to: " takes 20 columns, so the value starts at 21. In row 10 the longer label
  // takes 31, and "70" starts at 32.
  EXPECT_TRUE(AllAre(Foregrounds(coloured[3], 21, 80), kRed));
  EXPECT_TRUE(AllAre(Foregrounds(coloured[9], 1, 31), kCyan));
  EXPECT_TRUE(AllAre(Foregrounds(coloured[9], 32, 80), kRed));  // "70 milliseconds"
  const ColouredRow& prompt = coloured[24];
  // The brackets, in columns 1 and 25, differ in colour from the words between them.
  EXPECT_TRUE(AllAre(Foregrounds(prompt, 1, 1), kBrightWhite));
  EXPECT_TRUE(AllAre(Foregrounds(prompt, 2, 24), kBlue));
  EXPECT_TRUE(AllAre(Foregrounds(prompt, 25, 25), kBrightWhite));

  s.SendKeys({"F1"});  // a key of two codes, read once
  ASSERT_TRUE(s.WaitForRow(1, "Thank you for using TovixRead v1.00")) << s.Describe();
  EXPECT_EQ(s.WaitForExit(), 0) << s.Describe();
  EXPECT_EQ(s.Row(2), "Tovix set-up kit for USR HST and Dual Standard modems.");
  // The closing text replaces the report: nothing of it, nor of the prompt in row 25, may remain.
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(s.Row(row), "") << s.Describe();
  const auto closing = ParseScreen(s.ScreenWithColours());
  EXPECT_TRUE(AllAre(Foregrounds(closing[0], 1, 80), kCyan));
  EXPECT_TRUE(AllAre(Foregrounds(closing[1], 1, 80), kCyan));
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_TRUE(s.CursorVisible());
}

TEST_F(ViewerEndToEnd, CtrlCAtTheWaitIsAnyKey) {
  Put("2.17\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n");
  TmuxSession s = Start();
  ASSERT_TRUE(s.WaitForRow(25, "[Hit Any Key To Continue]")) << s.Describe();
  // Were this taken as an interrupt with its default action, the viewer would die by signal, with
  // neither the closing text nor status 0.
  s.SendKeys({"C-c"});
  ASSERT_TRUE(s.WaitForRow(1, "Thank you for using TovixRead v1.00")) << s.Describe();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
}

}  // namespace
}  // namespace tovix::e2e
