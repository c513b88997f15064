// SPDX-License-Identifier: MIT
// How much memory is still free for the lists: the figure behind the reserve
// that growing the element store and building summaries must leave.
#pragma once

#include <cstddef>

// The lists stop the program when no more than this is left after they grow.
inline constexpr std::size_t MEMORY_RESERVE = 4500;

// The largest block that could still be allocated: the memory the system has
// available, or, when that is down to the reserve, the larger of it and what
// the allocator holds free.
std::size_t largest_free_block();

// The measure in use; tests replace it to play a full memory.
using FreeMemoryProbe = std::size_t (*)();
extern FreeMemoryProbe free_memory_probe;

// True when more than MEMORY_RESERVE bytes are free.
bool memory_reserve_left();
