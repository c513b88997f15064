// Reads one nodelist or pointlist text in a single pass and turns each entry
// line into an index entry: its address, its region or hub, and the offset of
// its line. Malformed lines are skipped with a warning that names the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry of the index to be, before sorting.
struct CompiledEntry {
    std::uint64_t key = 0; // zone, net, node, point packed high to low: sorts like the address
    std::uint32_t line_offset = 0;
    std::uint16_t region_or_hub = 0;
    std::uint8_t file_number = 0;
    // A node line of a pointlist that only places the points after it. It is
    // left out when a nodelist has the same node, so that the node is listed once.
    bool boss_context = false;
};

inline std::uint64_t pack_address(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                                  std::uint16_t point) {
    return (std::uint64_t{zone} << 48) | (std::uint64_t{net} << 32) | (std::uint64_t{node} << 16) |
           point;
}

struct ParseWarning {
    std::uint32_t line = 0; // 1-based line number
    std::string text;
};

struct ParseCounts {
    std::size_t entries = 0;
    std::size_t points = 0;
};

// Parses the bytes of one file (a Ctrl-Z ends them) and appends its entries to
// out. default_zone is the zone of a regional segment that has no Zone line,
// -1 for none.
ParseCounts parse_nodelist(const char* data, std::size_t size, int file_number, int default_zone,
                           std::vector<CompiledEntry>& out, std::vector<ParseWarning>& warnings);
