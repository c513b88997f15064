#include "core/program_text.h"

#include <cstdio>

const char* build_stamp() {
    static char stamp[40];
    if (!stamp[0]) {
        // __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day.
        const char* date = __DATE__;
        const char month[4] = {date[0], date[1], date[2], '\0'};
        int day = 0, year = 0;
        std::sscanf(date + 3, "%d %d", &day, &year);
        std::snprintf(stamp, sizeof stamp, "compiled at %s %d %d %s", month, day, year, __TIME__);
    }
    return stamp;
}
