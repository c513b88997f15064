// SPDX-License-Identifier: MIT
#include "browser/endpoint_window.h"

#include <algorithm>
#include <cstdio>

#include "browser/level_view.h"
#include "core/settings.h"
#include "nodelist/flags.h"
#include "nodelist/nodelist_records.h"
#include "nodelist/whole_line.h"
#include "ui/events.h"
#include "ui/text_screen.h"
#include "ui/windows.h"

namespace {

// The flag column is as wide as the longest flag up to this; a longer flag
// pushes its meaning to the right.
constexpr std::size_t FLAG_COLUMN_MAX = 24;
// Rows a framed window needs besides its text: the frame, the margins, the
// shadow and the title and status rows of the screen.
constexpr int WINDOW_FRAME_ROWS = 7;

const char* const UNKNOWN_ENTRY = "  \r  This address unknown - check nodelist  \r  ";

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

} // namespace

std::vector<std::string> endpoint_window_lines(const NodeAddress& address, std::string_view line) {
    std::vector<std::string> lines;
    lines.push_back(std::string("Flags and endpoints of ") + format_address(address, STYLE_AUTO));
    lines.emplace_back();
    const std::vector<NodelistFlag> flags = split_flags(flag_part_of(line));
    std::size_t column = 0;
    for (const NodelistFlag& flag : flags)
        column = std::max(column, std::min(flag.text.size(), FLAG_COLUMN_MAX));
    for (const NodelistFlag& flag : flags)
        lines.push_back(padded(std::string(flag.text), column) + "  " + flag_meaning(flag));
    if (flags.empty()) lines.emplace_back("No flags");
    lines.emplace_back();
    const EntryEndpoints found = entry_endpoints(line);
    if (found.endpoints.empty()) lines.emplace_back("No internet endpoint");
    for (const Endpoint& endpoint : found.endpoints) {
        std::string row = padded(endpoint.protocol, 6) + "  ";
        if (endpoint.has_host())
            row += endpoint.text();
        else
            row += "no host known, port " + std::to_string(endpoint.port);
        lines.push_back(row);
    }
    if (found.no_incoming_ipv4) lines.emplace_back("INO4: no incoming IPv4, connect over IPv6");
    return lines;
}

int endpoint_window_rows(int screen_rows, int line_count) {
    const int room = std::max(1, screen_rows - WINDOW_FRAME_ROWS);
    // A window that scrolls gives one of its rows to the place it shows.
    return line_count <= room ? line_count : std::max(1, room - 1);
}

std::string endpoint_window_text(const std::vector<std::string>& lines, int first, int count,
                                 int max_width) {
    const std::size_t limit = static_cast<std::size_t>(std::max(max_width, 2));
    std::size_t width = 0;
    for (const std::string& line : lines) width = std::max(width, std::min(line.size(), limit));
    const int total = static_cast<int>(lines.size());
    std::string text;
    for (int i = first; i < first + count && i < total; ++i) {
        if (!text.empty()) text += '\r';
        std::string line = lines[static_cast<std::size_t>(i)];
        if (line.size() > limit) line = line.substr(0, limit - 1) + '\xAF'; // »
        text += "  " + padded(line, width) + "  ";
    }
    if (count < total) {
        char place[80];
        std::snprintf(place, sizeof place, "%d-%d of %d  \x18\x19 PgUp PgDn  Esc", first + 1,
                      std::min(first + count, total), total);
        text += "\r  " + padded(place, width) + "  ";
    }
    return text;
}

void show_endpoint_window(const LevelView& view) {
    if (!view.current_element) return;
    const ListElement& element = *view.current_element;
    if (is_beyond_level(view.level, element.address)) {
        errorBox(UNKNOWN_ENTRY);
        return;
    }
    std::string line;
    {
        FileHandle file = open_nodelist_file(element.file_number());
        WholeLineReader reader(file);
        reader.read(element.line_offset, line);
    }
    const std::vector<std::string> lines = endpoint_window_lines(element.address, line);
    const int total = static_cast<int>(lines.size());
    int first = 0;
    mainScreen.pushScreen();
    {
        // The rows shown follow the screen's height, also after a resize.
        auto rows = [&] { return endpoint_window_rows(screenRows, total); };
        auto last_first = [&] { return std::max(0, total - rows()); };
        // A screen that grows and shrinks again keeps the place.
        auto draw = [&] {
            // The frame, the margins and the shadow take 7 columns, the
            // blanks on either side of the text 4.
            const std::string text =
                endpoint_window_text(lines, std::min(first, last_first()), rows(), screenCols - 11);
            drawCentredBox(text.c_str(), info_bg, info_fg);
        };
        draw();
        ScreenLayer layer(draw);
        for (bool open = true; open;) {
            const int before = first;
            switch (getEvent()) {
            case KB_UP: --first; break;
            case KB_DOWN: ++first; break;
            case KB_PGUP: first -= rows(); break;
            case KB_PGDN: first += rows(); break;
            case KB_HOME: first = 0; break;
            case KB_END: first = total; break;
            default: open = false; break;
            }
            first = std::clamp(first, 0, last_first());
            if (open && first != before) draw();
        }
        clickFeedback();
    }
    mainScreen.popScreen();
}
