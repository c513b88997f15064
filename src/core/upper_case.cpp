// SPDX-License-Identifier: MIT
#include "core/upper_case.h"

#include <array>
#include <cstdint>

#include "platform/cp437_case.h"

namespace {
// The upper-case form of each byte 80h to FFh.
std::array<std::uint8_t, 128> upper_table;
bool upper_table_filled = false;

void fill_upper_table() {
    for (int i = 0; i < 128; ++i) upper_table[i] = cp437_upper(static_cast<std::uint8_t>(0x80 + i));
    upper_table_filled = true;
}
} // namespace

char* to_upper_text(char* text) {
    if (!upper_table_filled) fill_upper_table();
    for (char* p = text; *p; ++p) {
        auto byte = static_cast<std::uint8_t>(*p);
        if (byte >= 'a' && byte <= 'z')
            *p = static_cast<char>(byte - 'a' + 'A');
        else if (byte >= 0x80)
            *p = static_cast<char>(upper_table[byte - 0x80]);
    }
    return text;
}
