// SPDX-License-Identifier: MIT
#include "platform/render_style.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderStyle, PcColoursOnTerminals) {
    struct Case {
        std::uint8_t attr;
        int colours;
        bool blink;
        CellStyle style;
    };
    auto colour = [](int fg, int bg, bool bold = false, bool blink = false) {
        CellStyle s;
        s.fg = fg;
        s.bg = bg;
        s.bold = bold;
        s.blink = blink;
        return s;
    };
    const Case cases[] = {
        {0x17, 256, false, colour(7, 4)},             // light grey on blue: blue is curses 4
        {0x4F, 256, false, colour(15, 1)},            // white on red
        {0x3E, 16, false, colour(11, 6)},             // yellow (PC 14) on cyan
        {0x19, 256, false, colour(12, 4)},            // light blue is curses 12
        {0x9C, 256, false, colour(9, 12)},            // bright background
        {0x9C, 256, true, colour(9, 4, false, true)}, // bit 7 blinks
        {0x1E, 8, false, colour(3, 4, true)},         // 8 colours: bright is bold
        {0xF0, 8, false, colour(0, 7)},               // 8 colours: no bright background
        {0x62, 256, false, colour(2, 3)},             // brown is curses yellow
        {0x25, 256, false, colour(5, 2)},             // magenta stays magenta
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellStyle(c.attr, c.colours, c.blink, false), c.style) << int(c.attr);
}

TEST(RenderStyle, MonochromeAttributes) {
    struct Case {
        std::uint8_t attr;
        bool bold, reverse, underline, invisible;
    };
    const Case cases[] = {
        {0x07, false, false, false, false}, {0x0F, true, false, false, false},
        {0x70, false, true, false, false},  {0x01, false, false, true, false},
        {0x00, false, false, false, true},  {0x78, true, true, false, false},
    };
    for (const auto& c : cases) {
        for (bool mono : {true, false}) {
            CellStyle s = cellStyle(c.attr, mono ? 256 : 2, false, mono);
            EXPECT_EQ(s.fg, -1);
            EXPECT_EQ(s.bold, c.bold) << int(c.attr);
            EXPECT_EQ(s.reverse, c.reverse) << int(c.attr);
            EXPECT_EQ(s.underline, c.underline) << int(c.attr);
            EXPECT_EQ(s.invisible, c.invisible) << int(c.attr);
        }
    }
}

} // namespace
