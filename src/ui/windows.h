// SPDX-License-Identifier: MIT
// Text windows: drawTextBox sizes, places and draws a multi-line text ("\r"
// separates the lines) framed with margin and shadow or as a plain panel;
// messageBox shows one over the saved screen until a key or click; editLine
// edits a one-line field in place. Windows that reach beyond the screen are
// clipped; an open message box or field is drawn again when the screen takes
// a new size.
#pragma once

#include <array>
#include <cstdint>

class TextScreen;

// Top-left, top, top-right, left, bottom-right, bottom, bottom-left, right.
inline constexpr char defaultFrame[9] = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";

void drawTextBox(const char* text, const char* frame, std::uint16_t background,
                 std::uint16_t textForeground, std::uint16_t frameForeground, int row, int col,
                 int* outRow, int* outCol, bool shadow, bool framed, int width);

void messageBox(const char* text, std::uint16_t background, std::uint16_t foreground);

// The usual shapes of drawTextBox. A centred window: framed, with margin and
// shadow, in the middle of the screen in one colour pair; its top-left corner
// goes to *outRow and *outCol when they are given.
void drawCentredBox(const char* text, std::uint16_t background, std::uint16_t foreground,
                    int* outRow = nullptr, int* outCol = nullptr);
// A panel: no frame, margin or shadow, at least width columns wide, its top
// at row and centred across the screen.
void drawPanel(const char* text, std::uint16_t background, std::uint16_t foreground, int row,
               int width);
// A centred window in the error colours, left on the screen.
void drawErrorNotice(const char* text);
// A messageBox in the error colours.
void errorBox(const char* text);

// The field of editLine: the caller sets maxLen and the starting text.
struct EditBuffer {
    std::uint8_t maxLen = 0;
    std::uint8_t len = 0;
    std::array<char, 256> text{}; // room for any maxLen and its terminator
};

// Edits the text at the screen's position; 1 when accepted, 0 when cancelled
// (the starting text is then back in the buffer). When the screen is built
// again at a new size, the caller's window (a ScreenLayer opened before)
// draws itself again and leaves the screen's position at the field's new
// place; the field's text and cursor are put there.
int editLine(TextScreen& screen, EditBuffer& buffer);
