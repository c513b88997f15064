// SPDX-License-Identifier: MIT
// The keyboard as DOS offers it: a queue of key codes filled by the input
// decoder from the terminal's bytes ("a key is waiting", "read a key"), the
// break keys and signals, and the waits for input. Mouse reports go on to the
// emulated mouse driver; keys and presses keep the order in which they came.
// Once the input is closed (end of input, hang-up, SIGTERM) a key is always
// waiting and it is Esc, so no loop waits for ever.
#pragma once

#include <cstdint>

#include "platform/key_decoder.h"

// INT 21h AH=0Bh: reads what the terminal has, then tells whether a key waits
// that came before any new press the mouse driver has not given out yet.
bool keyWaiting();
// INT 21h AH=08h: the oldest waiting key (0x100 + scan code for extended
// keys); waits for one when none is there.
std::uint16_t readKeyCode();
// Keys wait in the queue, in whatever order with the mouse, or the input is
// closed: an event wait has something to do.
bool keyQueued();

// The terminal is read while fewer keys and mouse changes than this wait;
// what comes beyond stays unread with the terminal until there is room.
inline constexpr std::size_t INPUT_BACKLOG_LIMIT = 4096;

// Reads and decodes whatever input the terminal has now (up to the backlog
// limit).
void pumpInput();

// Shows what changed on the screen, then waits until new input arrives, a
// wake-up is asked for, or ms milliseconds pass (ms < 0: no limit). Returns at
// once while mouse changes wait unread; keys already queued do not end it (a
// loop waiting for the mouse is not woken by them). An unfinished key
// sequence shortens the wait to the rest of its escape delay.
void waitForInput(int ms);

// Wakes the current or the next waitForInput: safe to call from a signal
// handler. Any module that learns of something in a signal handler (a
// resized terminal, a break, a hang-up) sets its own flag first and then
// calls this; the wait returns, and the caller's loop looks at the flag. A
// wake-up asked for before the wait starts is not lost.
void wakeInputWait() noexcept;
// The descriptor a terminal's wait watches besides its input: readable once a
// wake-up was asked for.
int inputWakeFd();

// The input had ended for good at the last read.
bool inputClosed();

// Called for each break key (Ctrl-C, Ctrl-\, SIGINT). Without a handler a
// break becomes an Esc key. Installing one also catches SIGINT and SIGQUIT.
using BreakHandler = void (*)();
BreakHandler setBreakHandler(BreakHandler handler);

// Signal handlers only note what came (and wake the wait); the next read acts
// on it.
void signalBreak() noexcept; // SIGINT, SIGQUIT
void signalClose() noexcept; // SIGTERM, SIGHUP

// The decoder of the terminal in use (the real terminal adds the key
// sequences of its terminal type).
KeyDecoder& keyDecoder();

// The BIOS keyboard flags (INT 16h AH=02h): a terminal does not report lone
// modifier keys, so always 0.
std::uint8_t biosShiftFlags();

// Forgets queued keys and unfinished sequences and opens the input again
// (a newly installed terminal).
void resetKeyboard();
