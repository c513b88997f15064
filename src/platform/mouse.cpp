// SPDX-License-Identifier: MIT
#include "platform/mouse.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "platform/immortal.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace {

struct State {
    std::uint16_t buttons = 0;
    int x = 0;
    int y = 0;
    bool motion = false;
    bool press = false;      // made by a press report
    std::uint64_t order = 0; // arrival number of the report
};

struct Driver {
    State current;
    State before; // the state current replaced, for mouseReadAgain
    std::deque<State> pending;
    int level = -1;
    bool reporting = false;
    bool allMotion = false;
    int minX = 0, maxX = 79 * MOUSE_PIXELS_PER_CELL;
    int minY = 0, maxY = 24 * MOUSE_PIXELS_PER_CELL;
};

Driver& driver() {
    static Immortal<Driver> d;
    return d.get();
}

State& latest(Driver& d) {
    return d.pending.empty() ? d.current : d.pending.back();
}

// A pending state that puts a button down while none was: a click of its own.
bool newPress(const State& s, const State& previous) {
    return s.press && previous.buttons == 0;
}

} // namespace

void mouseReset() {
    Driver& d = driver();
    d.current = d.before = State{};
    d.pending.clear();
    d.level = -1;
    d.reporting = true;
    mouseApplyReporting();
}

void mouseShowPointer() {
    Driver& d = driver();
    if (d.level < 0) ++d.level;
}

void mouseHidePointer() {
    --driver().level;
}

int mousePointerLevel() {
    return driver().level;
}

void mouseState(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y, MouseRead how) {
    Driver& d = driver();
    // A reading never waits: a loop that waits for the buttons to change
    // waits for input itself (waitForMouse).
    pumpInput();
    if (!d.pending.empty() &&
        (how == MouseRead::TAKE_PRESS || !newPress(d.pending.front(), d.current))) {
        d.before = d.current;
        d.current = d.pending.front();
        d.pending.pop_front();
    }
    if (inputClosed()) { // no button can still be held on a terminal that is gone
        d.pending.clear();
        d.current.buttons = 0;
    }
    buttons = d.current.buttons;
    x = std::uint16_t(d.current.x);
    y = std::uint16_t(d.current.y);
}

void mouseReadAgain() {
    Driver& d = driver();
    d.pending.push_front(d.current);
    d.current = d.before;
}

void mouseSetPosition(int x, int y) {
    Driver& d = driver();
    d.current.x = std::clamp(x, d.minX, d.maxX);
    d.current.y = std::clamp(y, d.minY, d.maxY);
}

void mouseSetHorizontalRange(int minimum, int maximum) {
    Driver& d = driver();
    d.minX = std::min(minimum, maximum);
    d.maxX = std::max(minimum, maximum);
}

void mouseSetVerticalRange(int minimum, int maximum) {
    Driver& d = driver();
    d.minY = std::min(minimum, maximum);
    d.maxY = std::max(minimum, maximum);
}

void mouseReportAllMotion(bool on) {
    driver().allMotion = on;
    mouseApplyReporting();
}

void mouseApplyReporting() {
    Driver& d = driver();
    terminal().setMouseReporting(!d.reporting  ? MouseReporting::OFF
                                 : d.allMotion ? MouseReporting::ANY_MOTION
                                               : MouseReporting::BUTTON_MOTION);
}

void mouseDriverReport(const MouseReport& report, std::uint64_t order) {
    Driver& d = driver();
    State next = latest(d);
    next.x = std::clamp((report.col - 1) * MOUSE_PIXELS_PER_CELL, d.minX, d.maxX);
    next.y = std::clamp((report.row - 1) * MOUSE_PIXELS_PER_CELL, d.minY, d.maxY);
    next.motion = report.kind == MouseReport::MOTION;
    next.press = report.kind == MouseReport::PRESS;
    next.order = order;
    switch (report.kind) {
    case MouseReport::PRESS: next.buttons |= report.button; break;
    case MouseReport::RELEASE:
        next.buttons &= report.button ? std::uint16_t(~report.button) : 0;
        break;
    case MouseReport::MOTION: break;
    }
    // A move replaces the move before it, and presses that follow each other
    // without a release read as one (buttons pressed together); presses and
    // releases are otherwise kept, all of them: the terminal is read no
    // further than the backlog limit.
    State& last = latest(d);
    bool merge =
        (next.motion && last.motion && last.buttons == next.buttons) || (next.press && last.press);
    if (merge && !d.pending.empty()) {
        next.order = last.order; // a merged press keeps its place among the keys
        last = next;
        return;
    }
    d.pending.push_back(next);
}

void mouseKeyArrived() {
    Driver& d = driver();
    const State& last = latest(d);
    if (last.buttons == 0) return;
    State released = last;
    released.buttons = 0;
    released.motion = released.press = false;
    d.pending.push_back(released);
}

std::size_t mousePendingCount() {
    return driver().pending.size();
}

std::uint64_t mouseNextPressOrder() {
    Driver& d = driver();
    const State* previous = &d.current;
    for (const State& s : d.pending) {
        if (newPress(s, *previous)) return s.order;
        previous = &s;
    }
    return std::numeric_limits<std::uint64_t>::max();
}
