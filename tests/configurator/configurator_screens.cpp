/*
 * Builds the screens that the configurator's tests compare against, from literal text placed by
 * column and row. QuestionScreens holds the question wordings as a table, and QuestionScreen lays
 * one entry out as an ExpectedScreen; the other builders write out one particular screen each.
 * Screens that end in a key prompt go through Prompt, and the two closing screens through
 * ClosingScreen. A builder starts from a blank ExpectedScreen and returns it by value, so screens
 * built earlier are not touched by later calls.
 */
#include "configurator_screens.h"

namespace tovix::testing_support {

// Tests pick an entry by its position, so the order here decides which screen a question is held
// against; moving an entry moves the expectation. The span views a static array and stays valid
// after the call.
std::span<const QuestionScreenCase, kQuestionCount> QuestionScreens() {
  // Texts are compared character by character, so spelling and inner spacing must equal what the
  // program writes. Rows left out are expected to be blank, such as rows 4 to 11 of PlusPlusPlus.
  // The rule stands on row 14 except for Speaker, whose text runs down to row 16 and pushes it to
  // 17.
  static const QuestionScreenCase screens[] = {
      {"AutoAnswer", 14,
       {
           {1, "Do you require AutoAnswser:"},
           {2, "[1]... Yes"},
           {3, "[2]... No > Default"},
       }},
      {"NumericCodes", 14,
       {
           {1, "Do you require Numeric Codes instead of Words:"},
           {2, "[1]... Yes"},
           {3, "[2]... No > Default"},
       }},
      {"LocalEcho", 14,
       {
           {1, "Do you want Local Echo: "},
           {2, "[1]... Yes > Default"},
           {3, "[2]... No "},
       }},
      {"ResultCodes", 14,
       {
           {1, "Do you want Result Codes (E.g. OK)"},
           {2, "[1]... Yes > Default"},
           {3, "[2]... No"},
       }},
      {"PlusPlusPlus", 14,
       {
           {1, "Would you like +++ to:"},
           {2, "[1]... Hangup > Default"},
           {3, "[2]... Return to Command Line"},
           {12, "If you are running a BBS, I suggest you either use DTR to hangup or option"},
           {13, "#1 and use [1 second pause] \"+++\" [1 second pause] for your hangup string."},
       }},
      {"ModemMode", 14,
       {
           {1, "Would you like:"},
           {2, "[1]... V.32 mode [USR Dual Standard, USR V.32 modems]"},
           {3, "[2]... HST  mode [USR Dual Standard, USR HST  modems] > Default"},
           {13, "If you have a USR Dual Standard or HST, I suggest option #2."},
       }},
      {"GuardTone", 14,
       {
           {1, "What kind of Guard Tone<answer - sequence> would you like:"},
           {2, "1] No Guard Tone [USA/Canada] > Default"},
           {3, "2] 550 Hz Guard Tone [Some European Countries]"},
           {4, "3] 1800 Hz Guard Tone [UK/Some Commonwealth Countries]"},
       }},
      {"Compression", 14,
       {
           {1, "If data compression is enabled, text downloads will be"},
           {2, "faster, but compressed files (ZIP, ARC, LZH, etc) will be"},
           {3, "slower.  If you will be using your modem mainly for transfering"},
           {4, "compressed files, your performance will be better of you disable"},
           {5, "the data compression feature"},
           {7, "Do you want Data Compression (MNP Level 5): "},
           {9, "[1]... Yes"},
           {10, "[2]... No > Default"},
           {11, "[3]... Auto-Detect (Not Very Reliable)"},
       }},
      {"PulseDialing", 14,
       {
           {1, "What kind of Pulse Dialing would you like:"},
           {2, "[1]... U.S./Canada make/break ratio > Default"},
           {3, "[2]... U.K./Some Commonwealth countries make/break ratio"},
       }},
      {"Speaker", 17,
       {
           {1, "TovixHST sets up your modem to send detailed messages to your "},
           {2, "terminal program regarding line status (CONNECT, RING, NO CARRIER "},
           {3, "NO DIAL TONE, BUSY, NO ANSWER, RINGING). You may want to "},
           {4, "turn your modem speaker off all the time and monitor the status "},
           {5, "of your connection with these silent messages or since you can adjust"},
           {6, "the volume of the modem right on it, you might want to turn your volume"},
           {7, "all the way down and turn the modem speaker always on. That way, if you"},
           {8, "are having problems, you can just flip the volume up a little and listen"},
           {9, "to the connection and last but not least, if you HATE modem noises just turn"},
           {10, "the speaker all the way off."},
           {12, "Do you want your modem speaker to be: "},
           {13, "[1]... On Till Connection"},
           {14, "[2]... Off > Default"},
           {15, "[3]... Always On"},
           {16, "[4]... On after dial-Off at Carrier Detect"},
       }},
      {"DialSpeed", 14,
       {
           {1, "Speed Dialing(SD) can cause software incompatibilites but is helpful"},
           {2, "in speeding up a phone call. If you are running a Terminal Program,"},
           {3, "I suggest you use #1, If you are using a wardialer, I suggest #2. The rest"},
           {4, "is up to you."},
           {6, "How fast do you want your modem to dial: "},
           {7, "[1]... 40 ms (SD)"},
           {8, "[2]... 50 ms > Default"},
           {9, "[3]... 60 ms "},
           {10, "[4]... 70 ms (NORMAL)"},
           {11, "[5]... 80 ms "},
           {12, "[6]... 90 ms "},
           {13, "[7]... 255ms (SLOW)"},
       }},
      {"ArqResultCodes", 14,
       {
           {1, "ARQ results can cause software incompatibility but are helpful in"},
           {2, "determining the correct baud rate of the caller. Use the choice best for"},
           {3, "you and/or your software."},
           {5, "[1]... /ARQ result codes disabled            (CONNECT 9600)"},
           {6, "[2]... /ARQ result codes enabled             (CONNECT 9600/ARQ) > Default"},
           {7, "[3]... Descriptive /ARQ result codes enabled (CONNECT 9600/ARQ/HST)"},
       }},
  };
  // A span of fixed extent takes an array of exactly that length, so a missing or extra entry
  // stops the build; this check says so in plain words.
  static_assert(std::size(screens) == kQuestionCount, "the screen of every question");
  return screens;
}

namespace {

// "Cmd> " on row 25, and either the cursor behind it or one echoed character.
void Prompt(ExpectedScreen& screen, std::optional<char> echo) {
  // Five characters from column 1 fill columns 1 to 5, so the waiting cursor stands on column 6;
  // an echo takes column 6 and moves it to 7.
  screen.At(1, 25, "Cmd> ");
  if (echo) {
    screen.At(6, 25, std::string(1, *echo));
    // A hidden cursor still has a position, and Matches compares it along with the visibility.
    screen.Cursor(7, 25, false);
  } else {
    screen.Cursor(6, 25, false);
  }
}

// The title centred from this column, two credit lines, the last words.
ExpectedScreen ClosingScreen(int titleColumn, std::string_view title) {
  ExpectedScreen screen;
  // The column comes from the caller, nothing is centred here: a title of 45 characters belongs at
  // 40 - 45 / 2 = 18, one of 48 at 40 - 24 = 16.
  screen.At(titleColumn, 1, title);
  screen.CentredCredit(2).CentredCredit(3);
  screen.At(32, 4, "Have a nice day!");
  screen.Cursor(1, 5, true);
  return screen;
}

}  // namespace

ExpectedScreen QuestionScreen(const QuestionScreenCase& question, std::optional<char> echo) {
  ExpectedScreen screen;
  // At throws when a text runs past column 80, so an overlong table entry ends the test instead of
  // lengthening the row.
  for (const PlacedText& t : question.texts) screen.At(1, t.row, t.text);
  // The rule is 80 characters long and fits the row only from column 1.
  screen.At(1, question.ruleRow, kRule);
  Prompt(screen, echo);
  return screen;
}

// The adapter line's column is given, not worked out, so the caller must match it to the length of
// the text. The hidden cursor is expected at column 4 of row 25 whatever the countdown says.
ExpectedScreen TitleScreen(int adapterColumn, std::string_view adapterLine, std::string_view countdown) {
  ExpectedScreen screen;
  screen.At(26, 1, "TovixHST Configuration v2.17");
  screen.CentredCredit(2).CentredCredit(3).CentredCredit(4);
  screen.At(adapterColumn, 5, adapterLine);
  screen.At(1, 25, countdown);
  screen.Cursor(4, 25, false);
  return screen;
}

ExpectedScreen ChartScreen(const Switches& switches, std::optional<char> echo) {
  ExpectedScreen screen;
  screen.At(12, 1, "Be sure that your dipswitches are set as indicated below:");
  screen.At(12, 2, "***  These are according to the configuration above  ***");
  screen.At(21, 10, "1   2   3   4   5   6   7   8   9   10");
  screen.At(21, 11, "--  --  --  --  --  --  --  --  --  --");
  // Steps of four keep the positions under the headings of rows 10 and 11: switch 1 at 21, switch
  // 10 at 21 + 9 * 4 = 57.
  const int columns[10] = {21, 25, 29, 33, 37, 41, 45, 49, 53, 57};
  for (int i = 0; i < 10; ++i) screen.At(columns[i], 12, switches[i]);
  screen.At(1, 14, kRule);
  screen.At(1, 24, "Press <Q> to Quit or Any Other Key to Continue:");
  Prompt(screen, echo);
  return screen;
}

ExpectedScreen QuitScreen() { return ClosingScreen(18, "Thank you for using Tovix Configuration v2.17"); }

ExpectedScreen BannerScreen(std::optional<char> echo) {
  ExpectedScreen screen;
  // A hex escape runs on as long as hex digits follow; it ends here because v and the backslash
  // are none. The text counts 31 characters with the four rule characters, which gives column 40 -
  // 31 / 2 = 25.
  screen.At(25, 6, "TovixHST Configuration\xCD\xCDv2.17\xCD\xCD");
  screen.CentredCredit(7).CentredCredit(8).CentredCredit(9);
  screen.At(1, 14, kRule);
  screen.At(1, 24, "Hit <Q> to Exit or Any Other Key For Terminal Options: ");
  Prompt(screen, echo);
  return screen;
}

ExpectedScreen FarewellScreen() { return ClosingScreen(16, "Thank you for using TovixHST Configuration v2.17"); }

ExpectedScreen TerminalOptionsScreen() {
  ExpectedScreen screen;
  screen.At(1, 1, "Terminal Options [For HST modems]");
  screen.At(1, 2, "CTS/RTS                   : ON");
  screen.At(1, 3, "XON/XOFF                  : OFF");
  screen.At(1, 4, "Redial SetsBaudRate       : OFF");
  screen.At(1, 5, "16550 UART Enable         : ON");
  screen.At(1, 6, "CTS when writing          : ON");
  screen.At(1, 7, "High Speed Xmit           : ON");
  screen.At(1, 8, "Init Ignores CD           : OFF");
  screen.At(1, 9, "Init String               : ATZ^M <OR> ATZ|");
  screen.At(1, 10, "Hangup String             : See Configuration of Dip Switches");
  screen.At(1, 11, "Set ALL dialing entries to: 38400 bps");
  screen.LeftCredit(16);
  // The box is 54 columns wide, so its top and bottom, the stars of row 18 and the credit row must
  // agree on column 54.
  screen.At(1, 17, std::string(54, '*'));
  screen.At(1, 18, "*  Thank you for using TovixHST Configuration v2.17");
  // The title line ends at column 51, so the right border is placed by itself; columns 52 and 53
  // stay blank.
  screen.At(54, 18, "*");
  screen.BoxCredit(19);
  screen.At(1, 20, "*                  Have a nice day!                  *");
  screen.At(1, 21, std::string(54, '*'));
  screen.Cursor(1, 24, true);
  return screen;
}

}  // namespace tovix::testing_support
