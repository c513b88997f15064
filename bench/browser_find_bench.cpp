// SPDX-License-Identifier: MIT
// Global find and sorting over a compiled index, on an in-memory terminal:
//   browser_find_bench INDEX_DIR TEXT [REPEAT]
// prints the best wall time of the global find for TEXT over every entry, the
// number of matches, and the time of sorting a list of 3449 elements by name.
//   browser_find_bench INDEX_DIR TEXT once
// runs one global find and ends, for timing the whole process beside grep.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browser/level_view.h"
#include "core/settings.h"
#include "nodelist/index_reader.h"
#include "nodelist/sorting.h"
#include "platform/memory_terminal.h"
#include "ui/events.h"
#include "ui/text_screen.h"

namespace {
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INDEX_DIR TEXT [REPEAT]\n", argv[0]);
        return 2;
    }
    const bool once = argc > 3 && std::strcmp(argv[3], "once") == 0;
    const int repeat = once ? 1 : argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    MemoryTerminal terminal(80, 25);
    installTerminal(&terminal, true);
    detectVideo();
    initInput();
    std::snprintf(settings.nodelist_directory, sizeof settings.nodelist_directory, "%s/", argv[1]);
    open_index();

    double best = 1e9;
    int matches = 0;
    for (int i = 0; i < repeat; ++i) {
        std::snprintf(search_text, sizeof search_text, "%s", argv[2]);
        terminal.type(std::string(1, '\r')); // closes the "not found" window
        const auto start = std::chrono::steady_clock::now();
        foundView.fill();
        best = std::min(best, seconds_since(start));
        matches = foundView.element_count;
        while (peekEvent() != 0) getEvent();
    }
    std::printf("global_find %.6f s, %d matches\n", best, matches);
    if (once) {
        std::fflush(stdout);
        std::_Exit(0);
    }

    // Sorting the largest list a view can hold, by name, from address order.
    grow_elements(MAX_LIST_ELEMENTS);
    double sort_best = 1e9;
    for (int i = 0; i < repeat; ++i) {
        for (int k = 0; k < MAX_LIST_ELEMENTS; ++k) {
            char summary[64];
            std::snprintf(summary, sizeof summary, ",System %05d,Sysop %05d",
                          (k * 7919) % MAX_LIST_ELEMENTS, k);
            ListElement& e = element_array[std::size_t(k)];
            e.address = {2, 5020, static_cast<std::uint16_t>(k + 1), 0};
            e.summary.reset(static_cast<char*>(std::malloc(std::strlen(summary) + 1)));
            std::strcpy(e.summary.get(), summary);
        }
        const auto start = std::chrono::steady_clock::now();
        sort_elements(element_array.data(), MAX_LIST_ELEMENTS, SORT_BBS_NAME, LEVEL_NODES);
        sort_best = std::min(sort_best, seconds_since(start));
    }
    std::printf("sort_3449 %.6f s\n", sort_best);
    installTerminal(nullptr, false);
    std::fflush(stdout);
    std::_Exit(0);
}
