// SPDX-License-Identifier: MIT
// Feeds arbitrary nodelist lines through the field split, the summaries, the
// list lines of every level, the active-now test, the flag model with its
// endpoints, the SELECT filter and the status line text.
//
// Input: one byte of choices (UTC offset, levels, flags), then the line; a
// 0xFF byte in the line, if any, starts the text of a SELECT term.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/settings.h"
#include "nodelist/flags.h"
#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "nodelist/select_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::uint8_t choices = data[0];
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string term;
    if (std::size_t mark = input.find('\xFF'); mark != std::string::npos) {
        term = input.substr(mark + 1);
        input.resize(mark);
    }

    // The line as read_nodelist_line leaves it: whole, up to its first line end.
    std::string whole = input.substr(0, input.find_first_of("\r\n\x1a"));
    char* line = whole.data();
    const std::size_t length = whole.size();

    auto group = std::make_unique<SelectGroup>();
    group->first_term = std::make_unique<SelectTerm>();
    group->first_term->text = term;
    group->first_term->negated = choices & 0x80;
    settings.select_filter.first_group = std::move(group);
    (void)select_filter_matches(line);
    settings.select_filter.first_group.reset();

    int utc = (choices & 0x1F) - 12;
    for (int minute : {0, 59, 720, 1439}) (void)is_active_at(line, minute, utc);
    for (const NodelistFlag& flag : split_flags(flag_part_of(input))) (void)flag_meaning(flag);
    (void)entry_endpoints(input);

    ListElement element;
    element.address = {static_cast<std::uint16_t>(choices), 2, static_cast<std::uint16_t>(length),
                       static_cast<std::uint16_t>(choices & 0x40 ? 65535 : 0)};
    element.flags = choices & 0x20 ? ELEMENT_HAS_CHILDREN : 0;
    build_summary(element, line);
    for (int level = 0; level <= 6; ++level)
        (void)list_line({static_cast<ListLevel>(level), 0, 1}, element);

    clean_entry_line(line);
    char text[ENTRY_STATUS_MAX + 1];
    for (int cols : {0, 13, 80, 200}) entry_status_text(line, cols, text);
    return 0;
}
