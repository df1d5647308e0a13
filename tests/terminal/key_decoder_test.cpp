#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"
#include "terminal/decoded_keys.h"

namespace tovix::terminal {
namespace {

using namespace decoded;  // Keys, Scan, Drain, Show, kStart, At
using std::chrono::milliseconds;

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
  const char* terminal = "";  // $TERM, for the forms that only some terminals send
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
      // Alt-[ is ESC [, which also begins a sequence: a byte that no
      // sequence goes on with ends it as Alt-[.
      {"Alt-[ before a key that no sequence goes on with", "\x1b[\r\x1b[\x1b[A\x1b\x1b[\x7f\x1b[\xc3\xa9",
       {Scan(0x1A), {13, 0x1C}, Scan(0x1A), Scan(0x48), {27, 0x01}, Scan(0x1A), {8, 0x0E}, Scan(0x1A), {130, 0}}},
      {"a Linux console sequence broken by another", "\x1b[[\x1b[A\x1b\x1b[[\x1bOB\x1b[[\xc3\xa9\x1b[[\x7f",
       {Scan(0x48), Scan(0x50), {130, 0}, {8, 0x0E}}},

      // xterm at its defaults: `infocmp -x xterm-256color` and xterm's
      // control sequences ("PC-Style Function Keys"). VTE (vte-256color),
      // kitty and alacritty in their legacy mode, tmux (tmux-256color) and
      // PuTTY send the same forms. GNU screen (`infocmp screen`) sends
      // only plain keys: SS3 cursor and F1 to F4 keys, CSI 1~ and 4~ for Home
      // and End, CSI n~ for the rest (the rows above).
      {"xterm: the keypad in keypad-transmit mode", "\x1bOp\x1bOq\x1bOy\x1bOn\x1bOj\x1bOk\x1bOm\x1bOo\x1bOM\x1bOX",
       {{'0', 0x52}, {'1', 0x4F}, {'9', 0x49}, {'.', 0x53}, {'*', 0x37}, {'+', 0x4E}, {'-', 0x4A}, {'/', 0x35},
        {13, 0x1C}, {'=', 0x0D}}},
      {"xterm and VTE: the keypad's 5 without Num Lock", "\x1bOE\x1b[E", {Scan(0x4C), Scan(0x4C)}},
      {"xterm: Ctrl and Alt with the editing keys", "\x1b[2;5~\x1b[3;5~\x1b[2;3~\x1b[3;3~\x1b[1;3H\x1b[1;3F\x1b[5;3~\x1b[6;3~",
       {Scan(0x92), Scan(0x93), Scan(0xA2), Scan(0xA3), Scan(0x97), Scan(0x9F), Scan(0x99), Scan(0xA1)}},
      {"xterm: Ctrl-Shift counts as Ctrl, Alt-Shift as Alt", "\x1b[1;6A\x1b[1;4B\x1b[1;6P",
       {Scan(0x8D), Scan(0xA0), Scan(0x5E)}},
      {"xterm: Alt with keypad Enter and keypad Ctrl forms", "\x1b\x1bOM\x1bO5j", {Scan(0xA6), Scan(0x96)}},
      {"xterm: a letter beyond ASCII is typed, never read as 8-bit Alt", "\xc3\xa9\xc3\xa1\xc2\xa0",
       {{130, 0}, {160, 0}, {255, 0}}},

      // xterm with modifyOtherKeys 2 (its control sequences, "modifyOtherKeys"),
      // and formatOtherKeys 1, which sends the same keys as CSI c;m u.
      {"modifyOtherKeys: letters with Shift, Ctrl and Alt",
       "\x1b[27;2;65~\x1b[27;2;81~\x1b[27;5;97~\x1b[27;5;99~\x1b[27;3;110~\x1b[27;7;113~\x1b[97;5u",
       {{'A', 0x1E}, {'Q', 0x10}, {1, 0x1E}, {3, 0x2E}, Scan(0x31), Scan(0x10), {1, 0x1E}}},
      {"modifyOtherKeys: Enter, Tab, Backspace and Escape with modifiers",
       "\x1b[27;5;13~\x1b[27;3;13~\x1b[27;5;9~\x1b[27;5;127~\x1b[27;3;127~\x1b[27;3;27~",
       {{10, 0x1C}, Scan(0x1C), Scan(0x94), {127, 0x0E}, Scan(0x0E), Scan(0x01)}},
      {"modifyOtherKeys: digits and punctuation", "\x1b[27;3;49~\x1b[27;5;50~\x1b[27;2;33~\x1b[27;5;32~\x1b[27;5;49~x",
       {Scan(0x78), Scan(0x03), {'!', 0x02}, {' ', 0x39}, {'x', 0x2D}}},  // Ctrl-1: the PC gives nothing

      {"modifyOtherKeys: Ctrl with Enter, Tab, Backspace and minus, in both forms",
       "\x1b[27;5;13~\x1b[27;5;9~\x1b[27;5;8~\x1b[27;5;45~\x1b[27;6;95~\x1b[27;2;13~\x1b[27;6;9~"
       "\x1b[13;5u\x1b[9;5u\x1b[8;5u\x1b[45;5u\x1b[95;6u",
       {{10, 0x1C}, Scan(0x94), {127, 0x0E}, {31, 0x0C}, {31, 0x0C}, {13, 0x1C}, Scan(0x94),
        {10, 0x1C}, Scan(0x94), {127, 0x0E}, {31, 0x0C}, {31, 0x0C}}},
      {"modifyOtherKeys: Ctrl with the brackets, backslash and 6", "\x1b[27;5;91~\x1b[27;5;93~\x1b[27;5;92~\x1b[27;5;54~",
       {{27, 0x1A}, {29, 0x1B}, {28, 0x2B}, {30, 0x07}}},

      // rxvt-unicode: `infocmp -x rxvt-unicode-256color` and urxvt(7), "Key
      // Codes". The Linux console (`infocmp linux`) and PuTTY send F13 to F20
      // (CSI 25~ to 34~) for Shift-F3 to Shift-F10 too.
      {"rxvt and the Linux console: Shift-F3 to Shift-F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
       {Scan(0x56), Scan(0x57), Scan(0x58), Scan(0x59), Scan(0x5A), Scan(0x5B), Scan(0x5C), Scan(0x5D)}},
      {"rxvt: Shift and Ctrl with F keys", "\x1b[23$\x1b[24$\x1b[11^\x1b[23^\x1b[25^\x1b[34$",
       {Scan(0x87), Scan(0x88), Scan(0x5E), Scan(0x89), Scan(0x60), Scan(0x5D)}},
      {"rxvt: the editing keys with Shift, Ctrl and both", "\x1b[7$\x1b[7^\x1b[8@\x1b[3^\x1b[3$\x1b[2^",
       {Scan(0x47), Scan(0x77), Scan(0x75), Scan(0x93), Scan(0x53), Scan(0x92)}},
      {"rxvt: Shift and Ctrl with cursor keys", "\x1b[a\x1b[c\x1b[d\x1bOb\x1bOc\x1bOd",
       {Scan(0x48), Scan(0x4D), Scan(0x4B), Scan(0x91), Scan(0x74), Scan(0x73)}},

      // The keypad in keypad-transmit mode with Num Lock off: rxvt-unicode
      // (command.C: Num Lock on turns the keypad's codes off), mlterm and
      // Eterm send the VT100 codes for the keys that Num Lock off gives, and
      // the characters themselves with Num Lock on. A PC gives the cursor
      // keys for them.
      {"rxvt-unicode: the keypad with Num Lock off",
       "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOn\x1bOM\x1bOj\x1bOk\x1bOm\x1bOo",
       {Scan(0x52), Scan(0x4F), Scan(0x50), Scan(0x51), Scan(0x4B), Scan(0x4C), Scan(0x4D), Scan(0x47), Scan(0x48),
        Scan(0x49), Scan(0x53), {13, 0x1C}, {'*', 0x37}, {'+', 0x4E}, {'-', 0x4A}, {'/', 0x35}},
       "rxvt-unicode-256color"},
      {"rxvt-unicode: the keypad with Num Lock on", "1.\r", {{'1', 0x02}, {'.', 0x34}, {13, 0x1C}}, "rxvt-unicode"},
      {"mlterm: the keypad with Num Lock off", "\x1bOq\x1bOu\x1bOy\x1bOn\x1bOp",
       {Scan(0x4F), Scan(0x4C), Scan(0x49), Scan(0x53), Scan(0x52)}, "mlterm"},
      {"Eterm: the keypad with Num Lock off", "\x1bOq\x1bOx\x1bOn", {Scan(0x4F), Scan(0x48), Scan(0x53)}, "Eterm"},
      // zutty (vterm.cc, its application keypad) too; its TERM says xterm,
      // its device attributes name it (TerminalNamedIn).
      {"zutty: the keypad with Num Lock off", "\x1bOw\x1bOp\x1bOn\x1bOu\x1bOM",
       {Scan(0x47), Scan(0x52), Scan(0x53), Scan(0x4C), {13, 0x1C}}, "zutty"},
      // st sends the VT100 codes for the keypad's four arrows only (Num Lock
      // off); its Num Lock on sends the characters, its End and Home CSI forms.
      {"st: the keypad's arrows with Num Lock off", "\x1bOx\x1bOr\x1bOt\x1bOv\x1b[4~\x1b[E",
       {Scan(0x48), Scan(0x50), Scan(0x4B), Scan(0x4D), Scan(0x4F), Scan(0x4C)}, "st-256color"},
      // PuTTY (format_numeric_keypad_key) and the Linux console (k_pad) send
      // the same codes whatever Num Lock says, and SS3 P for Num Lock itself:
      // the decoder keeps Num Lock as a PC does, off at the start.
      {"PuTTY: the keypad follows the Num Lock key",
       "\x1bOq\x1bOn\x1bOP\x1bOq\x1bOn\x1bOy\x1bOP\x1bOq\x1bOR\x1bOS\x1bOl",
       {Scan(0x4F), Scan(0x53), {'1', 0x4F}, {'.', 0x53}, {'9', 0x49}, Scan(0x4F), {'*', 0x37}, {'-', 0x4A},
        {'+', 0x4E}},
       "putty"},
      {"pterm: the keypad with Num Lock off", "\x1bOw\x1bOQ", {Scan(0x47), {'/', 0x35}}, "pterm"},
      {"Linux console: the keypad with Num Lock off", "\x1bOs\x1bOp\x1bOM", {Scan(0x51), Scan(0x52), {13, 0x1C}},
       "linux"},

      // st outside keypad-transmit mode: st's key table (config.def.h);
      // in that mode it sends the xterm forms of `infocmp st-256color`.
      {"st: editing keys outside keypad-transmit mode", "\x1b[P\x1b[4h\x1b[4l\x1b[L\x1b[M\x1b[2K\x1b[2J\x1b[J\x1b[K\x1b[H\x1b[4~",
       {Scan(0x53), Scan(0x52), Scan(0x52), Scan(0x92), Scan(0x93), Scan(0x53), Scan(0x47), Scan(0x75), Scan(0x4F),
        Scan(0x47), Scan(0x4F)},
       "st-256color"},

      // The progressive keyboard protocol with the flag that disambiguates
      // (1): kitty's keyboard protocol document, as kitty, foot, WezTerm and
      // alacritty send it.
      {"keyboard protocol: Escape, Enter, Tab, Backspace with modifiers",
       "\x1b[27u\x1b[27;3u\x1b[13;5u\x1b[13;3u\x1b[9;5u\x1b[9;2u\x1b[127;5u\x1b[127;3u",
       {{27, 0x01}, Scan(0x01), {10, 0x1C}, Scan(0x1C), Scan(0x94), Scan(0x0F), {127, 0x0E}, Scan(0x0E)}},
      {"keyboard protocol: Ctrl and Alt with character keys", "\x1b[97;5u\x1b[99;5u\x1b[110;3u\x1b[97;6u\x1b[49;3u\x1b[97;133u",
       {{1, 0x1E}, {3, 0x2E}, Scan(0x31), {1, 0x1E}, Scan(0x78), {1, 0x1E}}},
      {"keyboard protocol: Ctrl-Pause is Ctrl-Break, Pause alone nothing", "\x1b[57362;5u\x1b[57362ux",
       {{0, 0}, {'x', 0x2D}}},
      {"keyboard protocol: the keypad", "\x1b[57399u\x1b[57408u\x1b[57409u\x1b[57410u\x1b[57411u\x1b[57412u\x1b[57413u\x1b[57414u",
       {{'0', 0x52}, {'9', 0x49}, {'.', 0x53}, {'/', 0x35}, {'*', 0x37}, {'-', 0x4A}, {'+', 0x4E}, {13, 0x1C}}},
      {"keyboard protocol: the keypad without Num Lock and with modifiers",
       "\x1b[57419u\x1b[57423u\x1b[57426u\x1b[57427u\x1b[57414;5u\x1b[57414;3u\x1b[57411;5u",
       {Scan(0x48), Scan(0x47), Scan(0x53), Scan(0x4C), {10, 0x1C}, Scan(0xA6), Scan(0x96)}},
      {"keyboard protocol: F1 to F4, and F13 and F25 as terminfo counts them",
       "\x1b[P\x1b[Q\x1b[13~\x1b[S\x1b[57376u\x1b[57388u",
       {Scan(0x3B), Scan(0x3C), Scan(0x3D), Scan(0x3E), Scan(0x54), Scan(0x5E)}},
      // Alt is bit 2 of m - 1 in every form, Meta (8) is Alt too, and the
      // lock bits (Caps Lock 64, Num Lock 128) change nothing.
      {"keyboard protocol: Alt in every modifier and with the locks",
       "\x1b[97;3u\x1b[97;4u\x1b[97;7u\x1b[97;8u\x1b[97;9u\x1b[97;11u\x1b[97;67u\x1b[97;131u\x1b[97;195u"
       "\x1b[97;3:1u\x1b[97;3:2u",
       {Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x1E),
        Scan(0x1E), Scan(0x1E)}},
      {"keyboard protocol: Alt with the locks on other keys",
       "\x1b[49;67u\x1b[13;131u\x1b[27;67u\x1b[9;131u\x1b[127;195u\x1b[57376;67u\x1b[57414;131u\x1b[57419;195u",
       {Scan(0x78), Scan(0x1C), Scan(0x01), Scan(0xA5), Scan(0x0E), Scan(0x68), Scan(0xA6), Scan(0x98)}},
      {"keyboard protocol: the locks alone are no modifier", "\x1b[97;65u\x1b[97;129u\x1b[97;69u\x1b[97;194u",
       {{'a', 0x1E}, {'a', 0x1E}, {1, 0x1E}, {'A', 0x1E}}},
      {"modifyOtherKeys: Alt and Meta", "\x1b[27;3;97~\x1b[27;9;97~\x1b[27;4;65~\x1b[27;11;49~",
       {Scan(0x1E), Scan(0x1E), Scan(0x1E), Scan(0x78)}},
      {"keyboard protocol: every keypad key with Num Lock on",
       "\x1b[57399u\x1b[57400u\x1b[57401u\x1b[57402u\x1b[57403u\x1b[57404u\x1b[57405u\x1b[57406u\x1b[57407u"
       "\x1b[57408u\x1b[57409u\x1b[57415u\x1b[57416u",
       {{'0', 0x52}, {'1', 0x4F}, {'2', 0x50}, {'3', 0x51}, {'4', 0x4B}, {'5', 0x4C}, {'6', 0x4D}, {'7', 0x47},
        {'8', 0x48}, {'9', 0x49}, {'.', 0x53}, {'=', 0x0D}, {',', 0x33}}},
      {"keyboard protocol: every keypad key with Num Lock off",
       "\x1b[57417u\x1b[57418u\x1b[57419u\x1b[57420u\x1b[57421u\x1b[57422u\x1b[57423u\x1b[57424u\x1b[57425u"
       "\x1b[57426u\x1b[57427u\x1b[57427~\x1b[57421;5u\x1b[57422;5u",
       {Scan(0x4B), Scan(0x4D), Scan(0x48), Scan(0x50), Scan(0x49), Scan(0x51), Scan(0x47), Scan(0x4F), Scan(0x52),
        Scan(0x53), Scan(0x4C), Scan(0x4C), Scan(0x84), Scan(0x76)}},
      {"keyboard protocol: F13 to F24 are Shift-F1 to Shift-F12",
       "\x1b[57376u\x1b[57377u\x1b[57378u\x1b[57379u\x1b[57380u\x1b[57381u\x1b[57382u\x1b[57383u\x1b[57384u"
       "\x1b[57385u\x1b[57386u\x1b[57387u",
       {Scan(0x54), Scan(0x55), Scan(0x56), Scan(0x57), Scan(0x58), Scan(0x59), Scan(0x5A), Scan(0x5B), Scan(0x5C),
        Scan(0x5D), Scan(0x87), Scan(0x88)}},
      {"keyboard protocol: F25 to F35 are Ctrl-F1 to Ctrl-F11, with modifiers too",
       "\x1b[57388u\x1b[57389u\x1b[57390u\x1b[57391u\x1b[57392u\x1b[57393u\x1b[57394u\x1b[57395u\x1b[57396u"
       "\x1b[57397u\x1b[57398u\x1b[57387;5u\x1b[57387;3u\x1b[57399;5u\x1b[57375u\x1b[57428u",
       {Scan(0x5E), Scan(0x5F), Scan(0x60), Scan(0x61), Scan(0x62), Scan(0x63), Scan(0x64), Scan(0x65), Scan(0x66),
        Scan(0x67), Scan(0x89), Scan(0x8A), Scan(0x8C)}},  // Ctrl with keypad 0, and the numbers around: nothing
      {"keyboard protocol: event types and alternate keys", "\x1b[97;5:1u\x1b[97;5:3u\x1b[97:65;2u\x1b[1;5:3A",
       {{1, 0x1E}, {'A', 0x1E}}},

      // alacritty's default bindings send LF for the keypad's Enter.
      {"alacritty: keypad Enter; Ctrl-J under the keyboard protocol", "\n\x1b[106;5u", {{13, 0x1C}, {10, 0x24}},
       "alacritty"},
      {"elsewhere LF is Ctrl-J", "\n", {{10, 0x24}}},

      // The Linux console: `infocmp linux` and its keymap's application
      // keypad. PuTTY (`infocmp putty`) sends its keypad the same way.
      {"Linux console: the keypad in keypad-transmit mode", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOl\x1bOp",
       {{'/', 0x35}, {'*', 0x37}, {'-', 0x4A}, {'+', 0x4E}, {'0', 0x52}}, "linux"},
      {"PuTTY: the keypad in keypad-transmit mode", "\x1bOQ\x1bOl", {{'/', 0x35}, {'+', 0x4E}}, "putty-256color"},
      {"Linux console: keypad 5 and Shift-Tab", "\x1b[G\x1b\t", {Scan(0x4C), Scan(0x0F)}, "linux"},

      // Replies to the queries of start-up, however late they come (primary
      // device attributes, the keyboard protocol's flags, a private mode's
      // state, xterm's version, the background colour, a graphics answer).
      {"query replies are never keys",
       "a\x1b[?62;22cb\x1b[?1uc\x1b[?1036;1$yd\x1b[>41;390;0ce\x1bP>|xterm(390)\x1b\\f"
       "\x1b]11;rgb:ffff/ffff/ffff\x07g\x1b]11;rgb:0000/0000/0000\x1b\\h\x1b_Gi=1;OK\x1b\\i",
       {{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {'e', 0x12}, {'f', 0x21}, {'g', 0x22}, {'h', 0x23},
        {'i', 0x17}}},
      {"an Escape just before a reply", "\x1b\x1b[?6c\x1b\x1b]11;rgb:0/0/0\x07", {{27, 0x01}, {27, 0x01}}},
      {"Alt with ], P and _ before another key", "\x1b]a\x1bPx\x1b_ \x1b]\x1b[A",
       {Scan(0x1B), {'a', 0x1E}, Scan(0x19), {'x', 0x2D}, Scan(0x82), {' ', 0x39}, Scan(0x1B), Scan(0x48)}},
  };
  return cases;
}

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  for (const Case& c : Cases()) {
    KeyDecoder d;
    d.SetTerminalName(c.terminal);
    d.Feed(c.bytes, kStart);
    EXPECT_FALSE(d.Arriving()) << c.name;
    EXPECT_EQ(Show(Drain(d)), Show(c.keys)) << c.name;
  }
}

TEST(KeyDecoder, DecodesASequenceSplitAnywhereAsIfWhole) {
  for (const Case& c : Cases()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d;
      d.SetTerminalName(c.terminal);
      d.Feed(c.bytes.substr(0, cut), kStart);
      d.Tick(At(milliseconds(5)));  // a pause shorter than the Escape timeout
      d.Feed(c.bytes.substr(cut), At(milliseconds(5)));
      EXPECT_EQ(Show(Drain(d)), Show(c.keys)) << c.name << ", cut after byte " << cut;
    }
    KeyDecoder byByte;
    byByte.SetTerminalName(c.terminal);
    for (std::size_t i = 0; i < c.bytes.size(); ++i) byByte.Feed(c.bytes.substr(i, 1), At(milliseconds(i)));
    EXPECT_EQ(Show(Drain(byByte)), Show(c.keys)) << c.name << ", byte by byte";
  }
}

TEST(KeyDecoder, AllCasesInOneRead) {
  std::string bytes;
  Keys keys;
  for (const Case& c : Cases()) {
    if (*c.terminal != 0) continue;
    bytes += c.bytes;
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  }
  KeyDecoder d;
  d.Feed(bytes, kStart);
  EXPECT_EQ(Show(Drain(d)), Show(keys));
}

TEST(KeyDecoder, LoneEscapeAfterAShortPause) {
  KeyDecoder d;
  d.Feed("\x1b", At(milliseconds(100)));
  ASSERT_EQ(d.Deadline(), At(milliseconds(100)) + kEscapeTimeout);
  d.Tick(At(milliseconds(109)));
  EXPECT_FALSE(d.HasKey());
  d.Tick(At(milliseconds(110)));
  EXPECT_EQ(Show(Drain(d)), Show({{27, 0x01}}));
  EXPECT_FALSE(d.Deadline().has_value());

  // What follows later is a key of its own.
  d.Feed("x", At(milliseconds(200)));
  EXPECT_EQ(Show(Drain(d)), Show({{'x', 0x2D}}));
}

TEST(KeyDecoder, EscapesThatTimeOut) {
  struct TimeoutCase {
    const char* bytes;
    Keys keys;
  } cases[] = {
      {"\x1b\x1b", {Scan(0x01)}},  // Alt-Esc
      {"\x1bO", {Scan(0x18)}},  // Alt-O
      {"\x1b[", {Scan(0x1A)}},  // Alt-[: nothing followed
      {"\x1b\x1b[", {{27, 0x01}, Scan(0x1A)}},
      {"\x1b[1;5", {}},  // a sequence that never ended
      {"\xe2\x95", {}},
      {"\x1b]", {Scan(0x1B)}},  // Alt-]: a reply would have gone on
      {"\x1bP", {Scan(0x19)}},
      {"\x1b]11;rgb:ff", {}},  // a reply cut off
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.Feed(c.bytes, kStart);
    EXPECT_FALSE(d.HasKey()) << Show(c.keys);
    d.Tick(At(kSequenceTimeout));
    EXPECT_EQ(Show(Drain(d)), Show(c.keys));
    EXPECT_FALSE(d.Arriving());
  }
}

TEST(KeyDecoder, ASequenceMayPauseLongerThanAnEscape) {
  struct SlowCase {
    const char* first;
    const char* rest;  // 50 ms later
    Keys keys;
  } cases[] = {
      {"\x1b[1;", "5A", {Scan(0x8D)}},
      {"\x1b[", "A", {Scan(0x48)}},  // not Alt-[ and a letter
      {"\x1b\x1b[", "B", {Scan(0xA0)}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.Feed(c.first, kStart);
    d.Tick(At(milliseconds(50)));
    EXPECT_TRUE(d.Arriving()) << Show(c.keys);
    d.Feed(c.rest, At(milliseconds(50)));
    EXPECT_EQ(Show(Drain(d)), Show(c.keys));
  }
}

TEST(KeyDecoder, DropAllDropsTheKeyStillArriving) {
  KeyDecoder d;
  d.Feed("ab\x1b[1", kStart);
  d.DropAll();
  EXPECT_FALSE(d.HasKey());
  d.Feed("5~c", At(milliseconds(1)));
  EXPECT_EQ(Show(Drain(d)), Show({{'c', 0x2E}}));

  KeyDecoder escape;
  escape.Feed("\x1b", kStart);
  escape.DropAll();
  escape.Tick(At(kEscapeTimeout));
  escape.Feed("d", At(kEscapeTimeout));
  EXPECT_EQ(Show(Drain(escape)), Show({{'d', 0x20}}));
}

// What no terminal sends, however much of it comes, costs no memory and
// loses no key after it.
TEST(KeyDecoder, EndlessSequencesAndStringsAreSkippedToTheirEnd) {
  KeyDecoder d;
  d.Feed("\x1b[" + std::string(100000, '1'), kStart);
  d.Feed(std::string(100000, ';') + "~a", kStart);
  d.Feed("\x1b[?" + std::string(100000, '2') + "cb", kStart);
  d.Feed("\x1b]1" + std::string(100000, 'x') + "\x07" "c", kStart);
  d.Feed("\x1bO" + std::string(kMaxSequence * 2, '5') + "Pd", kStart);
  EXPECT_EQ(Show(Drain(d)), Show({{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}}));
  EXPECT_FALSE(d.TakeReply());
  EXPECT_FALSE(d.Arriving());
}

TEST(KeyDecoder, HoldsABoundedNumberOfKeys) {
  KeyDecoder d;
  d.Feed(std::string(kMaxHeldKeys + 100, 'a'), kStart);
  EXPECT_EQ(d.KeyCount(), kMaxHeldKeys);
  d.TakeKey();
  d.Feed("b", kStart);
  EXPECT_EQ(d.KeyCount(), kMaxHeldKeys);
  d.DropAll();
  EXPECT_EQ(d.KeyCount(), 0u);
  d.Feed("c", kStart);
  EXPECT_EQ(Show(Drain(d)), Show({{'c', 0x2E}}));
}

}  // namespace
}  // namespace tovix::terminal
