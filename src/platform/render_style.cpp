// SPDX-License-Identifier: MIT
#include "platform/render_style.h"

CellStyle cellStyle(std::uint8_t attribute, int colours, bool blinkMode, bool mono) {
    CellStyle s;
    int fg = attribute & 0x0F;
    int bg = attribute >> 4;
    if (blinkMode) {
        s.blink = (bg & 8) != 0;
        bg &= 7;
    }
    if (mono || colours < 8) {
        // Monochrome: a lit background reverses, colour 1 on black underlines,
        // black on black is invisible, the intensity bit brightens.
        int f = fg & 7, b = bg & 7;
        s.bold = (fg & 8) != 0;
        if (b != 0)
            s.reverse = true;
        else if (f == 0)
            s.invisible = true;
        else if (f == 1)
            s.underline = true;
        return s;
    }
    if (colours >= 16) {
        s.fg = cursesColour(fg & 7) | (fg & 8);
        s.bg = cursesColour(bg & 7) | (bg & 8);
    } else {
        s.fg = cursesColour(fg & 7);
        s.bold = (fg & 8) != 0;
        s.bg = cursesColour(bg & 7);
    }
    return s;
}
