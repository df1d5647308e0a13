/*
 * Checks the SVG picture made from a text screen, down to exact coordinates, colours and bytes. A
 * small program runs on a virtual PC, the screen it leaves goes through ScreenToSvg, and the
 * elements of one name are picked out of the result as strings. Some tests alter the screen model
 * between those steps, to set up cells or a cursor state directly.
 */
#include "tools/screenshots/svg_screen.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console/virtual/virtual_pc.h"

namespace tovix {
namespace {

// The screen a small program leaves on the virtual PC.
ScreenModel Draw(uint8_t startAttribute, const std::function<void(Console&)>& body) {
  // The start attribute has to be set before the run, since the clear at its beginning fills the
  // screen with it: 0x17 gives blue everywhere.
  VirtualPc pc;
  pc.SetStartAttribute(startAttribute);
  pc.Run([&](Console& c) {
    c.ClearScreen();
    body(c);
  });
  return pc.screen();
}

std::string DrawSvg(uint8_t startAttribute, const std::function<void(Console&)>& body) {
  return ScreenToSvg(Draw(startAttribute, body), "t");
}

std::vector<std::string> Elements(const std::string& svg, const std::string& name) {
  std::vector<std::string> found;
  // A match runs to the end of its line, so this counts on one element per line. The space or >
  // after the name keeps longer names out.
  const std::regex element("<" + name + "[ >][^\n]*");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

TEST(SvgScreen, OneTextForEachRunOfOneColourOnARow) {
  const std::string svg = DrawSvg(0x07, [](Console& c) {
    c.GotoXY(3, 2);
    c.WriteText("Cmd>   go");  // blanks inside a run stay in it
    c.SetTextColor(4);
    c.WriteText("RED");
    c.SetTextColor(3);
    c.GotoXY(79, 25);
    c.WriteText(" ");  // a blank alone draws nothing
    c.SetCursorShape(0x20, 0x20);
  });
  const auto texts = Elements(svg, "text");
  ASSERT_EQ(texts.size(), 2u) << svg;
  // Cells are 9 by 16: column 3 starts at x = 2 * 9 = 18, and nine characters, inner blanks
  // included, take 81. RED therefore follows at 18 + 81 = 99.
  EXPECT_EQ(texts[0], "<text class=\"f7\" x=\"18\" y=\"28\" textLength=\"81\">Cmd&gt;   go</text>");
  EXPECT_EQ(texts[1], "<text class=\"f4\" x=\"99\" y=\"28\" textLength=\"27\">RED</text>");
  EXPECT_NE(svg.find(".f4{fill:#AA0000}"), std::string::npos);
  EXPECT_EQ(svg.find(".f3{"), std::string::npos) << "a colour nothing is drawn in has no style";
}

TEST(SvgScreen, CodePage437GlyphsAndEscapes) {
  const std::string svg = DrawSvg(0x07, [](Console& c) {
    c.WriteText("\xCD\xCD<&>\x01\x03\xB0\xDB");
  });
  const auto texts = Elements(svg, "text");
  ASSERT_EQ(texts.size(), 1u) << svg;
  EXPECT_NE(texts[0].find(">\u2550\u2550&lt;&amp;&gt;\u263A\u2665\u2591\u2588</text>"), std::string::npos) << texts[0];
  // Nine cells of 9 make 81; the length counts screen cells, not the characters of the escapes.
  EXPECT_NE(texts[0].find("textLength=\"81\""), std::string::npos);
}

TEST(SvgScreen, BackgroundsAsFewRectangles) {
  // Light grey on blue everywhere, a red-background block of 3 x 2 cells.
  const std::string svg = DrawSvg(0x17, [](Console& c) {
    c.SetTextColor(0x4F);  // the console keeps the start background
    for (uint8_t row = 5; row <= 6; ++row) {
      c.GotoXY(10, row);
      c.WriteText("abc");
    }
    c.SetCursorShape(0x20, 0x20);
  });
  const auto rects = Elements(svg, "rect");
  ASSERT_EQ(rects.size(), 1u) << svg;
  EXPECT_EQ(rects[0], "<rect x=\"0\" y=\"0\" width=\"720\" height=\"400\" fill=\"#0000AA\"/>");

  // Attributes are set in the model here, because text written through the console would keep the
  // start background.
  ScreenModel screen = Draw(0x07, [](Console&) {});
  for (int row = 5; row <= 6; ++row)
    for (int column = 10; column <= 12; ++column) screen.At(column, row).attr = 0x4F;
  screen.At(1, 25).attr = 0x20;
  screen.cursor.firstLine = 0x20;
  const auto blocks = Elements(ScreenToSvg(screen, "t"), "rect");
  ASSERT_EQ(blocks.size(), 3u);
  // Column 10, row 5 gives x = 9 * 9 and y = 4 * 16; both rows merge into one height of 32.
  EXPECT_EQ(blocks[1], "<rect x=\"81\" y=\"64\" width=\"27\" height=\"32\" fill=\"#AA0000\"/>");
  EXPECT_EQ(blocks[2], "<rect x=\"0\" y=\"384\" width=\"9\" height=\"16\" fill=\"#00AA00\"/>");
}

TEST(SvgScreen, TheCursorShowsOnlyWhenVisible) {
  ScreenModel screen = Draw(0x07, [](Console& c) { c.GotoXY(26, 25); });
  // The cursor comes last, over the background: x = 25 * 9 = 225, and y = 24 * 16 + 13 = 397.
  EXPECT_EQ(Elements(ScreenToSvg(screen, "t"), "rect").back(),
            "<rect class=\"f7\" x=\"225\" y=\"397\" width=\"9\" height=\"2\"/>");
  // A first line of 0x20 hides the cursor, leaving just the background rectangle.
  screen.cursor.firstLine = 0x20;
  EXPECT_EQ(Elements(ScreenToSvg(screen, "t"), "rect").size(), 1u);
}

TEST(SvgScreen, TheSixteenPcColours) {
  const char* vga[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
                         "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(PaletteColour(colour), vga[colour]) << colour;
}

TEST(SvgScreen, SameScreenSameBytesAndTheTitleEscaped) {
  const ScreenModel screen = Draw(0x07, [](Console& c) { c.WriteText("x"); });
  const std::string svg = ScreenToSvg(screen, "a <b> & c");
  EXPECT_EQ(svg, ScreenToSvg(screen, "a <b> & c"));
  EXPECT_NE(svg.find("<title>a &lt;b&gt; &amp; c</title>"), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

}  // namespace
}  // namespace tovix
