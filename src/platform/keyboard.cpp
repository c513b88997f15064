// SPDX-License-Identifier: MIT
#include "platform/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "platform/immortal.h"
#include "platform/mouse.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

constexpr std::uint16_t ESC_KEY = 0x1B;
// A wait on input that is gone still pauses this long, so no loop spins.
constexpr int CLOSED_WAIT_MS = 20;

struct QueuedKey {
    std::uint16_t code;
    std::uint64_t order; // arrival number, shared with the mouse driver's changes
};

struct Keyboard {
    std::deque<QueuedKey> keys;
    KeyDecoder decoder;
    std::uint64_t lastByteMs = 0;
    std::uint64_t arrivals = 0;
    bool closed = false;
};

Keyboard& keyboard() {
    static Immortal<Keyboard> k;
    return k.get();
}

volatile std::sig_atomic_t breakSignals = 0;
volatile std::sig_atomic_t closeSignal = 0;
BreakHandler breakHandler = nullptr;

// Made before main, so that a signal handler only ever writes to it.
const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

void drainWakeups() {
    std::uint64_t count = 0;
    if (wakeFd >= 0) (void)!::read(wakeFd, &count, sizeof count);
}

void queueKey(std::uint16_t code) {
    Keyboard& k = keyboard();
    mouseKeyArrived(); // a button still held is let go first
    k.keys.push_back({code, ++k.arrivals});
}

void doBreak() {
    mouseKeyArrived();
    if (breakHandler)
        breakHandler();
    else
        queueKey(ESC_KEY);
}

void dispatch(const std::vector<DecodedInput>& inputs) {
    Keyboard& k = keyboard();
    for (const DecodedInput& in : inputs) {
        switch (in.kind) {
        case DecodedInput::KEY: queueKey(in.key); break;
        case DecodedInput::MOUSE: mouseDriverReport(in.mouse, ++k.arrivals); break;
        case DecodedInput::BREAK: doBreak(); break; // a break goes ahead of what waits
        }
    }
}

bool backlogFull() {
    return keyboard().keys.size() + mousePendingCount() >= INPUT_BACKLOG_LIMIT;
}

// Reads and decodes the terminal's bytes; past the backlog limit only when
// told to.
void readTerminal(bool evenWhenFull) {
    Keyboard& k = keyboard();
    while (breakSignals > 0) {
        breakSignals = breakSignals - 1;
        doBreak();
    }
    if (closeSignal) k.closed = true;
    Terminal& t = terminal();
    std::vector<DecodedInput> inputs;
    if (!k.closed && (evenWhenFull || !backlogFull())) {
        std::string bytes;
        bool open = t.readBytes(bytes);
        if (!bytes.empty()) {
            k.decoder.feed(bytes, inputs);
            k.lastByteMs = t.nowMs();
        }
        if (!open) k.closed = true;
    }
    if (k.decoder.pending() && (k.closed || t.nowMs() - k.lastByteMs >= ESCAPE_DELAY_MS))
        k.decoder.expire(inputs);
    dispatch(inputs);
}

void onSignal(int sig) {
    if (sig == SIGINT || sig == SIGQUIT) signalBreak();
}

} // namespace

void signalBreak() noexcept {
    if (breakSignals < 1000) breakSignals = breakSignals + 1;
    wakeInputWait();
}

void signalClose() noexcept {
    closeSignal = 1;
    wakeInputWait();
}

void wakeInputWait() noexcept {
    if (wakeFd < 0) return;
    const int saved = errno;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
    errno = saved;
}

int inputWakeFd() {
    return wakeFd;
}

KeyDecoder& keyDecoder() {
    return keyboard().decoder;
}

void pumpInput() {
    readTerminal(false);
}

bool keyWaiting() {
    pumpInput();
    Keyboard& k = keyboard();
    if (!k.keys.empty()) return k.keys.front().order < mouseNextPressOrder();
    return k.closed;
}

bool keyQueued() {
    Keyboard& k = keyboard();
    return !k.keys.empty() || k.closed;
}

std::uint16_t readKeyCode() {
    Keyboard& k = keyboard();
    pumpInput();
    while (k.keys.empty() && !k.closed) {
        waitForInput(-1);
        pumpInput();
    }
    if (k.keys.empty()) return ESC_KEY; // the input is closed
    std::uint16_t code = k.keys.front().code;
    k.keys.pop_front();
    return code;
}

void waitForInput(int ms) {
    flushVideo();
    // What already came is taken first, so that the wait is for new input.
    Keyboard& k = keyboard();
    const bool closedBefore = k.closed;
    pumpInput();
    // Input that came since the caller last looked ends the wait: a key left
    // in the queue (or an end of input just seen) would otherwise wait with
    // it, up to the screensaver's time.
    if (!k.keys.empty() || mousePendingCount() > 0 || (k.closed && !closedBefore)) return;
    if (k.closed) {
        terminal().delayMs(ms < 0 ? CLOSED_WAIT_MS : ms); // nothing will come; still no spinning
        return;
    }
    // Only a loop that waits for the mouse gets here with the backlog full:
    // the mouse's reports may be behind the keys, so read on.
    if (backlogFull()) {
        readTerminal(true);
        if (mousePendingCount() > 0) return;
    }
    if (k.decoder.pending()) {
        auto waited = terminal().nowMs() - k.lastByteMs;
        int rest = waited >= ESCAPE_DELAY_MS ? 0 : int(ESCAPE_DELAY_MS - waited);
        ms = ms < 0 ? rest : std::min(ms, rest);
    }
    if (ms != 0) terminal().waitInput(ms);
    // A wake-up is taken once it has ended a wait; one asked for while the
    // program was not waiting ends the next wait at once.
    drainWakeups();
}

bool inputClosed() {
    return keyboard().closed;
}

BreakHandler setBreakHandler(BreakHandler handler) {
    BreakHandler old = breakHandler;
    breakHandler = handler;
    static bool caught = false;
    if (handler && !caught) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGQUIT, &action, nullptr);
        caught = true;
    }
    return old;
}

std::uint8_t biosShiftFlags() {
    return 0;
}

void resetKeyboard() {
    Keyboard& k = keyboard();
    k.keys.clear();
    k.decoder.clear();
    k.closed = false;
    closeSignal = 0;
    breakSignals = 0;
    drainWakeups();
}
