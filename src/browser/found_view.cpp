// SPDX-License-Identifier: MIT
// The found list: the global find over every entry of every nodelist, Match
// AKA's search text, and the found list's own keys.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/level_view.h"
#include "core/settings.h"
#include "core/upper_case.h"
#include "nodelist/entry_fields.h"
#include "nodelist/find_filter.h"
#include "nodelist/nodelist_records.h"
#include "nodelist/select_filter.h"
#include "ui/events.h"
#include "ui/screensaver.h"
#include "ui/windows.h"

void aka_search_text(const ListElement& element) {
    const std::string_view sysop = summary_fields(element.summary.get()).sysop;
    std::snprintf(search_text, sizeof search_text, "%.*s", static_cast<int>(sysop.size()),
                  sysop.data());
    to_upper_text(search_text);
    for (char* c = search_text; *c; ++c)
        if (*c == ' ') *c = '_';
}

void FoundView::fill() {
    char needle[QUICK_SEARCH_BUFFER];
    std::snprintf(needle, sizeof needle, "%s", search_text);
    to_upper_text(needle);
    shown_list = nullptr; // the element store is about to be filled anew
    busy = 1;
    const auto saved_timeout = settings.screensaverTimeout;
    settings.screensaverTimeout = 0;

    level = LEVEL_FOUND;
    element_count = 0;
    cursor_row = 0;
    next_sort = 0;
    current_index = 0;
    seek_index(first_record_offset);
    grow_elements(MAX_FOUND);
    for (int i = 0; i < MAX_FOUND; ++i) {
        static_cast<IndexRecord&>(element_array[i]) = IndexRecord{};
        element_array[i].summary.reset();
    }
    first_element = current_element = element_array.data();

    // Each nodelist file is opened and checked at the first entry that comes
    // from it, and stays open until the end; it is searched block by block
    // only as far as the entries have reached, so that the search stops
    // reading once the found list is full.
    std::array<FileHandle, MAX_NODELIST_FILES + 1> files;
    FindFilter filter(needle);
    IndexChunk chunk;
    std::string line;
    bool full = false;
    for (;;) {
        if (peekEvent() == KB_ESC) {
            getEvent();
            errorBox("  \r  Search aborted  \r  ");
            break;
        }
        statusLine.show("Reading index...");
        const int count = read_chunk(chunk);
        statusLine.show("Reading nodelist...");
        for (int r = 0; r < count && !full; ++r) {
            const IndexRecord& record = chunk.records[r];
            const int number = record.file_number();
            if (number < 1 || number > int(MAX_NODELIST_FILES) ||
                !files[std::size_t(number)].is_open()) {
                files[std::size_t(number)] = open_nodelist_file(number); // stops on a bad number
            }
            FileHandle& file = files[std::size_t(number)];
            if (!filter.matches_at(record, file)) continue;
            read_nodelist_line(file, record, line);
            std::string upper = line;
            to_upper_text(upper.data());

            ListElement& element = element_array[element_count];
            static_cast<IndexRecord&>(element) = record;
            build_summary(element, line.c_str());
            if (select_filter_matches(upper.c_str())) element.flags |= ELEMENT_MARKED;
            ++element_count;
            if (element_count == MAX_FOUND)
                full = true;
            else if (element_count <= visible_rows)
                draw_page(0);
        }
        if (full || count != INDEX_CHUNK_RECORDS) break;
    }
    for (FileHandle& file : files) file.close();
    if (!full && element_count == 0)
        messageBox("   \r   String was not found   \r   ", search_bg, search_fg);
    match_aka = false;
    busy = 0;
    settings.screensaverTimeout = saved_timeout;
}

void FoundView::handle_event() {
    switch (last_event) {
    case EV_LEFT_DOUBLE:
    case KB_RIGHT:
        if (last_event == EV_LEFT_DOUBLE && !take_double_click()) return;
        if (!current_element) return;
        nav().target = current_element->address;
        nav().go_to_found = true;
        nav().drawing_suppressed = true;
        pushEvent(EV_LEAVE_LEVEL);
        pushEvent(EV_GO_TO_TARGET);
        break;
    case KB_LEFT:
    case EV_RIGHT: pushEvent(EV_LEAVE_LEVEL); break;
    default: LevelView::handle_event(); return;
    }
    free_summaries(as_section());
    clear_area();
    next_sort = 0;
    last_shown = nullptr;
}
