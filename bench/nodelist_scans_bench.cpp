// SPDX-License-Identifier: MIT
// The list scans over a large index (200,000 records: 8 zones of 50 nets of
// 500 nodes, every tenth node with 4 points), probed as the browser probes it:
// the zone list with its count, the nets of the last zone, the nodes of its
// last net, and a kept list that only fills.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"

namespace {

struct LargeIndex {
    std::string dir;
    IndexRecord last_zone, last_net;

    LargeIndex() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        std::vector<std::uint8_t> bytes(first_record_offset_for(1));
        std::memcpy(bytes.data(), INDEX_MAGIC, 4);
        bytes[INDEX_FILE_COUNT_OFFSET] = 1;
        NodelistFileEntry entry;
        entry.name_length = 12;
        std::memcpy(entry.name, "NODELIST.001", 12);
        encode_file_entry(entry, bytes.data() + INDEX_FILE_TABLE_OFFSET);
        auto add = [&](NodeAddress address) {
            IndexRecord record;
            record.address = address;
            record.flags = 1;
            std::size_t at = bytes.size();
            bytes.resize(at + INDEX_RECORD_SIZE);
            encode_record(record, bytes.data() + at);
            return record;
        };
        for (std::uint16_t zone = 1; zone <= 8; ++zone) {
            last_zone = add({zone, zone, 0, 0});
            for (std::uint16_t net = 100; net < 150; ++net) {
                last_net = add({zone, net, 0, 0});
                for (std::uint16_t node = 1; node < 500; ++node) {
                    add({zone, net, node, 0});
                    if (node % 10 == 0)
                        for (std::uint16_t point = 1; point <= 4; ++point)
                            add({zone, net, node, point});
                }
            }
        }
        std::ofstream(dir + "/" + INDEX_FILE_NAME, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::snprintf(settings.nodelist_directory, NODELIST_DIRECTORY_SIZE, "%s/", dir.c_str());
        open_index();
    }
    ~LargeIndex() {
        close_index();
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
};

LargeIndex& large_index() {
    static LargeIndex index;
    return index;
}

void BM_ZoneListWithCount(benchmark::State& state) {
    large_index();
    for (auto _ : state) {
        ListSection zones;
        scan_zones(zones);
        benchmark::DoNotOptimize(zones.element_count);
    }
}
BENCHMARK(BM_ZoneListWithCount);

void BM_NetsOfTheLastZone(benchmark::State& state) {
    LargeIndex& index = large_index();
    for (auto _ : state) {
        ListSection nets;
        scan_nets(nets, first_record_offset, index.last_zone, NEW_LIST);
        benchmark::DoNotOptimize(nets.element_count);
    }
}
BENCHMARK(BM_NetsOfTheLastZone);

void BM_NodesOfTheLastNet(benchmark::State& state) {
    LargeIndex& index = large_index();
    ListSection nets;
    scan_nets(nets, first_record_offset, index.last_zone, NEW_LIST);
    for (auto _ : state) {
        ListSection nodes;
        scan_nodes(nodes, nets.section_start, index.last_net, NEW_LIST);
        benchmark::DoNotOptimize(nodes.element_count);
    }
}
BENCHMARK(BM_NodesOfTheLastNet);

void BM_KeptNodeListRefill(benchmark::State& state) {
    LargeIndex& index = large_index();
    ListSection nets, nodes;
    scan_nets(nets, first_record_offset, index.last_zone, NEW_LIST);
    scan_nodes(nodes, nets.section_start, index.last_net, NEW_LIST);
    for (auto _ : state) {
        scan_nodes(nodes, 0, IndexRecord{}, KEEP_LIST);
        benchmark::DoNotOptimize(nodes.element_count);
    }
}
BENCHMARK(BM_KeptNodeListRefill);

} // namespace

BENCHMARK_MAIN();
