// SPDX-License-Identifier: MIT
// Costs of the screen layer's hot paths over the in-memory terminal: a list
// row written, a window drawn and taken away, a scroll, a full flush, and the
// decoding of a burst of key and mouse bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/memory_terminal.h"
#include "platform/video.h"
#include "ui/text_screen.h"
#include "ui/windows.h"

namespace {

struct Screen {
    MemoryTerminal term{132, 50};
    Screen() {
        installTerminal(&term, true);
        detectVideo();
    }
    ~Screen() { installTerminal(nullptr, false); }
};

void BM_ListRow(benchmark::State& state) {
    Screen s;
    const std::string row(131, 'x');
    for (auto _ : state) {
        mainScreen.gotoXY(1, 10);
        mainScreen.printFormatted("%-*.*s", 131, 131, row.c_str());
        paintAttributes(1, 10, 132, 7, 0);
    }
}
BENCHMARK(BM_ListRow);

void BM_MessageWindow(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        mainScreen.pushScreen();
        drawTextBox("  \r  Cannot open index  \r  /var/spool/nodelist/VIZIR.IDX  \r  ", nullptr, 4,
                    15, 15, 0, 0, nullptr, nullptr, true, true, 0);
        mainScreen.popScreen();
    }
}
BENCHMARK(BM_MessageWindow);

void BM_ScrollArea(benchmark::State& state) {
    Screen s;
    for (auto _ : state) mainScreen.scrollRect(1, 1, 2, 131, 49, 1, 7);
}
BENCHMARK(BM_ScrollArea);

void BM_FlushUnchanged(benchmark::State& state) {
    Screen s;
    flushVideo();
    for (auto _ : state) flushVideo();
}
BENCHMARK(BM_FlushUnchanged);

void BM_DecodeBurst(benchmark::State& state) {
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += "\x1b[A\x1b[1;5H\x1bOP\x1b[<0;40;12M\x1b[<0;40;12mab\xc3\xa9\r";
    KeyDecoder decoder;
    std::vector<DecodedInput> out;
    for (auto _ : state) {
        out.clear();
        decoder.feed(bytes, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeBurst);

} // namespace

BENCHMARK_MAIN();
