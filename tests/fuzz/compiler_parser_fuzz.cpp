// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to qvindex's reader of nodelists and pointlists, then
// sorts what it made and looks for the lists the browser would refuse.
//
// Input: one byte of settings (bits 0-5: a block size, 0 for the whole text
// at once; bit 6: a default zone), then the file's bytes. The text is read
// twice, in one piece and in blocks of that size: every entry, warning and
// CRC must come out the same, wherever the blocks cut the lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "compiler/index_writer.h"
#include "compiler/nodelist_parser.h"

namespace {

struct Result {
    std::vector<CompiledEntry> entries;
    std::vector<ParseWarning> warnings;
    std::size_t warning_count = 0;
    ParseCounts counts;
    ListCrc crc;
};

Result read(const char* data, std::size_t size, std::size_t block, int default_zone) {
    EntryStore store;
    ParseWarnings warnings(50);
    NodelistParser parser(1, default_zone, store, warnings);
    if (block == 0) block = size ? size : 1;
    for (std::size_t at = 0; at < size; at += block)
        parser.feed(data + at, size - at < block ? size - at : block);
    Result result;
    result.counts = parser.finish();
    result.crc = parser.crc();
    store.for_each([&](const CompiledEntry& e) { result.entries.push_back(e); });
    result.warnings = warnings.kept();
    result.warning_count = warnings.count();
    return result;
}

bool same(const CompiledEntry& a, const CompiledEntry& b) {
    return a.key == b.key && a.line_offset == b.line_offset && a.region_or_hub == b.region_or_hub &&
           a.file_number == b.file_number && a.boss_context == b.boss_context;
}

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t block = data[0] & 0x3F;
    const int default_zone = data[0] & 0x40 ? 2 : -1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    Result whole = read(text, length, 0, default_zone);
    Result blocks = read(text, length, block, default_zone);
    check(whole.entries.size() == blocks.entries.size());
    for (std::size_t i = 0; i < whole.entries.size(); ++i)
        check(same(whole.entries[i], blocks.entries[i]));
    check(whole.warning_count == blocks.warning_count);
    check(whole.warnings.size() == blocks.warnings.size());
    for (std::size_t i = 0; i < whole.warnings.size(); ++i)
        check(whole.warnings[i].line == blocks.warnings[i].line &&
              whole.warnings[i].text == blocks.warnings[i].text);
    check(whole.counts.entries == whole.entries.size());
    check(whole.crc.announced == blocks.crc.announced && whole.crc.found == blocks.crc.found);
    for (const CompiledEntry& e : whole.entries) check(e.line_offset < length || length == 0);

    EntryStore store;
    for (const CompiledEntry& e : whole.entries) store.push_back(e);
    SortedEntries sorted = sort_entries(store);
    check(sorted.size() <= whole.entries.size());
    std::uint64_t before = 0;
    sorted.for_each([&](const CompiledEntry& e) {
        check(before <= e.key);
        before = e.key;
    });
    for (const OversizedList& list : oversized_lists(sorted, 2))
        check(list.elements > 2 && list.file_number == 1);

    // The runs taken as they come merge into the same order; with room for
    // all of them in memory no temporary file is made.
    EntryRuns runs(".", whole.entries.size() + 1);
    EntryStore again;
    std::string error;
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
        again.push_back(whole.entries[i]);
        if (i % 7 == 0) check(runs.take(again, false, error));
    }
    check(runs.take(again, true, error));
    std::vector<std::uint32_t> merged, expected;
    check(runs.merge(
        [&](std::span<const CompiledEntry> piece) {
            for (const CompiledEntry& e : piece) merged.push_back(e.line_offset);
        },
        error));
    sorted.for_each([&](const CompiledEntry& e) { expected.push_back(e.line_offset); });
    check(merged == expected);
    return 0;
}
