#include "platform/keyboard.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <string>
#include <vector>

#include "platform/mouse.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

// The BIOS buffer held 15 keys; a little more room costs nothing.
constexpr std::size_t KEY_QUEUE_SIZE = 64;
constexpr std::uint16_t ESC_KEY = 0x1B;

struct Keyboard {
    std::deque<std::uint16_t> keys;
    KeyDecoder decoder;
    std::uint64_t lastByteMs = 0;
    bool closed = false;
};

Keyboard& keyboard() {
    static Keyboard k;
    return k;
}

volatile std::sig_atomic_t breakSignals = 0;
volatile std::sig_atomic_t closeSignal = 0;
BreakHandler breakHandler = nullptr;

void queueKey(std::uint16_t code) {
    Keyboard& k = keyboard();
    if (k.keys.size() < KEY_QUEUE_SIZE) k.keys.push_back(code);
}

void doBreak() {
    if (breakHandler)
        breakHandler();
    else
        queueKey(ESC_KEY);
}

void dispatch(const std::vector<DecodedInput>& inputs) {
    for (const DecodedInput& in : inputs) {
        switch (in.kind) {
        case DecodedInput::KEY: queueKey(in.key); break;
        case DecodedInput::MOUSE: mouseDriverReport(in.mouse); break;
        case DecodedInput::BREAK: doBreak(); break;
        }
    }
}

void onSignal(int sig) {
    if (sig == SIGINT || sig == SIGQUIT) signalBreak();
}

} // namespace

void signalBreak() noexcept {
    if (breakSignals < 1000) breakSignals = breakSignals + 1;
}

void signalClose() noexcept {
    closeSignal = 1;
}

KeyDecoder& keyDecoder() {
    return keyboard().decoder;
}

void pumpInput() {
    Keyboard& k = keyboard();
    while (breakSignals > 0) {
        breakSignals = breakSignals - 1;
        doBreak();
    }
    if (closeSignal) k.closed = true;
    Terminal& t = terminal();
    std::vector<DecodedInput> inputs;
    if (!k.closed) {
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

bool keyWaiting() {
    pumpInput();
    Keyboard& k = keyboard();
    return !k.keys.empty() || k.closed;
}

std::uint16_t readKeyCode() {
    while (!keyWaiting()) waitForInput(IDLE_SLICE_MS);
    Keyboard& k = keyboard();
    if (k.keys.empty()) return ESC_KEY; // the input is closed
    std::uint16_t code = k.keys.front();
    k.keys.pop_front();
    return code;
}

void waitForInput(int ms) {
    flushVideo();
    // What already came is taken first, so that the wait is for new input.
    pumpInput();
    Keyboard& k = keyboard();
    if (k.closed) {
        terminal().delayMs(ms); // nothing will come; still no spinning
        return;
    }
    if (k.decoder.pending()) {
        auto waited = terminal().nowMs() - k.lastByteMs;
        ms = std::min<int>(ms, waited >= ESCAPE_DELAY_MS ? 0 : int(ESCAPE_DELAY_MS - waited));
    }
    if (ms > 0) terminal().waitInput(ms);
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
}
