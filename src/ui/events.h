// SPDX-License-Identifier: MIT
// Input as 16-bit event codes through one queue: the program's own posted
// codes first, then the keyboard, then the mouse buttons with their click,
// held-press and double-click timing. While nothing arrives the poll counts
// idle seconds and starts the screensaver at the timeout. Looking for an
// event never waits: only an event loop with nothing to do waits, in
// waitForEvent, and it sleeps until input, a signal or the screensaver's
// start, so an idle program uses no processor time and does not wake.
#pragma once

#include <cstdint>

// Mouse buttons and the program's own codes.
inline constexpr std::uint16_t EV_LEFT = 0x201;
inline constexpr std::uint16_t EV_MIDDLE = 0x202;
inline constexpr std::uint16_t EV_RIGHT = 0x203;
inline constexpr std::uint16_t EV_LEFT_DOUBLE = 0x211;
inline constexpr std::uint16_t EV_MIDDLE_DOUBLE = 0x212;
inline constexpr std::uint16_t EV_RIGHT_DOUBLE = 0x213;
inline constexpr std::uint16_t EV_LEAVE_LEVEL = 0x220;
inline constexpr std::uint16_t EV_REFRESH = 0x221;
inline constexpr std::uint16_t EV_START_FIND = 0xF01;
inline constexpr std::uint16_t EV_ENTER_LEVEL = 0xF02;
inline constexpr std::uint16_t EV_GO_TO_TARGET = 0xF03;
// peekEvent's answer while the terminal has changed its size and no key or
// button waits: something is pending, so drawing that gives way to events
// stops. getEvent never returns it: before it takes an event it lays the
// screen out at the new size (adoptScreenSize).
inline constexpr std::uint16_t EV_RESIZE = 0x22F;

// Named keys: characters as themselves, extended keys 0x100 + scan code.
inline constexpr std::uint16_t KB_BACKSPACE = 0x08;
inline constexpr std::uint16_t KB_TAB = 0x09;
inline constexpr std::uint16_t KB_CTRL_ENTER = 0x0A;
inline constexpr std::uint16_t KB_ENTER = 0x0D;
inline constexpr std::uint16_t KB_ESC = 0x1B;
inline constexpr std::uint16_t KB_ALT_E = 0x112;
inline constexpr std::uint16_t KB_ALT_I = 0x117;
inline constexpr std::uint16_t KB_ALT_A = 0x11E;
inline constexpr std::uint16_t KB_ALT_S = 0x11F;
inline constexpr std::uint16_t KB_ALT_F = 0x121;
inline constexpr std::uint16_t KB_ALT_G = 0x122;
inline constexpr std::uint16_t KB_ALT_H = 0x123;
inline constexpr std::uint16_t KB_ALT_N = 0x131;
inline constexpr std::uint16_t KB_ALT_M = 0x132;
inline constexpr std::uint16_t KB_F1 = 0x13B;
inline constexpr std::uint16_t KB_F7 = 0x141;
inline constexpr std::uint16_t KB_F9 = 0x143;
inline constexpr std::uint16_t KB_HOME = 0x147;
inline constexpr std::uint16_t KB_UP = 0x148;
inline constexpr std::uint16_t KB_PGUP = 0x149;
inline constexpr std::uint16_t KB_LEFT = 0x14B;
inline constexpr std::uint16_t KB_RIGHT = 0x14D;
inline constexpr std::uint16_t KB_END = 0x14F;
inline constexpr std::uint16_t KB_DOWN = 0x150;
inline constexpr std::uint16_t KB_PGDN = 0x151;
inline constexpr std::uint16_t KB_INS = 0x152;
inline constexpr std::uint16_t KB_DEL = 0x153;
inline constexpr std::uint16_t KB_SHIFT_F7 = 0x15A;
inline constexpr std::uint16_t KB_CTRL_F7 = 0x164;
inline constexpr std::uint16_t KB_CTRL_END = 0x175;
inline constexpr std::uint16_t KB_CTRL_PGDN = 0x176;
inline constexpr std::uint16_t KB_CTRL_HOME = 0x177;
inline constexpr std::uint16_t KB_CTRL_PGUP = 0x184;

// One queued event.
struct Event {
    std::uint16_t code = 0;
    std::uint16_t col = 0; // mouse cell of a button event, mouseCol/mouseRow when posted
    std::uint16_t row = 0;
    std::uint16_t buttons = 0; // INT 33h bits at the press: left 1, right 2, middle 4
};

extern std::uint16_t mouseCol; // last known mouse cell, 1-based
extern std::uint16_t mouseRow;
extern std::uint32_t lastActivity; // whole seconds since start-up at the last event, 0 = unset
extern std::int16_t idleSeconds;
extern std::uint16_t busy; // non-zero while working: idleRelease gives no time away

void initInput();
void initMouse();
std::uint16_t pollEvent();
std::uint16_t peekEvent();
std::uint16_t getEvent();
void pushEvent(std::uint16_t code);
std::uint16_t readKey();
std::uint16_t readMouse();
void clickFeedback();
std::uint8_t shiftState();
void setMouseCell(int col, int row);
void forceScreensaver();
// A pause of ms milliseconds (the screen is shown first); input that comes
// meanwhile waits for the next poll.
void sleepMs(int ms);
// Gives the processor away until new input or a wake-up comes. At once while
// busy.
void idleRelease();
// Waits, busy or not, until the mouse (or anything else) reports something
// new, the screen shown first: what a loop waiting for a held button to move
// or go up calls between its readings (readMouse itself never waits). A key
// ends the hold (mouse.h), so such a loop ends when one comes.
void waitForMouse();
// The wait of an event loop whose poll found nothing: returns at once when an
// event or input is there; otherwise sleeps until new input, a wake-up (a
// signal, wakeInputWait) or the moment the poll has work of its own (the
// screensaver's timeout). getEvent waits here; so must every loop that polls
// with peekEvent until something comes.
void waitForEvent();
