// SPDX-License-Identifier: MIT
#include "ui/windows.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "ui/events.h"
#include "ui/text_screen.h"

namespace {

void put(int col, int row, char ch, std::uint8_t attr) {
    if (std::uint8_t* p = videoCell(col, row)) {
        p[0] = std::uint8_t(ch);
        p[1] = attr;
    }
}

void blanks(int col, int row, int count, std::uint8_t attr) {
    for (int i = 0; i < count; ++i) put(col + i, row, ' ', attr);
}

// The attribute keeps its foreground and bit 7; the background goes black.
void shade(int col, int row) {
    if (std::uint8_t* p = videoCell(col, row)) p[1] &= 0x8F;
}

std::vector<std::string_view> splitLines(const char* text) {
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    for (;;) {
        std::size_t cr = rest.find('\r');
        lines.push_back(rest.substr(0, cr));
        if (cr == std::string_view::npos) break;
        rest.remove_prefix(cr + 1);
    }
    return lines;
}

} // namespace

void drawTextBox(const char* text, const char* frame, std::uint16_t background,
                 std::uint16_t textForeground, std::uint16_t frameForeground, int row, int col,
                 int* outRow, int* outCol, bool shadow, bool framed, int width) {
    lockMouse();
    if (!frame) frame = defaultFrame;
    std::vector<std::string_view> lines = splitLines(text);
    int breaks = int(lines.size()) - 1;
    int inner = 0;
    if (breaks == 0) {
        inner = int(lines[0].size());
    } else {
        inner = width;
        for (auto line : lines) inner = std::max(inner, int(line.size()));
    }

    int x = col != 0 ? col : (screenCols - 2 - inner) / 2;
    int y = row != 0 ? row : (screenRows - breaks) / 2;
    int m = framed ? 0 : 3;
    if (y + breaks > screenRows - 4 + m) y = screenRows - 4 - breaks + m;
    if (x + inner > screenCols - 3 + m) x = screenCols - 3 - inner + m;
    // A window wider than the screen keeps its left part (the start of a long
    // path) and is cut at the right: a frame's left margin starts in column 1,
    // an unframed box's text area too.
    const int leftmost = framed ? 3 : -1;
    if (x < leftmost) x = leftmost;
    if (outCol) *outCol = x;
    if (outRow) *outRow = y;

    std::uint8_t frameAttr = attributeOf(background, frameForeground);
    if (framed) {
        put(x, y, frame[0], frameAttr);
        for (int i = 0; i < inner; ++i) put(x + 1 + i, y, frame[1], frameAttr);
        put(x + inner + 1, y, frame[2], frameAttr);
    }
    for (int i = 0; i <= breaks; ++i) {
        if (framed) {
            put(x, y + 1 + i, frame[3], frameAttr);
            blanks(x + 1, y + 1 + i, inner, frameAttr);
            put(x + inner + 1, y + 1 + i, frame[7], frameAttr);
        } else {
            blanks(x + 2, y + 2 + i, inner, frameAttr);
        }
    }
    if (framed) {
        put(x, y + breaks + 2, frame[6], frameAttr);
        for (int i = 0; i < inner; ++i) put(x + 1 + i, y + breaks + 2, frame[5], frameAttr);
        put(x + inner + 1, y + breaks + 2, frame[4], frameAttr);
        blanks(x - 2, y - 1, inner + 6, frameAttr);
    }
    for (int k = 0; k <= breaks + 2; ++k) {
        if (framed) {
            blanks(x - 2, y + k, 2, frameAttr);
            blanks(x + inner + 2, y + k, 2, frameAttr);
        }
        if (shadow) shade(x + inner + 4, y + k);
    }
    if (shadow) shade(x + inner + 4, y + breaks + 3);
    if (framed) blanks(x - 2, y + breaks + 3, inner + 6, frameAttr);

    std::uint8_t textAttr = attributeOf(background, textForeground);
    for (int i = 0; i <= breaks; ++i) {
        int length = int(lines[i].size());
        int lineCol = framed ? x + 1 + (inner - length) / 2 : x + 2 + (inner - length) / 2;
        int lineRow = framed ? y + 1 + i : y + 2 + i;
        for (int c = 0; c < length; ++c) put(lineCol + c, lineRow, lines[i][c], textAttr);
    }
    if (shadow)
        for (int k = 0; k <= inner + 5; ++k) shade(x - 1 + k, y + breaks + 4);
    unlockMouse();
}

void messageBox(const char* text, std::uint16_t background, std::uint16_t foreground) {
    mainScreen.pushScreen();
    {
        auto draw = [&] { drawCentredBox(text, background, foreground); };
        draw();
        ScreenLayer layer(draw); // centred again on a screen of a new size
        getEvent();
        clickFeedback();
    }
    mainScreen.popScreen();
}

void drawCentredBox(const char* text, std::uint16_t background, std::uint16_t foreground,
                    int* outRow, int* outCol) {
    drawTextBox(text, nullptr, background, foreground, foreground, 0, 0, outRow, outCol,
                /*shadow=*/true, /*framed=*/true, 0);
}

void drawPanel(const char* text, std::uint16_t background, std::uint16_t foreground, int row,
               int width) {
    drawTextBox(text, nullptr, background, foreground, foreground, row, 0, nullptr, nullptr,
                /*shadow=*/false, /*framed=*/false, width);
}

void drawErrorNotice(const char* text) {
    drawCentredBox(text, error_bg, error_fg);
}

void errorBox(const char* text) {
    messageBox(text, error_bg, error_fg);
}

int editLine(TextScreen& screen, EditBuffer& buffer) {
    const EditBuffer original = buffer;
    const bool follow = screen.followCursor;
    int fieldCol = screen.col, fieldRow = screen.row;
    char* text = buffer.text.data();
    text[buffer.text.size() - 1] = '\0';
    const int maxLen = buffer.maxLen;

    screen.putString(text);
    int len = int(std::strlen(text));
    int pos = len;
    screen.setFollowCursor(true);
    cursorNormal();
    bool insert = true, fresh = true;

    auto place = [&](int p) { screen.gotoXY(fieldCol + p, fieldRow); };
    auto rewriteFrom = [&](int from) { // the text from `from` to its end, then a blank
        place(from);
        for (int i = from; i < len; ++i) screen.putChar(std::uint8_t(text[i]));
    };
    auto deleteAt = [&] {
        std::memmove(text + pos, text + pos + 1, std::size_t(len - pos)); // the terminator too
        --len;
        rewriteFrom(pos);
        screen.putChar(' ');
        place(pos);
    };
    // The window around the field is drawn again at a new screen size and
    // leaves the screen's position at the field's new place: the text and
    // the cursor follow it.
    ScreenLayer layer([&] {
        fieldCol = screen.col;
        fieldRow = screen.row;
        place(0);
        for (int i = 0; i < len; ++i) screen.putChar(std::uint8_t(text[i]));
        place(pos);
    });
    auto accept = [&] {
        buffer.len = std::uint8_t(len);
        text[len] = '\0';
        cursorNormal();
        screen.setFollowCursor(follow);
        return 1;
    };

    for (;;) {
        std::uint16_t code = getEvent();
        switch (code) {
        case KB_RIGHT:
            if (pos < len) place(++pos);
            break;
        case KB_LEFT:
            if (pos > 0) place(--pos);
            break;
        case KB_HOME: place(pos = 0); break;
        case KB_END: place(pos = len); break;
        case KB_INS:
            insert = !insert;
            if (insert)
                cursorNormal();
            else
                cursorBlock();
            break;
        case KB_DEL:
            if (pos < len) deleteAt();
            break;
        case KB_BACKSPACE:
            if (pos > 0) {
                if (pos == len) {
                    place(pos - 1);
                    screen.putChar(' ');
                    place(--pos);
                    --len;
                    text[len] = '\0';
                } else {
                    place(--pos);
                    deleteAt();
                }
            }
            break;
        case KB_ENTER:
        case EV_LEFT: clickFeedback(); return accept();
        case KB_ESC:
        case EV_RIGHT:
            clickFeedback();
            buffer = original;
            buffer.len = std::uint8_t(std::strlen(buffer.text.data()));
            cursorNormal();
            screen.setFollowCursor(follow);
            return 0;
        default: {
            if (code == 0 || code > 0xFF) break;
            char ch = char(code);
            if (pos == len) {
                if (fresh) {
                    place(0);
                    for (int i = 0; i < len; ++i) screen.putChar(' ');
                    place(0);
                    len = pos = 0;
                    text[0] = '\0';
                }
                if (len < maxLen) {
                    text[pos++] = ch;
                    text[++len] = '\0';
                    screen.putChar(std::uint8_t(ch));
                }
            } else {
                bool stored = true;
                if (insert) {
                    if (len < maxLen) {
                        std::memmove(text + pos + 1, text + pos, std::size_t(len - pos + 1));
                        ++len;
                    } else {
                        stored = false;
                    }
                }
                if (stored) {
                    text[pos] = ch;
                    rewriteFrom(pos);
                    place(++pos);
                }
            }
            if (pos == maxLen) {
                fresh = false;
                return accept();
            }
            break;
        }
        }
        fresh = false;
    }
}
