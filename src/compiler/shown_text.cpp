// SPDX-License-Identifier: MIT
#include "compiler/shown_text.h"

#include <cstdio>

#include "platform/cp437.h"

std::string shown_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t plain = 0; // the start of a run of printable ASCII, copied as it is
    auto flush = [&](std::size_t end) { text.append(bytes.substr(plain, end - plain)); };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F) continue;
        flush(i);
        plain = i + 1;
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += cp437_to_utf8(bytes.substr(i, 1));
        }
    }
    flush(bytes.size());
    return text;
}
