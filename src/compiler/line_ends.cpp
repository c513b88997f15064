// SPDX-License-Identifier: MIT
#include "compiler/line_ends.h"

#include <cstring>

namespace {
constexpr char LF = '\n';
constexpr char CTRL_Z = 0x1A;
} // namespace

LineEnds find_line_ends(const char* data, std::size_t size, std::uint16_t* out) {
    if (const void* eof = std::memchr(data, CTRL_Z, size))
        size = static_cast<std::size_t>(static_cast<const char*>(eof) - data);
    std::size_t count = 0;
    for (const char* p = data; const void* lf = std::memchr(p, LF, size - (p - data));) {
        out[count++] = static_cast<std::uint16_t>(static_cast<const char*>(lf) - data);
        p = static_cast<const char*>(lf) + 1;
    }
    return {count, size};
}
