// SPDX-License-Identifier: MIT
// The emulated text-mode adapter and its BIOS: video memory, the mode, the
// screen geometry of the BIOS data area, the cursor position and shape, and
// the blink switch. The geometry is decided on first use (a static constructor
// may be first) from the terminal's size but never below 80 × 24, and follows
// the terminal when videoFollowTerminal is called (the screen layer does so
// between events): a smaller terminal shows the top-left part of the screen.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int MIN_SCREEN_COLS = 80;
inline constexpr int MIN_SCREEN_ROWS = 24;

// INT 10h AH=0Fh: 3 (colour) or 7 (monochrome).
std::uint8_t biosVideoMode();
// BIOS data area: the EGA information byte, the column count and the last row.
std::uint8_t biosEgaInfo();
std::uint16_t biosScreenColumns();
std::uint16_t biosLastRow();

// The cells, biosScreenColumns() × (biosLastRow() + 1) × 2 bytes.
std::uint8_t* biosVideoMemory();
std::size_t biosVideoBytes();

// INT 10h AH=02h / 03h: 0-based cursor row and column.
void biosSetCursorPosition(int row, int col);
void biosCursorPosition(int& row, int& col);
// INT 10h AH=01h / 03h: start and end scan lines; bit 5 of start hides it.
void biosSetCursorShape(std::uint8_t start, std::uint8_t end);
std::uint16_t biosCursorShape();
// INT 10h AX=1003h: attribute bit 7 blinks (true) or brightens the background.
void biosSetBlink(bool on);

// Shows video memory and the cursor on the terminal (changed cells only).
void flushVideo();

// Decides the geometry again from the terminal in use (tests that install a
// terminal of another size).
void resetVideoGeometry();

// The geometry the terminal's present size asks for differs from the one in use.
bool videoSizeChanged();
// Takes the geometry the terminal's size asks for: video memory is made anew
// with the old top-left part kept, the cursor kept inside. True when the
// geometry changed; the count of changes then grows by one.
bool videoFollowTerminal();
std::uint32_t videoGeometryChanges();
