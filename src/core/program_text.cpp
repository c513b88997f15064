// SPDX-License-Identifier: MIT
#include "core/program_text.h"

#include <cstdio>

const char* build_stamp() {
    static char stamp[40];
    if (!stamp[0]) {
        // "Mmm dd yyyy", with a blank before a one-digit day in __DATE__. A
        // reproducible build (SOURCE_DATE_EPOCH) is given its time instead.
#ifdef QV_BUILD_DATE
        const char* date = QV_BUILD_DATE;
        const char* time = QV_BUILD_TIME;
#else
        const char* date = __DATE__;
        const char* time = __TIME__;
#endif
        const char month[4] = {date[0], date[1], date[2], '\0'};
        int day = 0, year = 0;
        std::sscanf(date + 3, "%d %d", &day, &year);
        std::snprintf(stamp, sizeof stamp, "compiled at %s %d %d %s", month, day, year, time);
    }
    return stamp;
}
