// SPDX-License-Identifier: MIT
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/video.h"
#include "ui_fixture.h"

namespace {

using WindowsTest = UiTest;

// Fills the screen with a pattern whose attributes have every background.
void pattern() {
    for (int r = 1; r <= screenRows; ++r)
        for (int c = 1; c <= screenCols; ++c) {
            std::uint8_t* p = videoCell(c, r);
            p[0] = std::uint8_t('a' + (c + r) % 26);
            p[1] = std::uint8_t(0x70 | (c % 16));
        }
}

TEST_F(WindowsTest, CentredFramedWindowWithShadow) {
    pattern();
    int outRow = 0, outCol = 0;
    mainScreen.gotoXY(4, 4);
    drawTextBox("  \r  Search aborted  \r  ", nullptr, 7, 0, 1, 0, 0, &outRow, &outCol, true, true,
                0);
    EXPECT_EQ(outCol, 30);
    EXPECT_EQ(outRow, 11);
    // Built by append: GCC 12 at -O3 warns falsely (-Wrestrict) on "x" + std::string.
    auto frame_row = [](char left, char fill, char right) {
        return std::string(1, left).append(18, fill).append(1, right);
    };
    EXPECT_EQ(text(30, 11, 20), frame_row('\xDA', '\xC4', '\xBF'));
    EXPECT_EQ(text(30, 12, 20), frame_row('\xB3', ' ', '\xB3'));
    EXPECT_EQ(text(31, 13, 18), "  Search aborted  ");
    EXPECT_EQ(attrAt(33, 13), 0x70) << "text colour";
    EXPECT_EQ(attrAt(30, 13), 0x71) << "frame colour";
    EXPECT_EQ(text(30, 15, 20), frame_row('\xC0', '\xC4', '\xD9'));
    EXPECT_EQ(text(28, 10, 24), std::string(24, ' ')) << "margin row above";
    EXPECT_EQ(text(28, 16, 24), std::string(24, ' ')) << "margin row below";
    EXPECT_EQ(text(28, 13, 2), "  ");
    EXPECT_EQ(text(50, 13, 2), "  ");
    // Shadow: column 52 of rows 11..16 and row 17 of columns 29..52, background cleared.
    for (int r = 11; r <= 16; ++r) EXPECT_EQ(attrAt(52, r), (0x70 | (52 % 16)) & 0x8F) << r;
    for (int c = 29; c <= 52; ++c) EXPECT_EQ(attrAt(c, 17), (0x70 | (c % 16)) & 0x8F) << c;
    EXPECT_EQ(charAt(52, 12), 'a' + (52 + 12) % 26) << "the shadow keeps the characters";
    EXPECT_EQ(attrAt(52, 10), 0x70 | (52 % 16)) << "no shadow above the window";
    EXPECT_EQ(attrAt(28, 17), 0x70 | (28 % 16));
    EXPECT_EQ(attrAt(53, 13), 0x70 | (53 % 16));
    EXPECT_EQ(mainScreen.col, 4);
    EXPECT_EQ(mainScreen.background, 1);
}

TEST_F(WindowsTest, InnerWidthAndLines) {
    struct Case {
        const char* text;
        int width;
        int innerWidth; // from the frame corners
        int lines;
    };
    const Case cases[] = {
        {"no breaks", 40, 9, 1}, {"ab\rcdef", 2, 4, 2}, {"ab\rcd", 10, 10, 2},
        {"x\r", 0, 1, 2},        {"", 0, 0, 1},
    };
    for (const auto& c : cases) {
        useTerminal(80, 25);
        int y = 0, x = 0;
        drawTextBox(c.text, nullptr, 7, 0, 0, 5, 10, &y, &x, false, true, c.width);
        EXPECT_EQ(charAt(10, 5), 0xDA);
        EXPECT_EQ(charAt(11 + c.innerWidth, 5), 0xBF) << c.text;
        EXPECT_EQ(charAt(10, 5 + c.lines + 1), 0xC0) << c.text;
        EXPECT_EQ(charAt(10, 5 + c.lines), 0xB3) << "every line is a body row: " << c.text;
    }
}

TEST_F(WindowsTest, PlacementKeepsWindowsOnTheScreen) {
    struct Case {
        const char* text;
        int row, col;
        bool framed;
        int expectRow, expectCol;
    };
    const Case cases[] = {
        {"a\rb\rc", 24, 10, true, 19, 10}, // moved up: the shadow row is row 25
        {"wide text", 5, 75, true, 5, 68}, // moved left
        {"a\rb", 0, 0, false, 12, 38},     // unframed, centred
        {"a\rb", 30, 0, false, 23, 38},    // unframed, moved up
    };
    for (const auto& c : cases) {
        useTerminal(80, 25);
        int y = 0, x = 0;
        drawTextBox(c.text, nullptr, 7, 0, 0, c.row, c.col, &y, &x, true, c.framed, 0);
        EXPECT_EQ(y, c.expectRow) << c.text;
        EXPECT_EQ(x, c.expectCol) << c.text;
    }
    useTerminal(80, 25);
    int y = 0, x = 0;
    drawTextBox("a\rb\rc", nullptr, 7, 0, 0, 24, 10, &y, &x, true, true, 0);
    EXPECT_EQ(attrAt(11, 25), 0x07 & 0x8F) << "shadow on the last row";
    EXPECT_EQ(charAt(10, 23), 0xC0);
}

TEST_F(WindowsTest, UnframedPanelAcrossTheWholeWidth) {
    pattern();
    int y = 0, x = 0;
    drawTextBox("line one\rline two", nullptr, 2, 0, 0, 18, 1, &y, &x, false, false, screenCols);
    EXPECT_EQ(y, 18);
    EXPECT_EQ(x, 0);
    for (int c = 2; c <= 80; ++c) EXPECT_EQ(attrAt(c, 20), 0x20) << c;
    EXPECT_EQ(attrAt(1, 20), 0x70 | 1) << "column 1 is left alone";
    EXPECT_EQ(text(38, 20, 8), "line one");
    EXPECT_EQ(text(38, 21, 8), "line two");
    EXPECT_NE(charAt(2, 19), ' ') << "no frame and no margin";
}

TEST_F(WindowsTest, OversizedWindowsAreClipped) {
    const std::string wide(200, 'w');
    std::string tall;
    for (int i = 0; i < 60; ++i) tall += "row\r";
    // Each text with its line breaks and its widest line.
    struct Case {
        std::string text;
        int breaks, inner;
    };
    const Case cases[] = {{wide, 0, 200}, {tall, 60, 3}, {wide + "\r" + tall, 61, 200}};
    for (const Case& c : cases)
        for (bool framed : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.breaks << " breaks, framed " << framed);
            useTerminal(80, 25);
            drawTextBox(c.text.c_str(), nullptr, 7, 0, 0, 0, 0, nullptr, nullptr, true, framed,
                        300);

            // Placed near the bottom right, the window is moved up and left
            // to fit and cut at the edges; nothing of it lands outside its
            // margin, frame and shadow (a cut row must not wrap onto others).
            pattern();
            const std::string before = screenCopy();
            int top = 0, left = 0;
            drawTextBox(c.text.c_str(), nullptr, 7, 0, 0, 20, 70, &top, &left, true, framed, 0);
            EXPECT_NE(screenCopy(), before);
            int changed_outside = 0;
            for (int r = 1; r <= screenRows; ++r)
                for (int col = 1; col <= screenCols; ++col) {
                    const bool inside = r >= top - 1 && r <= top + c.breaks + 4 &&
                                        col >= left - 2 && col <= left + c.inner + 5;
                    const std::size_t at = 2 * (std::size_t(r - 1) * screenCols + (col - 1));
                    if (!inside && std::memcmp(videoCell(col, r), before.data() + at, 2) != 0)
                        ++changed_outside;
                }
            EXPECT_EQ(changed_outside, 0) << "window at row " << top << ", column " << left;
        }
}

TEST_F(WindowsTest, AWindowWiderThanTheScreenKeepsItsLeftPart) {
    // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on a
    // literal + std::string.
    const std::string path = std::string("/").append(150, 'p').append("/VIZIR.IDX");
    const std::string message =
        std::string("  \r  Cannot open index  \r  ").append(path).append("  \r  ");
    for (int cols : {80, 120}) {
        useTerminal(cols, 25);
        int y = 0, x = 0;
        drawTextBox(message.c_str(), nullptr, 4, 15, 15, 0, 0, &y, &x, true, true, 0);
        EXPECT_EQ(x, 3) << cols;
        EXPECT_EQ(charAt(3, y), 0xDA) << "the top-left corner is on the screen";
        EXPECT_EQ(text(1, y + 3, 8), "  \xB3  /pp") << "the start of the path";
        EXPECT_EQ(charAt(cols, y + 3), 'p') << "cut at the right";
    }
    // Unframed, the text area starts in column 1, as a panel of the full
    // width does.
    useTerminal(80, 25);
    int y = 0, x = 0;
    drawTextBox(path.c_str(), nullptr, 2, 0, 0, 18, 0, &y, &x, false, false, 80);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(text(1, 20, 3), "/pp");
}

TEST_F(WindowsTest, MessageBoxWaitsForOneEventAndRestoresTheScreen) {
    const std::vector<std::string> inputs = {"k", "\x1b[<0;3;3M\x1b[<0;3;3m",
                                             "\x1b[<0;3;3M\x1b[<0;3;3m\x1b[<0;3;3M\x1b[<0;3;3m",
                                             "\x1b[1;5H"};
    for (const auto& in : inputs) {
        useTerminal(80, 25);
        pattern();
        setCursorPos(12, 7);
        cursorBlock();
        const std::string before = screenCopy();
        const std::uint16_t shape = biosCursorShape();
        bool drawn = false;
        term->onRender = [&](const VideoFrame& f) {
            drawn = drawn || frameShows(f, "Cannot open index");
        };
        term->typeAt(1000, in);
        term->typeAt(2000, "z"); // after the closing event: keys are polled before the mouse
        messageBox("  \r  Cannot open index  \r  /tmp/x  \r  ", 4, 15);
        EXPECT_TRUE(drawn) << "the window was shown while waiting";
        EXPECT_EQ(screenCopy(), before);
        EXPECT_EQ(biosCursorShape(), shape);
        int r = 0, c = 0;
        biosCursorPosition(r, c);
        EXPECT_EQ(r, 6);
        EXPECT_EQ(c, 11);
        EXPECT_EQ(getEvent(), 'z') << "exactly one event was taken";
    }
}

struct EditCase {
    const char* start;
    int maxLen;
    std::vector<std::string> keys; // each a separate event
    int result;
    const char* text;
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.start) << " in " << c.maxLen << " columns, " << c.keys.size()
         << " keys, giving " << ::testing::PrintToString(c.text);
}

// "07_gives_xbc" or "12_cancelled": the case's place in the table and its
// outcome, with the letters and digits of the text.
std::string edit_case_name(const ::testing::TestParamInfo<EditCase>& info) {
    std::string name = std::to_string(info.index);
    if (info.index < 10) name.insert(0, 1, '0');
    if (!info.param.result) return name + "_cancelled";
    name += "_gives_";
    std::string text;
    for (const char* p = info.param.text; *p && text.size() < 16; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) text += *p;
    return name + (text.empty() ? "nothing" : text);
}

class EditLineTest : public UiTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTest, Edits) {
    const EditCase& c = GetParam();
    EditBuffer buffer;
    buffer.maxLen = std::uint8_t(c.maxLen);
    std::strcpy(buffer.text.data(), c.start);
    mainScreen.background = 3;
    mainScreen.foreground = 0;
    mainScreen.gotoXY(10, 5);
    mainScreen.printFormatted("%-*s", c.maxLen, c.start);
    mainScreen.gotoXY(10, 5);
    std::uint64_t at = 0;
    for (const auto& k : c.keys) term->typeAt(at += 100, k);
    term->typeAt(at + 100, "#"); // never reached when the edit closed itself
    EXPECT_EQ(editLine(mainScreen, buffer), c.result);
    EXPECT_STREQ(buffer.text.data(), c.text);
    EXPECT_EQ(buffer.len, std::strlen(c.text));
    if (c.result) {
        EXPECT_EQ(text(10, 5, int(std::strlen(c.text))), c.text) << "the field shows the text";
    }
    EXPECT_EQ(cursorShapeState, CURSOR_NORMAL);
    EXPECT_FALSE(mainScreen.followCursor);
}

const char* const ENTER = "\r";
const char* const HOME = "\x1b[H";
const char* const END = "\x1b[F";
const char* const LEFT = "\x1b[D";
const char* const RIGHT = "\x1b[C";
const char* const INS = "\x1b[2~";
const char* const DEL = "\x1b[3~";
const char* const BS = "\x7f";
const std::string LEFT_CLICK = "\x1b[<0;1;1M\x1b[<0;1;1m";
const std::string RIGHT_CLICK = "\x1b[<2;1;1M\x1b[<2;1;1m";
const std::string MIDDLE_CLICK = "\x1b[<1;1;1M\x1b[<1;1;1m";

INSTANTIATE_TEST_SUITE_P(
    Cases, EditLineTest,
    ::testing::Values(
        EditCase{"abc", 62, {"x", ENTER}, 1, "x"},
        EditCase{"abc", 62, {END, "x", ENTER}, 1, "abcx"},
        EditCase{"abc", 62, {HOME, "x", ENTER}, 1, "xabc"},
        EditCase{"abc", 62, {INS, HOME, "x", ENTER}, 1, "xbc"},
        EditCase{"abc", 62, {LEFT, "x", ENTER}, 1, "abxc"},
        EditCase{"abc", 62, {HOME, DEL, ENTER}, 1, "bc"}, EditCase{"abc", 62, {BS, ENTER}, 1, "ab"},
        EditCase{"abc", 62, {LEFT, BS, ENTER}, 1, "ac"},
        EditCase{"abc", 62, {HOME, BS, LEFT, DEL, DEL, DEL, DEL, ENTER}, 1, ""},
        EditCase{"abc", 62, {HOME, RIGHT, RIGHT, RIGHT, RIGHT, "d", ENTER}, 1, "abcd"},
        EditCase{"abc", 62, {"x", "\t", "y", ENTER}, 1, "x\ty"},
        EditCase{"abc", 62, {"\x1b[A", "x", ENTER}, 1, "abcx"},
        EditCase{"abc", 62, {"x", "y", "\x1b"}, 0, "abc"},
        EditCase{"abc", 62, {HOME, DEL, "q", RIGHT_CLICK}, 0, "abc"},
        EditCase{"abc", 62, {"x", LEFT_CLICK}, 1, "x"},
        EditCase{"abc", 62, {"x", MIDDLE_CLICK, LEFT_CLICK + LEFT_CLICK, "y", ENTER}, 1, "xy"},
        EditCase{"ab", 3, {END, "c"}, 1, "abc"},
        EditCase{"abc", 3, {HOME, "x", END, "y", ENTER}, 1, "abc"},
        EditCase{"abc", 3, {INS, HOME, "x", "y", "z"}, 1, "xyz"},
        EditCase{"",
                 62,
                 {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3", "4", "5", "6",
                  "7", "8", "9", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2",
                  "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3", "4", "5", "6", "7", "8",
                  "9", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2"},
                 1,
                 "12345678901234567890123456789012345678901234567890123456789012"}),
    edit_case_name);

TEST_F(WindowsTest, EditLineEndsOnAGoneTerminal) {
    EditBuffer buffer;
    buffer.maxLen = 10;
    std::strcpy(buffer.text.data(), "keep");
    term->type("xy");
    term->closeInput();
    EXPECT_EQ(editLine(mainScreen, buffer), 0);
    EXPECT_STREQ(buffer.text.data(), "keep");
}

} // namespace
