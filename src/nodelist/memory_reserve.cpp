// SPDX-License-Identifier: MIT
#include "nodelist/memory_reserve.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <unistd.h>

namespace {
std::size_t system_available() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

// The system figure is asked for after every summary a list load builds;
// far above the reserve it is taken afresh once a millisecond, near it
// every time.
std::size_t system_figure() {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t FAR_ABOVE = std::size_t(64) << 20;
    static Clock::time_point taken;
    static std::size_t figure = 0;
    const Clock::time_point now = Clock::now();
    if (figure <= FAR_ABOVE || now - taken >= std::chrono::milliseconds(1)) {
        figure = system_available();
        taken = now;
    }
    return figure;
}
} // namespace

std::size_t largest_free_block() {
    std::size_t system = system_figure();
    // The system figure is cheap; the allocator's walks its free lists.
    if (system > MEMORY_RESERVE) return system;
    return std::max(mallinfo2().fordblks, system);
}

FreeMemoryProbe free_memory_probe = largest_free_block;

bool memory_reserve_left() {
    return free_memory_probe() > MEMORY_RESERVE;
}
