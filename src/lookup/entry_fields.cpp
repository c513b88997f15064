#include "lookup/entry_fields.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) {
        const auto b = static_cast<std::uint8_t>(byte);
        const char32_t c = b < 0x80 ? char32_t(b) : cp437_to_unicode(b);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_cp437(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return std::string(text);
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::string(text);
            c = (c << 6) | (next & 0x3F);
        }
        const std::uint8_t byte = unicode_to_cp437(c);
        if (byte < 0x80) return std::string(text);
        out += static_cast<char>(byte);
        i += length;
    }
    return out;
}

namespace {
std::string text_field(std::string_view raw) {
    std::string text(raw);
    std::replace(text.begin(), text.end(), '_', ' ');
    return cp437_to_utf8(text);
}
} // namespace

nlohmann::ordered_json entry_json(const NodeAddress& address, std::string_view line,
                                  std::string_view file_name) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
    nlohmann::ordered_json flags = nlohmann::ordered_json::array();
    for (std::size_t i = 7; i < fields.size(); ++i)
        if (!fields[i].empty()) flags.push_back(cp437_to_utf8(fields[i]));
    return {
        {"address", format_address(address, STYLE_AUTO)},
        {"zone", address.zone},
        {"net", address.net},
        {"node", address.node},
        {"point", address.point},
        {"keyword", cp437_to_utf8(field(0))},
        {"name", text_field(field(2))},
        {"location", text_field(field(3))},
        {"sysop", text_field(field(4))},
        {"phone", cp437_to_utf8(field(5))},
        {"speed", cp437_to_utf8(field(6))},
        {"flags", std::move(flags)},
        {"file", cp437_to_utf8(file_name)},
        {"line", cp437_to_utf8(line)},
    };
}
