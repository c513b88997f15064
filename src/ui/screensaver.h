// SPDX-License-Identifier: MIT
// The two screensavers, STARFIELD (twinkling stars) and CLOCK (the time in
// big digits at a random place), run from the event poll after the idle
// timeout or on request, until a key, a button or a move of the mouse.
#pragma once

#include "core/settings.h"

// Runs the screensaver that settings.screensaverType chooses; returns with the screen,
// cursor position and shape restored.
void runScreensaver();
void starfieldSaver();
void clockSaver();

// A seven-segment digit 8 columns wide and 9 rows high, top-left at (x, y).
void drawBigDigit(int d, int x, int y);

// The generator of the animations: rand() with the range 0 … 32767.
inline constexpr int SAVER_RAND_MAX = 32767;
void saverSrand(unsigned seed);
int saverRand();
// rand() × n / 32767: an integer from 0 to n.
int saverRandom(int n);
