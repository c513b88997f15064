// SPDX-License-Identifier: MIT
// The emulated INT 33h mouse driver: button bits (left 1, right 2, middle 4)
// and the pointer position in pixels of the virtual text screen, 8 a cell,
// fed by the terminal's mouse reports. Every change of the buttons that the
// terminal reported is read once, in order, so a press and release that both
// arrive between two readings still read as down once. A new press (a button
// going down while none is) is given out by the event poll: the program's own
// readings stop before it, so waiting out one click never swallows the next.
// A key that arrives while a button is down ends the hold. The pointer is the
// terminal's own: showing and hiding only keep the driver's count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/key_decoder.h"

inline constexpr int MOUSE_PIXELS_PER_CELL = 8;

// AX=0000h: buttons up, pointer hidden, position at the top left, reports on.
void mouseReset();
// AX=0001h / 0002h and the driver's visibility count (0 = shown).
void mouseShowPointer();
void mouseHidePointer();
int mousePointerLevel();

// Whose reading it is: the program's own (dragging, click feedback, the
// pointer's cell) stops before a new press; the event poll takes it.
enum class MouseRead : std::uint8_t { UP_TO_PRESS, TAKE_PRESS };
// AX=0003h: reads the terminal's pending input first, then the next change.
void mouseState(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y,
                MouseRead how = MouseRead::UP_TO_PRESS);
// The state read last is read once more next time, and the one before it is
// the present state again (a press that the poll looked at but leaves for the
// next poll).
void mouseReadAgain();
// AX=0004h: moves the emulated position (the terminal's pointer stays).
void mouseSetPosition(int x, int y);
// AX=0007h / 0008h: the ranges of the position, in pixels.
void mouseSetHorizontalRange(int minimum, int maximum);
void mouseSetVerticalRange(int minimum, int maximum);

// Every move is reported while set (the screensaver watches for it); otherwise
// only moves with a button down.
void mouseReportAllMotion(bool on);
// Asks the terminal in use for the reports the driver wants (after a terminal
// is installed).
void mouseApplyReporting();

// A report from the input decoder; order is its arrival number among keys and
// mouse reports.
void mouseDriverReport(const MouseReport& report, std::uint64_t order);
// A key came (or a break): a button still held is let go, as a release would,
// in its place among the reports. A terminal may never send the release (the
// pointer let go outside the window, a press-only report), and a loop that
// waits for it would leave the keyboard dead.
void mouseKeyArrived();
// Changes reported and not read yet.
std::size_t mousePendingCount();
// The arrival number of the first new press not given out yet (the largest
// number when there is none): keys that came after it wait for it.
std::uint64_t mouseNextPressOrder();
