// SPDX-License-Identifier: MIT
// How a PC attribute byte looks on a terminal: curses colour numbers (RGB
// order, where the PC's are BGR), bright colours as 8-15 or as bold, bit 7 as
// blink or bright background, and the monochrome adapter's attributes.
#pragma once

#include <cstdint>

struct CellStyle {
    int fg = -1; // curses colours; -1 in monochrome (the terminal's own)
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool invisible = false; // black on black on a monochrome screen
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// PC colour 0-7 to its curses number: bits 0 (blue) and 2 (red) swap.
inline int cursesColour(int pc) {
    return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2);
}

CellStyle cellStyle(std::uint8_t attribute, int colours, bool blinkMode, bool mono);
