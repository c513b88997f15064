// SPDX-License-Identifier: MIT
// The browser's first screen over compiled indexes of any size, on an
// in-memory terminal: the zone list counted and filled as at start-up, its
// list lines loaded, and the first page drawn.
//   browser_first_screen_bench RUNS INDEX_DIR...
// prints, for each index, the median wall time of RUNS first screens, run in
// turn with the other indexes, and the ratio of each to the first index; and
// beside it the same with the zone search and the line reads done plainly
// on one thread, and how many times longer that takes.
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
#include "nodelist/side_by_side.h"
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
    // Each index in turn, each way in turn: the zone search and the line
    // reads side by side as the program does them, and plainly on this thread.
    const int ways[] = {side_by_side_most, 1};
    const std::size_t indexes = static_cast<std::size_t>(argc - 2);
    std::vector<std::vector<double>> times(2 * indexes);
    std::vector<int> zones(indexes);
    for (int run = 0; run <= runs; ++run) // run 0 warms the caches
        for (std::size_t i = 0; i < indexes; ++i)
            for (std::size_t turn = 0; turn < 2; ++turn) {
                const std::size_t way = (turn + std::size_t(run)) % 2; // each first by turns
                side_by_side_most = ways[way];
                std::snprintf(settings.nodelist_directory, sizeof settings.nodelist_directory,
                              "%s/", argv[i + 2]);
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
                if (run > 0) times[2 * i + way].push_back(seconds);
            }
    auto median = [](std::vector<double>& t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    double first = 0;
    for (std::size_t i = 0; i < indexes; ++i) {
        const double side = median(times[2 * i]), plain = median(times[2 * i + 1]);
        if (i == 0) first = side;
        std::printf("first screen %s: %.3f ms, %d zones, ratio to the first %.2f; plainly on one "
                    "thread %.3f ms, %.2f x\n",
                    argv[i + 2], side * 1e3, zones[i], side / first, plain * 1e3, plain / side);
    }
    installTerminal(nullptr, false);
    std::fflush(stdout);
    std::_Exit(0);
}
