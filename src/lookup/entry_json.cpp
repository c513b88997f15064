// SPDX-License-Identifier: MIT
#include "lookup/entry_json.h"

#include <algorithm>
#include <cstdio>

#include "nodelist/entry_fields.h"
#include "nodelist/flags.h"
#include "platform/cp437.h"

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

void fill_entry_json(nlohmann::ordered_json& object, const NodeAddress& address,
                     std::string_view line, std::string_view file_name) {
    const std::string text(line); // the field readers take a terminated text
    auto field = [&](int n) { return line_field(text.c_str(), n); };
    object["address"] = format_address(address, STYLE_AUTO);
    object["zone"] = address.zone;
    object["net"] = address.net;
    object["node"] = address.node;
    object["point"] = address.point;
    object["keyword"] = cp437_to_utf8(field(1));
    object["name"] = text_field(field(3));
    object["location"] = text_field(field(4));
    object["sysop"] = text_field(field(5));
    object["phone"] = cp437_to_utf8(field(6));
    object["speed"] = cp437_to_utf8(field(7));
    nlohmann::ordered_json& flags = object["flags"];
    flags = nlohmann::ordered_json::array();
    for (const char* flag = field_start(text.c_str(), 8); flag; flag = field_start(flag, 2))
        if (const std::string_view one = line_field(flag, 1); !one.empty())
            flags.push_back(cp437_to_utf8(one));
    object["file"] = cp437_to_utf8(file_name);
    object["line"] = cp437_to_utf8(line);
    fill_flag_json(object, line);
}

void fill_flag_json(nlohmann::ordered_json& object, std::string_view line) {
    const std::vector<NodelistFlag> flags = split_flags(flag_part_of(line));
    object["continuous"] = takes_continuous_mail(flags);
    if (const auto window = mail_hours_window(flags, 0)) {
        char from[8], to[8];
        std::snprintf(from, sizeof from, "%02d:%02d", window->start.hour, window->start.minutes);
        std::snprintf(to, sizeof to, "%02d:%02d", window->end.hour, window->end.minutes);
        object["mail_hours_utc"] = {{"from", from}, {"to", to}};
    } else {
        object.erase("mail_hours_utc");
    }
    const EntryEndpoints found = entry_endpoints(line);
    nlohmann::ordered_json& endpoints = object["endpoints"];
    endpoints = nlohmann::ordered_json::array();
    for (const Endpoint& endpoint : found.endpoints) {
        nlohmann::ordered_json one;
        one["protocol"] = endpoint.protocol;
        if (endpoint.has_host())
            one["host"] = cp437_to_utf8(endpoint.host);
        else
            one["host"] = nullptr;
        one["port"] = endpoint.port;
        endpoints.push_back(std::move(one));
    }
    object["ino4"] = found.no_incoming_ipv4;
    nlohmann::ordered_json& details = object["flag_details"];
    details = nlohmann::ordered_json::array();
    for (const NodelistFlag& flag : flags) {
        nlohmann::ordered_json one;
        one["flag"] = cp437_to_utf8(flag.name);
        if (flag.has_value)
            one["value"] = cp437_to_utf8(flag.value);
        else
            one["value"] = nullptr;
        one["meaning"] = flag_meaning(flag);
        details.push_back(std::move(one));
    }
}
