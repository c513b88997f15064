#include "nodelist/memory_reserve.h"

#include <algorithm>
#include <malloc.h>
#include <unistd.h>

namespace {
std::size_t system_available() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}
} // namespace

std::size_t largest_free_block() {
    std::size_t system = system_available();
    // The system figure is cheap; the allocator's walks its free lists.
    if (system > MEMORY_RESERVE) return system;
    return std::max(mallinfo2().fordblks, system);
}

FreeMemoryProbe free_memory_probe = largest_free_block;

bool memory_reserve_left() {
    return free_memory_probe() > MEMORY_RESERVE;
}
