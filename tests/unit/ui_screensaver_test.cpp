// SPDX-License-Identifier: MIT
#include "ui/screensaver.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/video.h"
#include "ui_fixture.h"

namespace {

using ScreensaverTest = UiTest;

std::uint8_t cellOf(const VideoFrame& f, int col, int row) {
    if (col < 1 || row < 1 || col > f.cols || row > f.rows) return 0;
    return f.cells[2 * ((row - 1) * f.cols + col - 1)];
}

// The seven segments of the digit drawn at (x, y): top, upper left, upper
// right, middle, lower left, lower right, bottom.
std::string segments(const VideoFrame& f, int x, int y) {
    auto h = [&](int row) {
        for (int i = 1; i <= 6; ++i)
            if (cellOf(f, x + i, row) != 0xC4) return '.';
        return '-';
    };
    auto v = [&](int col, int top) {
        for (int i = 0; i < 3; ++i)
            if (cellOf(f, col, top + i) != 0xB3) return '.';
        return '|';
    };
    return {h(y), v(x, y + 1), v(x + 7, y + 1), h(y + 4), v(x, y + 5), v(x + 7, y + 5), h(y + 8)};
}

int digitOf(const std::string& s) {
    static const char* const DIGITS[10] = {"-||.||-", "..|..|.", "-.|-|.-", "-.|-.|-", ".||-.|.",
                                           "-|.-.|-", "-|.-||-", "-.|..|.", "-||-||-", "-||-.|-"};
    for (int d = 0; d < 10; ++d)
        if (s == DIGITS[d]) return d;
    return -1;
}

TEST_F(ScreensaverTest, BigDigitsAreSevenSegments) {
    for (int d = 0; d <= 9; ++d) {
        useTerminal(80, 25);
        mainScreen.clearScreen(' ');
        drawBigDigit(d, 5, 3);
        flushVideo();
        const VideoFrame& f = term->lastFrame();
        EXPECT_EQ(digitOf(segments(f, 5, 3)), d) << segments(f, 5, 3);
        for (int c : {5, 12})
            for (int r : {3, 7, 11}) EXPECT_EQ(cellOf(f, c, r), ' ') << "corners stay empty";
        int drawn = 0;
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) drawn += cellOf(f, c, r) != ' ';
        int expected = 0;
        for (char s : segments(f, 5, 3)) expected += s == '-' ? 6 : s == '|' ? 3 : 0;
        EXPECT_EQ(drawn, expected) << "nothing outside the segments";
    }
    EXPECT_EQ(segments(term->lastFrame(), 5, 3), "-||-.|-");
}

std::time_t localAt(int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 14;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The clock of the frame: its four digits and the top-left corner, found from
// the diamond at (x + 40, y + 8), the lowest one on the screen.
struct ClockSeen {
    int x = 0, y = 0;
    std::vector<int> digits;
};

std::optional<ClockSeen> clockIn(const VideoFrame& f) {
    int dc = 0, dr = 0;
    for (int r = 1; r <= f.rows; ++r)
        for (int c = 1; c <= f.cols; ++c)
            if (cellOf(f, c, r) == 0x04) dc = c, dr = r;
    if (!dr) return std::nullopt;
    ClockSeen seen;
    seen.x = dc - 40;
    seen.y = dr - 8;
    for (int dx : {0, 9, 21, 30}) seen.digits.push_back(digitOf(segments(f, seen.x + dx, seen.y)));
    return seen;
}

TEST_F(ScreensaverTest, ClockShowsTheTimeWithLeadingZerosInsideTheScreen) {
    struct Case {
        int hour, minute;
        std::vector<int> digits;
    };
    const Case cases[] = {
        {9, 5, {0, 9, 0, 5}}, {23, 59, {2, 3, 5, 9}}, {0, 0, {0, 0, 0, 0}}, {12, 34, {1, 2, 3, 4}}};
    std::set<std::pair<int, int>> places;
    for (int run = 0; run < 24; ++run) {
        const Case& c = cases[run % 4];
        useTerminal(80, 25);
        term->setWallTime(localAt(c.hour, c.minute, 10));
        term->advance(std::uint64_t(run) * 137); // another seed every run
        std::optional<ClockSeen> seen;
        bool colonLit = false;
        term->onRender = [&](const VideoFrame& f) {
            if (!seen) seen = clockIn(f);
            if (seen) colonLit = colonLit || cellOf(f, seen->x + 19, seen->y + 3) == 0x04;
        };
        term->typeAt(term->nowMs() + 2500, "k");
        mainScreen.gotoXY(1, 1);
        mainScreen.putString("under");
        const std::string before = screenCopy();
        clockSaver();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->digits, c.digits) << c.hour << ":" << c.minute;
        EXPECT_GE(seen->x, 1);
        EXPECT_LE(seen->x, 39);
        EXPECT_GE(seen->y, 1);
        EXPECT_LE(seen->y, 16);
        EXPECT_TRUE(colonLit);
        places.insert({seen->x, seen->y});
        EXPECT_EQ(screenCopy(), before);
        EXPECT_EQ(getEvent(), 'k') << "the key stays queued";
    }
    EXPECT_GT(places.size(), 5u) << "the place is random";
}

TEST_F(ScreensaverTest, ClockMovesWhenTheMinuteChanges) {
    term->setWallTime(localAt(9, 5, 59));
    std::vector<ClockSeen> seen;
    term->onRender = [&](const VideoFrame& f) {
        if (auto c = clockIn(f); c && (seen.empty() || c->digits != seen.back().digits))
            seen.push_back(*c);
    };
    term->typeAt(6000, "k"); // the minute read after one blink is tested after the next
    clockSaver();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].digits, (std::vector<int>{0, 9, 0, 5}));
    EXPECT_EQ(seen[1].digits, (std::vector<int>{0, 9, 0, 6}));
}

TEST_F(ScreensaverTest, StarfieldTwinklesAndRestoresTheScreen) {
    mainScreen.gotoXY(3, 4);
    mainScreen.putString("text under the stars");
    setCursorPos(7, 8);
    cursorBlock();
    const std::string before = screenCopy();
    const std::uint16_t shape = biosCursorShape();
    std::set<std::uint8_t> glyphs;
    int most = 0;
    term->onRender = [&](const VideoFrame& f) {
        int stars = 0;
        for (int i = 0; i < f.cols * f.rows; ++i) {
            std::uint8_t ch = f.cells[2 * i];
            if (ch != ' ') {
                glyphs.insert(ch);
                ++stars;
                EXPECT_EQ(f.cells[2 * i + 1], 0x0F);
            }
        }
        most = std::max(most, stars);
        EXPECT_EQ(f.shape, CursorShape::HIDDEN);
    };
    term->typeAt(20000, "\x1b[<35;40;12M"); // the mouse moves
    starfieldSaver();
    term->onRender = nullptr;
    EXPECT_EQ(glyphs, (std::set<std::uint8_t>{0xFA, 0xF9, 0x07, 0x2A, 0x0F}));
    EXPECT_LE(most, 40);
    EXPECT_GE(most, 30);
    EXPECT_EQ(screenCopy(), before);
    EXPECT_EQ(biosCursorShape(), shape);
    int r = 0, c = 0;
    biosCursorPosition(r, c);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(c, 6);
    EXPECT_EQ(peekEvent(), 0) << "the move is no event";
}

TEST_F(ScreensaverTest, AResizeRestartsTheStarfieldOnTheNewScreen) {
    bool resized = false;
    int frames_after = 0, stars_beyond_80 = 0;
    term->onRender = [&](const VideoFrame& f) {
        if (!resized) {
            if (term->nowMs() >= 5000) {
                term->resize(120, 40);
                resized = true;
            }
            return;
        }
        if (f.cols != 120) return;
        ++frames_after;
        for (int r = 1; r <= f.rows; ++r)
            for (int c = 1; c <= f.cols; ++c) {
                if (cellOf(f, c, r) == ' ') continue;
                EXPECT_EQ(f.cells[2 * ((r - 1) * f.cols + c - 1) + 1], 0x0F);
                if (c > 80 || r > 25) ++stars_beyond_80;
            }
    };
    term->typeAt(30000, "\x1b[<35;40;12M"); // the mouse moves
    starfieldSaver();
    term->onRender = nullptr;
    EXPECT_TRUE(resized);
    EXPECT_EQ(screenCols, 120);
    EXPECT_EQ(screenRows, 40);
    EXPECT_GT(frames_after, 0);
    EXPECT_GT(stars_beyond_80, 0) << "the stars use the whole new screen";
}

TEST_F(ScreensaverTest, TypeChoosesTheAnimation) {
    struct Case {
        char type;
        bool clock, stars;
    };
    for (const Case c : {Case{'S', false, true}, Case{'C', true, false}}) {
        useTerminal(80, 25);
        settings.screensaverType = c.type;
        bool clock = false, stars = false;
        term->onRender = [&](const VideoFrame& f) {
            clock = clock || clockIn(f).has_value();
            for (int i = 0; i < f.cols * f.rows; ++i) stars = stars || f.cells[2 * i] == 0xFA;
        };
        term->typeAt(3000, "k");
        runScreensaver();
        EXPECT_EQ(clock, c.clock) << c.type;
        EXPECT_EQ(stars, c.stars) << c.type;
    }
    std::set<int> seen; // random: both animations, and now and then neither
    for (int run = 0; run < 40; ++run) {
        useTerminal(80, 25);
        settings.screensaverType = 'R';
        term->advance(std::uint64_t(run) * 7919);
        int kind = 0;
        term->onRender = [&](const VideoFrame& f) {
            if (clockIn(f)) kind |= 1;
            for (int i = 0; i < f.cols * f.rows; ++i)
                if (f.cells[2 * i] == 0xFA) kind |= 2;
        };
        term->typeAt(term->nowMs() + 1000, "k");
        runScreensaver();
        EXPECT_NE(kind, 3);
        seen.insert(kind);
    }
    EXPECT_TRUE(seen.count(1) && seen.count(2));
}

TEST(SaverRandom, RangeOfTheGenerator) {
    saverSrand(1);
    int low = SAVER_RAND_MAX, high = 0;
    for (int i = 0; i < 100000; ++i) {
        int r = saverRand();
        low = std::min(low, r);
        high = std::max(high, r);
        int n = saverRandom(38);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 38);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, SAVER_RAND_MAX);
}

} // namespace
