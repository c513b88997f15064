// SPDX-License-Identifier: MIT
// Process facts in the form the program knows them from DOS: its own path, the
// parent's program name, the command tail, the memory figures, and the emulated
// places (segment and offset) of the eight result bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The program file: /proc/self/exe, or argv[0] when that cannot be read.
std::string program_path(const char* argv0);

// The parent's program name as DOS keeps it in its memory control block: the
// first 8 bytes of its name, blanks left out, upper-cased.
std::string parent_program_name();

// Keeps the arguments for command_tail_text.
void remember_command_line(int argc, char** argv);
// " arg1 arg2 ...": the command tail as DOS passes it.
const std::string& command_tail_text();

// The memory figures of the memory window: free stack (the stack limit less
// what is in use), the heap's free bytes, the largest free heap chunk (here the
// free bytes), and the memory the system has available.
struct MemoryFigures {
    unsigned free_stack = 0;
    unsigned free_near = 0;
    unsigned largest_near = 0;
    unsigned long largest_far = 0;
};
MemoryFigures memory_figures();

// The emulated segment of the program segment prefix, and the offset of its
// first default FCB area, where a stand-alone run leaves its result.
inline constexpr std::uint16_t PSP_SEGMENT = 0x1000;
inline constexpr std::uint16_t PSP_FCB_OFFSET = 0x5C;
// The BIOS inter-application communication area.
inline constexpr std::uint16_t BIOS_IPC_SEGMENT = 0x0040;
inline constexpr std::uint16_t BIOS_IPC_OFFSET = 0x00F0;
