// The keyboard as DOS offers it: a small queue of key codes filled by the
// input decoder from the terminal's bytes ("a key is waiting", "read a key"),
// the break keys and signals, and the idle wait. Mouse reports go on to the
// emulated mouse driver. Once the input is closed (end of input, hang-up,
// SIGTERM) a key is always waiting and it is Esc, so no loop waits for ever.
#pragma once

#include <cstdint>

#include "platform/key_decoder.h"

// INT 21h AH=0Bh: reads what the terminal has, then tells whether a key waits.
bool keyWaiting();
// INT 21h AH=08h: the oldest waiting key (0x100 + scan code for extended
// keys); waits for one when none is there.
std::uint16_t readKeyCode();

// Milliseconds of one idle slice: the longest an idle wait blocks.
inline constexpr int IDLE_SLICE_MS = 20;

// Reads and decodes whatever input the terminal has now.
void pumpInput();

// Shows what changed on the screen, then waits until input arrives or ms
// milliseconds pass (an unfinished key sequence shortens the wait).
void waitForInput(int ms);

// The input had ended for good at the last read.
bool inputClosed();

// Called for each break key (Ctrl-C, Ctrl-\, SIGINT). Without a handler a
// break becomes an Esc key. Installing one also catches SIGINT and SIGQUIT.
using BreakHandler = void (*)();
BreakHandler setBreakHandler(BreakHandler handler);

// Signal handlers only note what came; the next read acts on it.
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
