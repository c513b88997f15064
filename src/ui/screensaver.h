// The two screensavers, STARFIELD (twinkling stars) and CLOCK (the time in
// big digits at a random place), run from the event poll after the idle
// timeout or on request, until a key, a button or a move of the mouse.
#pragma once

#include <cstdint>

// The idle time before the screensaver starts, in seconds (0 = never), and
// its kind: 'S' starfield, 'C' clock, 'R' either at random. The configuration
// file sets them; initInput and a fresh configuration start from the defaults.
inline constexpr std::uint16_t DEFAULT_SCREENSAVER_TIMEOUT = 60;
inline constexpr char DEFAULT_SCREENSAVER_TYPE = 'R';
// The longest timeout: the event poll compares the idle seconds with it as a
// signed 16-bit number.
inline constexpr std::uint16_t MAX_SCREENSAVER_TIMEOUT = 32767;
extern std::uint16_t screensaverTimeout;
extern char screensaverType;

// Runs the screensaver that screensaverType chooses; returns with the screen,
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
