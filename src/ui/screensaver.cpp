// SPDX-License-Identifier: MIT
#include "ui/screensaver.h"

#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "ui/events.h"
#include "ui/text_screen.h"

namespace {

std::uint32_t randState = 1;

constexpr int STARS = 40;
constexpr std::uint8_t STAR_PHASES[] = {0xFA, 0xF9, 0x07, 0x2A, 0x0F, ' '};
constexpr int STAR_STEP_MS = 120;
constexpr int CLOCK_STEP_MS = 100;
constexpr std::uint8_t DIAMOND = 0x04;
constexpr std::uint8_t HORIZONTAL = 0xC4;
constexpr std::uint8_t VERTICAL = 0xB3;

std::uint16_t referenceCol = 0, referenceRow = 0;
bool resizedWhileRunning = false;

// A key or button waiting, the mouse in another cell, or Shift, Ctrl or Alt held.
// A new screen size ends the present animation too, which then starts again
// on the screen built at that size (the saver's layer blanks it).
bool shouldEnd() {
    if (videoSizeChanged()) {
        adoptScreenSize();
        resizedWhileRunning = true;
        return true;
    }
    if (peekEvent() != 0) return true;
    if (mouseCol != referenceCol || mouseRow != referenceRow) return true;
    return (shiftState() & 0x0F) != 0;
}

// The frame around both animations.
void begin(std::uint16_t background, std::uint16_t foreground) {
    mainScreen.pushScreen();
    mainScreen.background = background;
    mainScreen.foreground = foreground;
    cursorHidden();
    hideMouse();
    mouseReportAllMotion(true);
    readMouse();
    referenceCol = mouseCol;
    referenceRow = mouseRow;
    mainScreen.clearScreen(' ');
    saverSrand(clockHundredths() & 0xFFFF);
}

void end() {
    mouseReportAllMotion(false);
    showMouse();
    mainScreen.popScreen();
}

void putAt(int x, int y, std::uint8_t ch) {
    mainScreen.gotoXY(x, y);
    mainScreen.putChar(ch);
}

// Reads the mouse and tests for the end.
bool readAndTest() {
    readMouse();
    return shouldEnd();
}

// Ten steps of 100 ms with the end test before each.
bool clockPause() {
    for (int i = 0; i < 10; ++i) {
        if (readAndTest()) return true;
        sleepMs(CLOCK_STEP_MS);
    }
    return false;
}

void starfieldLoop() {
    std::array<std::uint16_t, STARS> cols{}, rows{};
    for (int i = 0; i < STARS; ++i) {
        cols[i] = std::uint16_t(saverRandom(screenCols - 1) + 1);
        rows[i] = std::uint16_t(saverRandom(screenRows - 1) + 1);
        putAt(cols[i], rows[i], 0xFA);
    }
    for (;;) {
        if (readAndTest()) return;
        int i = saverRandom(STARS);
        if (i > STARS - 1) i = STARS - 1;
        for (std::size_t phase = 0; phase < sizeof STAR_PHASES; ++phase) {
            if (phase > 0) sleepMs(STAR_STEP_MS);
            putAt(cols[i], rows[i], STAR_PHASES[phase]);
            if (readAndTest()) return;
        }
        sleepMs(saverRandom(STAR_STEP_MS));
        cols[i] = std::uint16_t(saverRandom(screenCols - 1) + 1);
        rows[i] = std::uint16_t(saverRandom(screenRows - 1) + 1);
        putAt(cols[i], rows[i], 0xFA);
    }
}

void clockLoop() {
    for (;;) {
        if (shouldEnd()) return;
        std::tm now = localTimeNow();
        int minute = now.tm_min;
        int x = saverRandom(screenCols - 42) + 1;
        int y = saverRandom(screenRows - 10) + 1;
        drawBigDigit(now.tm_hour / 10, x, y);
        drawBigDigit(now.tm_hour % 10, x + 9, y);
        drawBigDigit(minute / 10, x + 21, y);
        drawBigDigit(minute % 10, x + 30, y);
        putAt(x + 40, y + 8, DIAMOND);
        readMouse();
        while (now.tm_min == minute) {
            if (shouldEnd()) return;
            now = localTimeNow();
            putAt(x + 19, y + 3, DIAMOND);
            putAt(x + 19, y + 6, DIAMOND);
            if (clockPause()) return;
            putAt(x + 19, y + 3, ' ');
            putAt(x + 19, y + 6, ' ');
            if (clockPause()) return;
        }
        mainScreen.clearScreen(' ');
        readMouse();
    }
}

} // namespace

void saverSrand(unsigned seed) {
    randState = seed;
}

int saverRand() {
    randState = randState * 1103515245u + 12345u;
    return int((randState / 65536u) % 32768u);
}

int saverRandom(int n) {
    return int(std::int32_t(saverRand()) * std::int32_t(n) / SAVER_RAND_MAX);
}

void runScreensaver() {
    switch (settings.screensaverType) {
    case 'S': starfieldSaver(); break;
    case 'C': clockSaver(); break;
    default: {
        saverSrand(clockHundredths() & 0xFFFF);
        int r = saverRandom(2);
        if (r == 0) starfieldSaver();
        if (r == 1) clockSaver();
        break;
    }
    }
}

namespace {
// Runs the animation until it ends for a reason other than a new screen size.
void runAnimation(std::uint16_t background, std::uint16_t foreground, void (*loop)()) {
    begin(background, foreground);
    {
        ScreenLayer layer([background, foreground] {
            mainScreen.background = background;
            mainScreen.foreground = foreground;
            mainScreen.clearScreen(' ');
        });
        do {
            resizedWhileRunning = false;
            loop();
        } while (resizedWhileRunning);
    }
    end();
}
} // namespace

void starfieldSaver() {
    runAnimation(0, 15, starfieldLoop);
}

void clockSaver() {
    runAnimation(0, 7, clockLoop);
}

void drawBigDigit(int d, int x, int y) {
    // Segments: top, upper left, upper right, middle, lower left, lower right, bottom.
    static constexpr std::uint8_t SEGMENTS[10] = {
        0b1110111, 0b0010010, 0b1011101, 0b1011011, 0b0111010,
        0b1101011, 0b1101111, 0b1010010, 0b1111111, 0b1111011,
    };
    if (d < 0 || d > 9) return;
    std::uint8_t s = SEGMENTS[d];
    auto horizontal = [&](int row) {
        mainScreen.gotoXY(x + 1, row);
        for (int i = 0; i < 6; ++i) mainScreen.putChar(HORIZONTAL);
    };
    auto vertical = [&](int col, int top) {
        for (int i = 0; i < 3; ++i) putAt(col, top + i, VERTICAL);
    };
    if (s & 0b1000000) horizontal(y);
    if (s & 0b0100000) vertical(x, y + 1);
    if (s & 0b0010000) vertical(x + 7, y + 1);
    if (s & 0b0001000) horizontal(y + 4);
    if (s & 0b0000100) vertical(x, y + 5);
    if (s & 0b0000010) vertical(x + 7, y + 5);
    if (s & 0b0000001) horizontal(y + 8);
}
