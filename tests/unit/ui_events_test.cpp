// SPDX-License-Identifier: MIT
#include "ui/events.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/video.h"
#include "ui_fixture.h"

namespace {

using EventsTest = UiTest;

TEST_F(EventsTest, PeekLooksGetTakesPushPosts) {
    EXPECT_EQ(peekEvent(), 0);
    mouseCol = 7;
    mouseRow = 9;
    pushEvent(EV_REFRESH);
    pushEvent(0); // "no event" is never queued
    pushEvent(EV_LEAVE_LEVEL);
    term->type("k");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(peekEvent(), EV_REFRESH);
    EXPECT_EQ(getEvent(), EV_REFRESH);
    EXPECT_EQ(getEvent(), EV_LEAVE_LEVEL);
    EXPECT_EQ(getEvent(), 'k') << "keys come after the posted events";
    EXPECT_EQ(mouseCol, 7);
    EXPECT_EQ(mouseRow, 9);
    EXPECT_EQ(peekEvent(), 0);
}

TEST_F(EventsTest, KeysArriveAsTheirCodes) {
    struct Case {
        const char* bytes;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"\x1bh", KB_ALT_H},           {"\r", KB_ENTER},
        {"\x1b[13;5u", KB_CTRL_ENTER}, {"\n", 0x0A},
        {"\x7f", KB_BACKSPACE},        {"\x1bOP", KB_F1},
        {"\x1b[1;5H", KB_CTRL_HOME},   {"\xc3\xa9", 0x82},
    };
    for (const auto& c : cases) {
        term->type(c.bytes);
        EXPECT_EQ(getEvent(), c.code) << c.bytes;
    }
    term->type("\x1b");
    EXPECT_EQ(getEvent(), KB_ESC) << "a lone Esc after the escape delay";
}

// A scripted mouse: (ms, button, col, row, press).
struct MouseStep {
    std::uint64_t at;
    int button;
    int col, row;
    bool press;
};

TEST_F(EventsTest, ClickTimingGivesPressesHeldPressesAndDoubleClicks) {
    struct Case {
        const char* name;
        std::vector<MouseStep> steps;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"single", {{0, 0, 5, 6, true}, {20, 0, 5, 6, false}}, EV_LEFT},
        {"double", {{0, 0, 5, 6, true}, {20, 0, 5, 6, false}, {60, 0, 5, 6, true}}, EV_LEFT_DOUBLE},
        {"second press too late",
         {{0, 0, 5, 6, true}, {20, 0, 5, 6, false}, {200, 0, 5, 6, true}},
         EV_LEFT},
        {"second press elsewhere",
         {{0, 0, 5, 6, true}, {20, 0, 5, 6, false}, {60, 0, 6, 6, true}},
         EV_LEFT},
        {"other button second",
         {{0, 0, 5, 6, true}, {20, 0, 5, 6, false}, {60, 2, 5, 6, true}},
         EV_LEFT},
        {"held", {{0, 0, 5, 6, true}, {45, 0, 5, 6, false}, {60, 0, 5, 6, true}}, EV_LEFT},
        {"right double",
         {{0, 2, 5, 6, true}, {9, 2, 5, 6, false}, {30, 2, 5, 6, true}},
         EV_RIGHT_DOUBLE},
        {"middle double",
         {{0, 1, 5, 6, true}, {9, 1, 5, 6, false}, {30, 1, 5, 6, true}},
         EV_MIDDLE_DOUBLE},
        {"middle", {{0, 1, 5, 6, true}, {9, 1, 5, 6, false}}, EV_MIDDLE},
        {"left and right", {{0, 2, 5, 6, true}, {0, 0, 5, 6, true}}, EV_LEFT},
        {"quick click between readings", {{0, 0, 5, 6, true}, {0, 0, 5, 6, false}}, EV_LEFT},
        {"burst double click",
         {{0, 0, 5, 6, true}, {0, 0, 5, 6, false}, {0, 0, 5, 6, true}, {0, 0, 5, 6, false}},
         EV_LEFT_DOUBLE},
    };
    for (const auto& c : cases) {
        useTerminal(80, 25);
        for (const auto& s : c.steps) term->mouseAt(s.at, s.button, s.col, s.row, s.press);
        EXPECT_EQ(getEvent(), c.code) << c.name;
        EXPECT_EQ(mouseCol, 5) << c.name;
        EXPECT_EQ(mouseRow, 6) << c.name;
    }
}

TEST_F(EventsTest, ASecondPressThatIsNoDoubleClickIsTheNextPress) {
    term->mouseAt(0, 0, 5, 6, true);
    term->mouseAt(10, 0, 5, 6, false);
    term->mouseAt(40, 2, 9, 9, true);
    term->mouseAt(50, 2, 9, 9, false);
    EXPECT_EQ(getEvent(), EV_LEFT);
    EXPECT_EQ(getEvent(), EV_RIGHT);
    EXPECT_EQ(mouseCol, 9);
    EXPECT_EQ(mouseRow, 9);
}

TEST_F(EventsTest, HeldButtonKeepsGivingPresses) {
    term->mouse(0, 3, 4, true);
    EXPECT_EQ(getEvent(), EV_LEFT);
    EXPECT_EQ(getEvent(), EV_LEFT);
    term->mouse(0, 3, 4, false);
    term->type("a");
    EXPECT_EQ(getEvent(), 'a');
}

TEST_F(EventsTest, ClickFeedbackMarksTheCellWhileTheButtonIsHeld) {
    mainScreen.gotoXY(5, 6);
    mainScreen.putChar('Q');
    bool marked = false;
    term->onRender = [&](const VideoFrame& f) {
        marked = marked || f.cells[2 * (5 * 80 + 4)] == 0xFB;
    };
    term->mouse(0, 5, 6, true);
    term->mouseAt(500, 0, 5, 6, false);
    EXPECT_EQ(getEvent(), EV_LEFT);
    clickFeedback();
    EXPECT_TRUE(marked) << "the mark is shown while the button is held";
    EXPECT_EQ(charAt(5, 6), 'Q');
    EXPECT_GE(term->nowMs(), 500u);
    clickFeedback(); // no button down: nothing happens
    EXPECT_EQ(charAt(5, 6), 'Q');
}

TEST_F(EventsTest, ReadMouseAndSetMouseCell) {
    setMouseCell(3, 1);
    EXPECT_EQ(readMouse(), 0);
    EXPECT_EQ(mouseCol, 3);
    EXPECT_EQ(mouseRow, 1);
    term->mouse(0, 40, 12, true);
    EXPECT_EQ(readMouse(), 0) << "a new press is the poll's to give out";
    EXPECT_EQ(mouseCol, 3);
    EXPECT_EQ(getEvent(), EV_LEFT);
    EXPECT_EQ(readMouse(), 1) << "then the button reads as held";
    EXPECT_EQ(mouseCol, 40);
    EXPECT_EQ(mouseRow, 12);
    setMouseCell(200, 100); // kept inside the screen
    readMouse();
    EXPECT_EQ(mouseCol, 80);
    EXPECT_EQ(mouseRow, 25);
}

// The virtual times of the first frame that shows the clock's digits and of
// the first frame without them afterwards.
struct SaverWatch {
    std::optional<std::uint64_t> startedAt, endedAt;
    void attach(MemoryTerminal& t) {
        term = &t;
        t.onRender = [this](const VideoFrame& f) {
            bool digits = false;
            for (int i = 0; i < f.cols * f.rows && !digits; ++i)
                digits = f.cells[2 * i] == 0xC4 || f.cells[2 * i] == 0xB3;
            if (digits && !startedAt) startedAt = term->nowMs();
            if (!digits && startedAt && !endedAt) endedAt = term->nowMs();
        };
    }
    MemoryTerminal* term = nullptr;
};

TEST_F(EventsTest, ScreensaverStartsAfterTheIdleTimeout) {
    settings.screensaverTimeout = 60;
    term->advance(5000);
    term->typeAt(5000, "a");
    EXPECT_EQ(getEvent(), 'a'); // last activity: second 5
    SaverWatch watch;
    watch.attach(*term);
    term->typeAt(80000, "b");
    const std::string before = screenCopy();
    EXPECT_EQ(getEvent(), 'b') << "the key that ends the screensaver is delivered";
    flushVideo();
    ASSERT_TRUE(watch.startedAt.has_value());
    EXPECT_GE(*watch.startedAt, 65000u);
    EXPECT_LT(*watch.startedAt, 66100u);
    ASSERT_TRUE(watch.endedAt.has_value());
    EXPECT_GE(*watch.endedAt, 80000u);
    EXPECT_EQ(screenCopy(), before);
    EXPECT_EQ(settings.screensaverTimeout, 60);
    EXPECT_EQ(idleSeconds, 0);
}

TEST_F(EventsTest, ForceScreensaverStartsOnTheNextEmptyPoll) {
    struct Case {
        std::uint16_t timeout;
        bool runs;
    };
    for (const Case c : {Case{60, true}, Case{0, false}}) {
        useTerminal(80, 25);
        settings.screensaverTimeout = c.timeout;
        term->advance(3000);
        pushEvent(EV_REFRESH);
        forceScreensaver();
        EXPECT_EQ(idleSeconds, 0x7FFF);
        EXPECT_EQ(lastActivity, 0u);
        SaverWatch watch;
        watch.attach(*term);
        term->typeAt(4000, "z");
        EXPECT_EQ(getEvent(), 'z') << "the queue was emptied";
        EXPECT_EQ(watch.startedAt.has_value(), c.runs) << c.timeout;
    }
}

TEST_F(EventsTest, MouseMoveEndsTheScreensaverWithoutAnEvent) {
    settings.screensaverTimeout = 10;
    forceScreensaver();
    SaverWatch watch;
    watch.attach(*term);
    term->typeAt(2000, "\x1b[<35;30;10M"); // a move to another cell
    term->typeAt(9000, "q");
    EXPECT_EQ(getEvent(), 'q');
    ASSERT_TRUE(watch.startedAt.has_value());
    ASSERT_TRUE(watch.endedAt.has_value());
    EXPECT_LT(*watch.endedAt, 2200u) << "the move ended it, not the key";
    EXPECT_EQ(term->reporting(), MouseReporting::BUTTON_MOTION)
        << "every move is watched only while it runs";
}

TEST_F(EventsTest, SleepAndIdleRelease) {
    std::uint64_t start = term->nowMs();
    int frames = term->frames();
    sleepMs(0);
    EXPECT_EQ(term->nowMs(), start);
    EXPECT_EQ(term->frames(), frames);
    sleepMs(120);
    EXPECT_GE(term->nowMs(), start + 120);
    EXPECT_LT(term->nowMs(), start + 150);
    EXPECT_GT(term->frames(), frames) << "the screen is shown before waiting";
    busy = 1;
    start = term->nowMs();
    idleRelease();
    EXPECT_EQ(term->nowMs(), start) << "no time is given away while busy";
    sleepMs(50);
    EXPECT_GE(term->nowMs(), start + 50) << "a pause still waits while busy";
    busy = 0;
}

TEST_F(EventsTest, EveryWaitGetsEscOnceTheTerminalIsGone) {
    term->type("x");
    term->mouse(0, 2, 2, true); // a button still down when the terminal goes
    term->closeInput();
    EXPECT_EQ(getEvent(), 'x');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getEvent(), KB_ESC);
    EXPECT_EQ(readMouse(), 0);
    clickFeedback();
    busy = 1;
    EXPECT_EQ(getEvent(), KB_ESC);
    busy = 0;
}

TEST_F(EventsTest, BreakKeysBecomeEscOrTheBreakHandler) {
    term->type("\x03");
    EXPECT_EQ(getEvent(), KB_ESC);
    static int breaks = 0;
    BreakHandler old = setBreakHandler([] {
        ++breaks;
        pushEvent(KB_ESC);
    });
    term->type("\x1c\x03");
    EXPECT_EQ(getEvent(), KB_ESC);
    EXPECT_EQ(getEvent(), KB_ESC);
    EXPECT_EQ(breaks, 2);
    setBreakHandler(old);
}

TEST_F(EventsTest, LookingNeverWaits) {
    settings.screensaverTimeout = 60;
    for (int i = 0; i < 500; ++i) EXPECT_EQ(peekEvent(), 0);
    EXPECT_EQ(shiftState(), 0);
    readMouse();
    EXPECT_EQ(term->nowMs(), 0u);
    EXPECT_EQ(term->waits(), 0);
    term->type("\x1b"); // an unfinished sequence is no reason to wait either
    EXPECT_EQ(peekEvent(), 0);
    EXPECT_EQ(term->nowMs(), 0u);
}

// The idle wait sleeps until the next moment something is due, and no sooner.
TEST_F(EventsTest, TheIdleWaitWakesOnlyWhenSomethingIsDue) {
    struct Case {
        const char* name;
        std::uint16_t timeout;
        std::uint64_t keyAt;
        int wakeups;               // waits that ended with nothing come
        std::uint64_t saverStarts; // 0: the screensaver does not run
    };
    // With a timeout, the idle count starts at second 1 (0 means unset), so
    // the first wait ends then; the saver starts at second 1 + the timeout
    // (its own pauses are no waits for input).
    const Case cases[] = {
        {"no screensaver: asleep until the key", 0, 600000, 0, 0},
        {"key before the timeout", 60, 30000, 1, 0},
        {"screensaver due", 3, 9000, 2, 4000},
    };
    for (const Case& c : cases) {
        useTerminal(80, 25);
        settings.screensaverTimeout = c.timeout;
        SaverWatch watch;
        watch.attach(*term);
        term->typeAt(c.keyAt, "k");
        EXPECT_EQ(getEvent(), 'k') << c.name;
        EXPECT_EQ(term->nowMs(), c.keyAt) << c.name;
        EXPECT_EQ(watch.startedAt.value_or(0), c.saverStarts) << c.name;
        EXPECT_EQ(term->timedOutWaits(), c.wakeups) << c.name;
        EXPECT_EQ(term->endlessWaits(), 0) << c.name;
    }
}

TEST_F(EventsTest, SignalsWakeTheWait) {
    // A signal while asleep: the wait ends at that moment and the loop acts.
    term->at(7000, [] { signalClose(); });
    EXPECT_EQ(getEvent(), KB_ESC);
    EXPECT_EQ(term->nowMs(), 7000u);

    // A signal between the last look and the start of the wait is not lost.
    useTerminal(80, 25);
    bool once = true;
    term->onWait = [&] {
        if (once) signalBreak();
        once = false;
    };
    EXPECT_EQ(getEvent(), KB_ESC);
    EXPECT_EQ(term->nowMs(), 0u);
    EXPECT_EQ(term->endlessWaits(), 0);

    // Any module may ask for the wake-up (a resized terminal): the wait ends,
    // and a later wait sleeps again.
    useTerminal(80, 25);
    term->at(3000, [] { wakeInputWait(); });
    term->typeAt(9000, "k");
    waitForEvent();
    EXPECT_EQ(term->nowMs(), 3000u);
    EXPECT_EQ(getEvent(), 'k');
    EXPECT_EQ(term->nowMs(), 9000u);
}

// A long burst of keys with clicks among them, all in one read: every one
// arrives, in order, the clicks at their cells.
TEST_F(EventsTest, ABurstLosesNothingAndKeepsItsOrder) {
    const char* down = "\x1b[B";
    std::string burst;
    std::vector<std::pair<std::uint16_t, int>> expected; // code, column of a click
    for (int i = 0; i < 5000; ++i) {
        if (i % 50 == 7) {
            const int col = 1 + i % 79;
            burst += sgrMouseReport(0, col, 4, true) + sgrMouseReport(0, col, 4, false);
            expected.push_back({EV_LEFT, col});
            if (i % 100 == 7) { // two clicks at different cells right after each other
                burst += sgrMouseReport(2, col + 1, 4, true) + sgrMouseReport(2, col + 1, 4, false);
                expected.push_back({EV_RIGHT, col + 1});
            }
        } else if (i % 3 == 0) {
            burst += down;
            expected.push_back({KB_DOWN, 0});
        } else {
            burst += char('a' + i % 26);
            expected.push_back({std::uint16_t('a' + i % 26), 0});
        }
    }
    term->type(burst);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint16_t code = getEvent();
        ASSERT_EQ(code, expected[i].first) << "event " << i;
        if (expected[i].second != 0) {
            ASSERT_EQ(mouseCol, expected[i].second) << "event " << i;
            ASSERT_EQ(mouseRow, 4) << "event " << i;
        }
    }
    EXPECT_EQ(peekEvent(), 0);
    EXPECT_EQ(term->endlessWaits(), 0);
}

// A click right after a key, or right after another click, is a click of its
// own: the loop finds no event before it (so a held-button move ends), and
// waiting out the first click does not take it.
TEST_F(EventsTest, AQuickClickIsNeverLost) {
    term->type(std::string("\x1b[B") + sgrMouseReport(0, 3, 1, true) +
               sgrMouseReport(0, 3, 1, false));
    EXPECT_EQ(getEvent(), KB_DOWN);
    EXPECT_EQ(peekEvent(), 0) << "the loop sees a moment without events";
    EXPECT_EQ(getEvent(), EV_LEFT);
    EXPECT_EQ(mouseCol, 3);
    EXPECT_EQ(mouseRow, 1);

    struct Case {
        const char* name;
        std::uint64_t secondAt; // ms after the first click's release
    };
    for (const Case c : {Case{"in the same read", 0}, Case{"within the second-press wait", 30},
                         Case{"after it", 300}}) {
        useTerminal(80, 25);
        term->mouseAt(0, 2, 20, 10, true);
        term->mouseAt(10, 2, 20, 10, false);
        term->mouseAt(10 + c.secondAt, 0, 3, 1, true);
        term->mouseAt(10 + c.secondAt, 0, 3, 1, false);
        EXPECT_EQ(getEvent(), EV_RIGHT) << c.name;
        clickFeedback(); // what a list does with a right click
        readMouse();
        EXPECT_EQ(getEvent(), EV_LEFT) << c.name;
        EXPECT_EQ(mouseCol, 3) << c.name;
        EXPECT_EQ(mouseRow, 1) << c.name;
        EXPECT_EQ(term->endlessWaits(), 0) << c.name;
    }
}

// A press whose release never comes (let go outside the window, a press-only
// report): a key ends the hold as a release would, so the loop that waits for
// the release ends, the key acts and no further press follows. Nothing spins.
TEST_F(EventsTest, AKeyEndsAHeldButton) {
    struct Case {
        const char* name;
        std::string press;
        std::uint16_t code;
        const char* key;
        std::uint16_t keyCode;
    };
    const std::string x10Left = std::string("\x1b[M") + char(32 + 0) + char(32 + 5) + char(32 + 6);
    const Case cases[] = {
        {"left, Esc", sgrMouseReport(0, 5, 6, true), EV_LEFT, "\x1b", KB_ESC},
        {"right, Down", sgrMouseReport(2, 5, 6, true), EV_RIGHT, "\x1b[B", KB_DOWN},
        {"middle, a letter", sgrMouseReport(1, 5, 6, true), EV_MIDDLE, "q", 'q'},
        {"X10 left, Down", x10Left, EV_LEFT, "\x1b[B", KB_DOWN},
    };
    for (const Case& c : cases) {
        useTerminal(80, 25);
        term->type(c.press);
        term->typeAt(200, c.key);
        EXPECT_EQ(getEvent(), c.code) << c.name;
        clickFeedback(); // waits for the release
        EXPECT_EQ(term->spins(), 0) << c.name;
        EXPECT_GE(term->nowMs(), 200u) << c.name;
        EXPECT_LT(term->nowMs(), 300u) << c.name << ": the key ended the wait";
        EXPECT_EQ(getEvent(), c.keyCode) << c.name;
        EXPECT_EQ(readMouse(), 0) << c.name;
        EXPECT_EQ(peekEvent(), 0) << c.name << ": no press of the held button again";
    }
}

// A key that comes between the two presses of what would be a double click
// makes two clicks with the key between them.
TEST_F(EventsTest, AKeyBetweenTwoPressesMakesTwoClicks) {
    term->mouseAt(0, 0, 5, 6, true);
    term->mouseAt(10, 0, 5, 6, false);
    term->typeAt(20, "k");
    term->mouseAt(30, 0, 5, 6, true);
    term->mouseAt(40, 0, 5, 6, false);
    EXPECT_EQ(getEvent(), EV_LEFT);
    EXPECT_EQ(getEvent(), 'k');
    EXPECT_EQ(getEvent(), EV_LEFT);
    EXPECT_EQ(peekEvent(), 0);
}

} // namespace
