// SPDX-License-Identifier: MIT
// The browser's first screen over compiled indexes of any size, on an
// in-memory terminal: the zone list counted and filled as at start-up, its
// list lines loaded, and the first page drawn.
//   browser_first_screen_bench RUNS INDEX_DIR...
// prints, for each index, the median wall time of RUNS first screens, run in
// turn with the other indexes, and the ratio of each to the first index.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/level_view.h"
#include "core/settings.h"
#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "platform/memory_terminal.h"
#include "ui/events.h"
#include "ui/text_screen.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS INDEX_DIR...\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    MemoryTerminal terminal(80, 25);
    installTerminal(&terminal, true);
    detectVideo();
    initInput();
    // The zone list fills itself as at start-up, with no start address.
    Navigation navigation;
    zoneView.navigation = &navigation;
    const std::size_t indexes = static_cast<std::size_t>(argc - 2);
    std::vector<std::vector<double>> times(indexes);
    std::vector<int> zones(indexes);
    for (int run = 0; run <= runs; ++run) // run 0 warms the caches
        for (std::size_t i = 0; i < indexes; ++i) {
            std::snprintf(settings.nodelist_directory, sizeof settings.nodelist_directory, "%s/",
                          argv[i + 2]);
            const auto start = std::chrono::steady_clock::now();
            open_index();
            zoneView.element_count = 0; // a new run counts its zones
            zoneView.fill();
            zoneView.draw_page(0);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            zones[i] = zoneView.element_count;
            free_summaries(zoneView.as_section());
            close_index();
            if (run > 0) times[i].push_back(seconds);
        }
    double first = 0;
    for (std::size_t i = 0; i < indexes; ++i) {
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        const double median = t[t.size() / 2];
        if (i == 0) first = median;
        std::printf("first screen %s: %.3f ms, %d zones, ratio to the first %.2f\n", argv[i + 2],
                    median * 1e3, zones[i], median / first);
    }
    installTerminal(nullptr, false);
    std::fflush(stdout);
    std::_Exit(0);
}
