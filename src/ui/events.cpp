// SPDX-License-Identifier: MIT
#include "ui/events.h"

#include <deque>

#include "platform/clock.h"
#include "platform/immortal.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "ui/screensaver.h"
#include "ui/text_screen.h"

std::uint16_t mouseCol = 0;
std::uint16_t mouseRow = 0;
std::uint32_t lastActivity = 0;
std::int16_t idleSeconds = 0;
std::uint16_t busy = 0;

namespace {

// The queue outlives every static object: a fatal message shown by a static
// destructor still waits for its key.
std::deque<Event>& eventQueue() {
    static Immortal<std::deque<Event>> q;
    return q.get();
}

// The click timing: readings of the buttons after a press.
constexpr int RELEASE_READINGS = 13;
constexpr int RELEASE_DELAY_MS = 3;
constexpr int SECOND_PRESS_READINGS = 11;
constexpr int SECOND_PRESS_DELAY_MS = 10;
constexpr std::uint16_t BUTTON_BITS = 7;

// Reports are read from a buffer, so a press may be there while the program
// is still at work on the key before it. On a PC the poll saw a new press
// only once the button was down at a reading, after the program had gone
// back to waiting; taken earlier, a click right after a key would read as the
// key's held-down move. So a new press is taken only once the program has
// waited since it took its last event.
bool waitedSinceEvent = true;

// The clock of the last screen shown or of the start of the work on the last
// event taken, for the progress shown during work.
std::uint32_t lastShownHundredths = 0;

void noteWait() {
    waitedSinceEvent = true;
    lastShownHundredths = clockHundredths();
}

std::uint16_t mouseButtons(std::uint16_t& x, std::uint16_t& y, MouseRead how) {
    std::uint16_t buttons = 0;
    mouseState(buttons, x, y, how);
    return buttons;
}

std::uint16_t cellOf(std::uint16_t pixels) {
    return std::uint16_t(pixels / MOUSE_PIXELS_PER_CELL + 1);
}

// Step 4 of the poll: a button press, its release and a second press.
void pollMouse(std::uint16_t buttons, std::uint16_t x, std::uint16_t y) {
    Event ev;
    ev.buttons = buttons;
    ev.col = cellOf(x);
    ev.row = cellOf(y);
    ev.code = (buttons & 1) ? EV_LEFT : (buttons & 2) ? EV_RIGHT : EV_MIDDLE;
    eventQueue().push_back(ev);
    Event& queued = eventQueue().back();
    // A button held down gives a press at every poll (a move that goes on):
    // what the last one did is shown before the timing waits.
    flushVideo();
    std::uint16_t nx = 0, ny = 0;
    bool released = false;
    for (int i = 0; i < RELEASE_READINGS && !released; ++i) {
        delayMs(RELEASE_DELAY_MS);
        released = (mouseButtons(nx, ny, MouseRead::TAKE_PRESS) & BUTTON_BITS) == 0;
    }
    if (!released) return; // held: delivered at once
    // A key between the two presses makes them two clicks: the key comes
    // first, and the second press waits behind it for a poll of its own.
    std::uint16_t second = 0;
    for (int i = 0; i < SECOND_PRESS_READINGS && !second; ++i) {
        delayMs(SECOND_PRESS_DELAY_MS);
        if (keyWaiting()) break;
        second = mouseButtons(nx, ny, MouseRead::TAKE_PRESS) & BUTTON_BITS;
    }
    if (!second) return;
    if (nx == x && ny == y) {
        if (queued.code == EV_LEFT && (second & 1)) {
            queued.code = EV_LEFT_DOUBLE;
            return;
        }
        if (queued.code == EV_MIDDLE && (second & 4)) {
            queued.code = EV_MIDDLE_DOUBLE;
            return;
        }
        if (queued.code == EV_RIGHT && (second & 2)) {
            queued.code = EV_RIGHT_DOUBLE;
            return;
        }
    }
    // Not a double click: the second press is a click of its own, for a poll
    // to come.
    mouseReadAgain();
}

} // namespace

void waitForMouse() {
    noteWait();
    waitForInput(-1);
}

namespace {

std::uint32_t nowSeconds() {
    return clockHundredths() / 100;
}

// An empty poll does not wait, but what long work draws (progress notices)
// still reaches the terminal, a few times a second at most; a short piece of
// work shows its screen whole at the next wait.
void showProgress() {
    constexpr std::uint32_t PROGRESS_HUNDREDTHS = 5;
    std::uint32_t now = clockHundredths();
    if (now - lastShownHundredths < PROGRESS_HUNDREDTHS) return;
    lastShownHundredths = now;
    flushVideo();
}

// Milliseconds until the poll has work without any input: the screensaver's
// start; -1 when nothing is due.
int msUntilDue() {
    if (settings.screensaverTimeout == 0) return -1;
    const std::uint32_t now = clockHundredths();
    std::uint32_t due;
    if (lastActivity == 0) // the poll starts counting at the first whole second
        due = idleSeconds >= std::int16_t(settings.screensaverTimeout) ? now : 100;
    else
        due = (lastActivity + std::uint32_t(settings.screensaverTimeout)) * 100;
    return due <= now ? 0 : int(due - now) * 10;
}

} // namespace

void initMouse() {
    // The mouse works at every width, so the driver is always set up.
    mouseReset();
    mouseSetHorizontalRange(0, (screenCols - 1) * MOUSE_PIXELS_PER_CELL);
    mouseSetVerticalRange(0, (screenRows - 1) * MOUSE_PIXELS_PER_CELL);
}

void initInput() {
    // No caller leaves a marker behind the command tail here, so the mouse is
    // always set up.
    initMouse();
    showMouse();
    eventQueue().clear();
    waitedSinceEvent = true;
    mouseCol = mouseRow = 0;
    busy = 0;
    settings.screensaverTimeout = DEFAULT_SCREENSAVER_TIMEOUT;
    idleSeconds = 0;
    lastActivity = 0;
}

std::uint16_t pollEvent() {
    std::uint32_t now = nowSeconds();
    if (lastActivity == 0)
        lastActivity = now;
    else
        idleSeconds = std::int16_t(now - lastActivity);

    if (eventQueue().empty()) {
        if (keyWaiting()) {
            Event ev;
            ev.code = readKey();
            eventQueue().push_back(ev);
        } else {
            std::uint16_t x = 0, y = 0;
            std::uint16_t buttons = mouseButtons(
                x, y, waitedSinceEvent ? MouseRead::TAKE_PRESS : MouseRead::UP_TO_PRESS);
            if (buttons & BUTTON_BITS) {
                pollMouse(buttons, x, y);
            } else if (videoSizeChanged()) {
                // After keys and buttons, so that Esc still stops long work.
                return EV_RESIZE;
            } else if (settings.screensaverTimeout != 0 &&
                       idleSeconds >= std::int16_t(settings.screensaverTimeout) && !keyQueued() &&
                       mousePendingCount() == 0) {
                std::uint16_t timeout = settings.screensaverTimeout;
                settings.screensaverTimeout = 0;
                runScreensaver();
                idleSeconds = 0;
                settings.screensaverTimeout = timeout;
                lastActivity = nowSeconds();
                return pollEvent();
            } else {
                showProgress();
                return 0;
            }
        }
    }
    idleSeconds = 0;
    lastActivity = nowSeconds();
    return eventQueue().front().code;
}

std::uint16_t peekEvent() {
    return pollEvent();
}

std::uint16_t getEvent() {
    for (;;) {
        // The screen is laid out at a new size before the next event is taken.
        adoptScreenSize();
        std::uint16_t code = peekEvent();
        if (code != 0 && code != EV_RESIZE) break;
        if (code == 0) waitForEvent();
    }
    Event ev = eventQueue().front();
    eventQueue().pop_front();
    waitedSinceEvent = false;
    lastShownHundredths = clockHundredths(); // the work on this event starts
    if (ev.code >= EV_LEFT && ev.code <= EV_RIGHT_DOUBLE && ev.buttons) {
        mouseCol = ev.col;
        mouseRow = ev.row;
    }
    return ev.code;
}

void waitForEvent() {
    noteWait();
    if (!eventQueue().empty() || keyQueued()) return;
    waitForInput(msUntilDue());
}

void pushEvent(std::uint16_t code) {
    if (code == 0) return; // 0 means "no event": queued it would stall every wait
    Event ev;
    ev.code = code;
    ev.col = mouseCol;
    ev.row = mouseRow;
    eventQueue().push_back(ev);
}

std::uint16_t readKey() {
    return readKeyCode();
}

std::uint16_t readMouse() {
    std::uint16_t x = 0, y = 0;
    std::uint16_t buttons = mouseButtons(x, y, MouseRead::UP_TO_PRESS);
    mouseCol = cellOf(x);
    mouseRow = cellOf(y);
    return buttons;
}

void clickFeedback() {
    std::uint16_t col = mouseCol, row = mouseRow;
    std::uint8_t* cell = videoCell(col, row);
    std::uint8_t saved = cell ? cell[0] : 0;
    if (readMouse() & BUTTON_BITS) {
        hideMouse();
        if (cell) cell[0] = 0xFB; // √
        showMouse();
        while (readMouse() & BUTTON_BITS) waitForMouse(); // busy or not: waiting is no work
    }
    hideMouse();
    if (cell) cell[0] = saved;
    showMouse();
    mouseCol = col;
    mouseRow = row;
}

std::uint8_t shiftState() {
    if (peekEvent()) return 0;
    return biosShiftFlags();
}

void setMouseCell(int col, int row) {
    mouseSetPosition((col - 1) * MOUSE_PIXELS_PER_CELL, (row - 1) * MOUSE_PIXELS_PER_CELL);
}

void forceScreensaver() {
    eventQueue().clear();
    idleSeconds = 0x7FFF;
    lastActivity = 0;
}

void sleepMs(int ms) {
    if (ms <= 0) return;
    noteWait();
    std::uint32_t start = clockHundredths();
    for (;;) {
        std::uint32_t passed = (clockHundredths() - start) * 10;
        if (passed >= std::uint32_t(ms)) return;
        flushVideo();
        delayMs(ms - int(passed)); // a pause, busy or not; input waits with the terminal
    }
}

void idleRelease() {
    if (!busy) waitForMouse();
}
