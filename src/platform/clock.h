// SPDX-License-Identifier: MIT
// Time as the program sees it: hundredths of a second since start-up, the
// local minute of the day, the local time and short pauses, all from the
// clock of the terminal in use (tests install one with a virtual clock).
#pragma once

#include <cstdint>
#include <ctime>

// Hundredths of a second since start-up (the program's clock()).
std::uint32_t clockHundredths();
// The BIOS tick counter's minute of the day, local time.
int minuteOfDay();
// The local time now.
std::tm localTimeNow();

// A pause of ms milliseconds that does not spin.
void delayMs(int ms);
