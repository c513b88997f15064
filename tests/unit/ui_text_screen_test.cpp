// SPDX-License-Identifier: MIT
#include "ui/text_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video.h"
#include "ui_fixture.h"

namespace {

using TextScreenTest = UiTest;

TEST_F(TextScreenTest, GeometryFromTheTerminal) {
    struct Case {
        int cols, rows, colours;
        const char* mono;
        int expectCols, expectRows, expectMode;
    };
    const Case cases[] = {
        {80, 25, 256, nullptr, 80, 25, 3}, {132, 50, 8, nullptr, 132, 50, 3},
        {40, 10, 256, nullptr, 80, 24, 3}, {100, 30, 2, nullptr, 100, 30, 7},
        {80, 25, 256, "1", 80, 25, 7},
    };
    for (const auto& c : cases) {
        if (c.mono)
            setenv("QVNODE_MONO", c.mono, 1);
        else
            unsetenv("QVNODE_MONO");
        useTerminal(c.cols, c.rows, c.colours);
        EXPECT_EQ(screenCols, c.expectCols) << c.cols << "x" << c.rows;
        EXPECT_EQ(screenRows, c.expectRows) << c.cols << "x" << c.rows;
        EXPECT_EQ(videoMode, c.expectMode);
        EXPECT_EQ(colourDisplay, c.expectMode == 3);
        EXPECT_TRUE(egaActive);
        EXPECT_EQ(statusLine.foreground, 4) << "status colours are set at construction";
    }
    unsetenv("QVNODE_MONO");
}

TEST_F(TextScreenTest, PutCharWrapsLinearlyAndStopsAtTheEnd) {
    mainScreen.gotoXY(80, 1);
    mainScreen.putChar('A');
    mainScreen.putChar('B');
    EXPECT_EQ(charAt(80, 1), 'A');
    EXPECT_EQ(charAt(1, 2), 'B');
    EXPECT_EQ(mainScreen.col, 82);
    EXPECT_EQ(mainScreen.row, 1);
    EXPECT_EQ(attrAt(1, 2), 0x17);

    const std::string before = screenCopy();
    mainScreen.gotoXY(80, 25);
    mainScreen.putString("XYZ"); // only X fits
    EXPECT_EQ(charAt(80, 25), 'X');
    mainScreen.gotoXY(0, 0);
    mainScreen.putChar('Q'); // before the first cell: dropped
    mainScreen.gotoXY(5, 40);
    mainScreen.printFormatted("%s", "below the screen");
    std::string after = screenCopy();
    after[2 * (25 * 80 - 1)] = before[2 * (25 * 80 - 1)];
    after[2 * (25 * 80 - 1) + 1] = before[2 * (25 * 80 - 1) + 1];
    EXPECT_EQ(after, before);
}

TEST_F(TextScreenTest, PrintFormattedHasNoLengthLimit) {
    useTerminal(400, 30);
    mainScreen.gotoXY(1, 1);
    mainScreen.printFormatted("%-*s|", 390, "wide");
    EXPECT_EQ(text(1, 1, 4), "wide");
    EXPECT_EQ(charAt(391, 1), '|');
}

TEST_F(TextScreenTest, FillRectIsInclusiveAndClipped) {
    struct Case {
        int x1, y1, x2, y2, cells;
    };
    const Case cases[] = {
        {3, 2, 3, 2, 1},     {1, 1, 80, 25, 2000}, {-5, -5, 200, 200, 2000},
        {79, 24, 90, 30, 4}, {5, 5, 4, 5, 0},      {81, 1, 90, 5, 0},
    };
    for (const auto& c : cases) {
        useTerminal(80, 25);
        mainScreen.gotoXY(7, 7);
        mainScreen.fillRect(c.x1, c.y1, c.x2, c.y2, '#');
        int changed = 0;
        for (int r = 1; r <= 25; ++r)
            for (int x = 1; x <= 80; ++x) changed += charAt(x, r) == '#' && attrAt(x, r) == 0x17;
        EXPECT_EQ(changed, c.cells) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(mainScreen.col, 7);
        EXPECT_EQ(mainScreen.row, 7);
    }
}

TEST_F(TextScreenTest, ScrollRectMovesOneRowAndBlanksTheVacatedRow) {
    struct Case {
        int direction, y1, y2;
        const char* rows; // rows 2..6 of column 2..4 afterwards
    };
    const Case cases[] = {
        {1, 2, 6, "bbbcccdddeee   "},
        {-1, 2, 6, "   aaabbbcccddd"},
        {1, 4, 4, "aaabbb   dddeee"},
        {0, 3, 5, "aaa   bbbccceee"},
    };
    for (const auto& c : cases) {
        useTerminal(80, 25);
        for (int r = 2; r <= 6; ++r) {
            mainScreen.gotoXY(1, r);
            std::string line(6, char('a' + r - 2));
            mainScreen.putString(line.c_str());
        }
        mainScreen.scrollRect(c.direction, 2, c.y1, 4, c.y2, 4, 14);
        std::string got;
        for (int r = 2; r <= 6; ++r) {
            got += text(2, r, 3);
            EXPECT_EQ(charAt(1, r), 'a' + r - 2) << "column left of the rectangle";
            EXPECT_EQ(charAt(5, r), 'a' + r - 2) << "column right of the rectangle";
        }
        EXPECT_EQ(got, c.rows) << c.direction << " " << c.y1 << "-" << c.y2;
        int blank = c.direction > 0 ? c.y2 : c.y1;
        EXPECT_EQ(attrAt(3, blank), 0x4E);
        EXPECT_EQ(mainScreen.background, 1);
        EXPECT_EQ(mainScreen.foreground, 7);
    }
    mainScreen.scrollRect(1, 70, 20, 120, 40, 0, 7); // beyond the edges: clipped
    EXPECT_EQ(charAt(80, 25), ' ');
}

TEST_F(TextScreenTest, PaintAttributesRightBoundIsExclusive) {
    struct Case {
        int x1, x2, first, last; // painted columns first..last, 0 = none
    };
    const Case cases[] = {{5, 5, 0, 0}, {5, 8, 5, 7}, {75, 200, 75, 80}, {-3, 2, 1, 1}};
    for (const auto& c : cases) {
        useTerminal(80, 25);
        paintAttributes(c.x1, 3, c.x2, 2, 15);
        for (int x = 1; x <= 80; ++x) {
            bool painted = c.first && x >= c.first && x <= c.last;
            EXPECT_EQ(attrAt(x, 3), painted ? 0x2F : 0x07) << "column " << x;
            EXPECT_EQ(charAt(x, 3), ' ');
        }
    }
    paintAttributes(1, 30, 80, 2, 15); // a row below the screen
}

TEST(SwapColours, KeepsTheIntensityOfTheFirst) {
    struct Case {
        std::uint16_t a, b, newA, newB;
    };
    const Case cases[] = {{0, 7, 7, 0}, {15, 1, 9, 7}, {9, 14, 14, 1}, {7, 8, 0, 7}};
    for (const auto& c : cases) {
        std::uint16_t a = c.a, b = c.b;
        swapColours(a, b);
        EXPECT_EQ(a, c.newA) << c.a << "," << c.b;
        EXPECT_EQ(b, c.newB) << c.a << "," << c.b;
    }
}

TEST_F(TextScreenTest, PopScreenRestoresCellsCursorPositionAndShape) {
    mainScreen.gotoXY(1, 1);
    mainScreen.putString("first");
    setCursorPos(10, 5);
    cursorBlock();
    mainScreen.pushScreen();
    const std::string saved = screenCopy();

    mainScreen.clearScreen('x');
    setCursorPos(70, 20);
    cursorHidden();
    mainScreen.pushScreen();
    mainScreen.clearScreen('y');
    cursorNormal();

    mainScreen.popScreen();
    EXPECT_EQ(charAt(1, 1), 'x');
    EXPECT_EQ(biosCursorShape(), 0x2020);
    mainScreen.popScreen();
    EXPECT_EQ(screenCopy(), saved);
    int r = 0, c = 0;
    biosCursorPosition(r, c);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(biosCursorShape(), 0x0007);
    EXPECT_EQ(cursorShapeState, CURSOR_NORMAL) << "restoring leaves the recorded state";
    mainScreen.popScreen(); // empty: nothing
    EXPECT_EQ(screenCopy(), saved);
}

// What the screen builder and the layers drew, in order.
std::vector<std::string> drawn;

void recordBuild() {
    drawn.push_back("build " + std::to_string(screenCols) + "x" + std::to_string(screenRows));
    mainScreen.gotoXY(1, screenRows);
    mainScreen.putString("bottom");
}

TEST_F(TextScreenTest, ANewTerminalSizeBuildsTheScreenAgainAtTheNextEvent) {
    drawn.clear();
    setScreenBuilder(recordBuild);
    mainScreen.gotoXY(1, 1);
    mainScreen.putString("kept");
    mainScreen.gotoXY(80, 25);
    mainScreen.putChar('z');
    mainScreen.pushScreen(); // a window's save at 80 x 25
    setCursorPos(80, 25);
    {
        ScreenLayer window([] {
            drawn.push_back("window");
            mainScreen.gotoXY(screenCols / 2, screenRows / 2);
            mainScreen.putString("box");
        });
        term->resize(100, 30);
        EXPECT_EQ(peekEvent(), EV_RESIZE) << "pending: drawing that gives way stops";
        EXPECT_EQ(screenCols, 80) << "taken only by the wait";
        term->type("k");
        EXPECT_EQ(peekEvent(), 'k') << "a key comes first: Esc still stops long work";
        EXPECT_TRUE(drawn.empty());
        EXPECT_EQ(getEvent(), 'k');
        EXPECT_EQ(drawn, (std::vector<std::string>{"build 100x30", "window"}));
        EXPECT_EQ(screenCols, 100);
        EXPECT_EQ(screenRows, 30);
        EXPECT_EQ(text(1, 1, 4), "kept") << "the old top-left part stays";
        EXPECT_EQ(charAt(80, 25), 'z');
        EXPECT_EQ(text(1, 30, 6), "bottom");
        EXPECT_EQ(text(50, 15, 3), "box");
        EXPECT_EQ(peekEvent(), 0);

        // Below 80 x 24 the screen stays at that size.
        term->resize(70, 20);
        EXPECT_TRUE(adoptScreenSize());
        EXPECT_EQ(screenCols, 80);
        EXPECT_EQ(screenRows, 24);
        EXPECT_FALSE(adoptScreenSize()) << "nothing new";
        int r = 0, c = 0;
        biosCursorPosition(r, c);
        EXPECT_EQ(r, 23) << "the cursor kept inside";
        EXPECT_EQ(c, 79);
    }
    // The window closes: its save is of another size, so the screen is built
    // again instead of copied back.
    drawn.clear();
    mainScreen.popScreen();
    EXPECT_EQ(drawn, (std::vector<std::string>{"build 80x24"}));
    EXPECT_EQ(text(1, 24, 6), "bottom");
    EXPECT_EQ(text(40, 12, 3), "box") << "left from before: the builder drew nothing there";
}

TEST_F(TextScreenTest, ASaveOfAnotherSizeIsRestoredClipped) {
    mainScreen.clearScreen('s');
    setCursorPos(80, 25);
    std::unique_ptr<ScreenSave> save = saveScreen();
    term->resize(90, 24);
    ASSERT_TRUE(adoptScreenSize());
    mainScreen.clearScreen('n');
    restoreScreen(save, true);
    EXPECT_EQ(text(1, 24, 80), std::string(80, 's'));
    EXPECT_EQ(text(81, 1, 10), std::string(10, ' '));
    EXPECT_EQ(attrAt(81, 1), 0x07);
    int r = 0, c = 0;
    biosCursorPosition(r, c);
    EXPECT_EQ(r, 23);
    EXPECT_EQ(c, 79);
}

TEST_F(TextScreenTest, CursorShapesProgramOnlyChanges) {
    struct Case {
        int colours;
        void (*set)();
        std::uint16_t shape;
    };
    const Case cases[] = {
        {256, cursorBlock, 0x0007}, {256, cursorNormal, 0x0708}, {256, cursorHidden, 0x2020},
        {2, cursorBlock, 0x000D},   {2, cursorNormal, 0x0B0D},   {2, cursorHidden, 0x2020},
    };
    for (const auto& c : cases) {
        useTerminal(80, 25, c.colours);
        c.set();
        EXPECT_EQ(biosCursorShape(), c.shape);
        biosSetCursorShape(1, 2); // a second request of the same shape does not reprogram it
        c.set();
        EXPECT_EQ(biosCursorShape(), 0x0102);
    }
}

TEST_F(TextScreenTest, FollowCursorMovesTheHardwareCursor) {
    mainScreen.gotoXY(4, 6);
    int r = 0, c = 0;
    biosCursorPosition(r, c);
    EXPECT_EQ(c, 0);
    mainScreen.setFollowCursor(true);
    biosCursorPosition(r, c);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(c, 3);
    mainScreen.putChar('z');
    biosCursorPosition(r, c);
    EXPECT_EQ(c, 4);
    mainScreen.setFollowCursor(false);
}

TEST_F(TextScreenTest, StatusLineWidthAndText) {
    statusLine.background = 7;
    statusLine.foreground = 4;
    EXPECT_EQ(statusLine.width, 80);
    statusLine.show("%*s", int(screenCols), "| Esc - Quit ");
    EXPECT_EQ(text(68, 25, 12), "| Esc - Quit");
    statusLine.setWidth(screenCols - 15);
    statusLine.show("Reading %s...", "index");
    EXPECT_EQ(text(1, 25, 16), "Reading index...");
    EXPECT_EQ(text(17, 25, 49), std::string(49, ' '));
    EXPECT_EQ(attrAt(65, 25), 0x74);
    EXPECT_EQ(text(68, 25, 12), "| Esc - Quit") << "the hint beyond the width stays";
    statusLine.show("%s", std::string(200, 'w').c_str()); // cut at width + 1
    EXPECT_EQ(statusLine.text.size(), 66u);
    EXPECT_EQ(charAt(67, 25), ' ');
    statusLine.clear();
    EXPECT_EQ(text(1, 25, 65), std::string(65, ' '));
    statusLine.setWidth(0);
    EXPECT_EQ(statusLine.width, 80);
}

TEST_F(TextScreenTest, MousePointerBookkeeping) {
    EXPECT_EQ(mousePointerLevel(), 0) << "initInput shows the pointer";
    hideMouse();
    EXPECT_EQ(mousePointerLevel(), -1);
    showMouse();
    lockMouse();
    EXPECT_EQ(mousePointerLevel(), -1);
    hideMouse();
    showMouse();
    showMouse();
    EXPECT_EQ(mousePointerLevel(), -1) << "nothing changes while locked";
    unlockMouse();
    EXPECT_EQ(mousePointerLevel(), 0);
    useTerminal(132, 43);
    EXPECT_EQ(mousePointerLevel(), 0) << "shown at any width";
}

} // namespace
