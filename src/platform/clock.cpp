// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include "platform/terminal.h"

std::uint32_t clockHundredths() {
    return std::uint32_t(terminal().nowMs() / 10);
}

std::tm localTimeNow() {
    std::time_t now = terminal().wallTime();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

int minuteOfDay() {
    std::tm local = localTimeNow();
    return local.tm_hour * 60 + local.tm_min;
}

void delayMs(int ms) {
    if (ms > 0) terminal().delayMs(ms);
}
