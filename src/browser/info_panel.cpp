// SPDX-License-Identifier: MIT
#include "browser/info_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/level_view.h"
#include "core/settings.h"
#include "nodelist/entry_fields.h"
#include "nodelist/flags.h"
#include "nodelist/nodelist_records.h"
#include "ui/events.h"
#include "ui/windows.h"

namespace {
const char* const UNKNOWN_PANEL = " \r \r This address unknown -\rcheck nodelist\r \r \r ";
const char* const PANEL_FORMAT = "%s %s (%s) %s\r%s from %s\r%s %s\rPhone %s\rSpeed %s\rFlags %s\r";

std::string base32(unsigned value, std::size_t width) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 32]);
        value /= 32;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

} // namespace

std::string address_code(const NodeAddress& a) {
    return base32(a.zone, 2) + base32(a.net, 3) + base32(a.node, 3) + "." + base32(a.point, 2);
}

std::string mail_hours_text(const char* flag_part, int utc_offset) {
    const std::optional<MailWindow> window = mail_hours_window(flag_part, utc_offset);
    if (!window) return " ";
    char text[48];
    std::snprintf(text, sizeof text, "(%02d:%02d-%02d:%02d)", window->start.hour,
                  window->start.minutes, window->end.hour, window->end.minutes);
    return text;
}

std::string info_panel_text(int level, int area_width, const ListElement& element, const char* line,
                            int utc_offset) {
    const NodelistFields fields = split_nodelist_line(line);
    const std::string phone(line_field(line, 6));
    const std::string speed(line_field(line, 7));
    // The comma that ends field 7, from which the flag part follows.
    const char* after_speed = field_start(line, 8);
    const char* comma = after_speed ? after_speed - 1 : nullptr;
    // The flag part as found, with the comma before it for the T-flag search.
    const std::string with_comma = comma ? comma : "";
    std::string flags = comma ? comma + 1 : "";

    const NodeAddress& a = element.address;
    std::string label, route;
    if ((level == LEVEL_NODES || (level == LEVEL_POINTS && a.point == 0)) && a.node != 0) {
        label = "Route via";
        if (element.region_or_hub == 0 || element.region_or_hub == a.node)
            route = "-Unknown-";
        else
            route = format_address({a.zone, a.net, element.region_or_hub, a.point}, STYLE_NODE);
    } else if (level == LEVEL_NETS || (level == LEVEL_NODES && a.node == 0)) {
        label = "Region";
        route = element.region_or_hub == 0
                    ? "-Unknown-"
                    : format_address({a.zone, element.region_or_hub, a.node, a.point}, STYLE_NET);
    }

    if (static_cast<int>(flags.size()) > area_width - 18) {
        const std::size_t from = static_cast<std::size_t>(std::max(0, area_width - 38));
        const std::size_t split = flags.find(',', from);
        if (split != std::string::npos) flags.insert(split + 1, "  \r  ");
    }

    const std::string code = address_code(a);
    const std::string address = format_address(a, level >= LEVEL_POINTS ? level : STYLE_NODE);
    char text[1024];
    std::snprintf(text, sizeof text, PANEL_FORMAT, fields.keyword, address.c_str(), code.c_str(),
                  fields.name, fields.sysop, fields.location, label.c_str(), route.c_str(),
                  phone.c_str(), speed.c_str(), flags.c_str());
    return std::string(text) + mail_hours_text(with_comma.c_str(), utc_offset);
}

std::string clip_panel_lines(const std::string& text, int width) {
    constexpr char CLIPPED = '\xAF'; // »
    const std::size_t limit = static_cast<std::size_t>(std::max(width, 1));
    std::string clipped;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\r', start), text.size());
        std::string piece = text.substr(start, end - start);
        if (piece.size() > limit) {
            piece.resize(limit - 1);
            piece += CLIPPED;
        }
        clipped += piece;
        if (end == text.size()) return clipped;
        clipped += '\r';
        start = end + 1;
    }
}

void show_info_panel(LevelView& view, const char* line) {
    if (peekEvent() != 0 || !view.current_element) return;
    if (is_beyond_level(view.level, view.current_element->address)) {
        drawPanel(UNKNOWN_PANEL, error_bg, error_fg, view.bottom_row - 1, view.area_width);
        return;
    }
    // The lines are centred across the screen; one wider than the screen
    // would push the whole panel off its left edge.
    const std::string text =
        clip_panel_lines(info_panel_text(view.level, view.area_width, *view.current_element, line,
                                         settings.utc_offset),
                         screenCols);
    drawPanel(text.c_str(), panel_bg, panel_fg, view.bottom_row - 1, view.area_width);
}
