// SPDX-License-Identifier: MIT
// The zone directory VIZIR.ZON beside the index: the zone list's elements as
// the compiler found them while it wrote the index, so that the browser's
// first screen need not search the records for the zones. It is an aid, not
// a part of the index: it names the index it belongs to (its size, inode and
// time of last change, and its whole header), and a directory that does not
// match the open index, or that is damaged, is ignored and the records are
// searched as before.
//
//   offset 0     4 bytes   "QVZN"
//   offset 4     8 bytes   the index's size in bytes
//   offset 12    8 bytes   its inode number
//   offset 20    8 bytes   its time of last change: seconds (signed)
//   offset 28    4 bytes   and nanoseconds
//   offset 32    4 bytes   zone count Z
//   offset 36    2 bytes   header length H (the index's bytes before its records)
//   offset 38    H bytes   the index's header
//   offset 38+H  15 x Z    IndexRecord, one a zone in address order, with
//                          ELEMENT_HAS_CHILDREN where the zone has more records
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nodelist/index_format.h"

inline constexpr const char* ZONE_DIRECTORY_NAME = "VIZIR.ZON";
inline constexpr char ZONE_DIRECTORY_MAGIC[4] = {'Q', 'V', 'Z', 'N'};
inline constexpr std::size_t ZONE_DIRECTORY_HEADER_SIZE = 38;
// Zone numbers are 16 bits: no index holds more zones.
inline constexpr std::size_t ZONE_DIRECTORY_MOST_ZONES = 65536;

// What tells one index file from another: it changes whenever the file is
// written again.
struct IndexIdentity {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const IndexIdentity&) const = default;
};

// The identity of the file open as fd; none when fstat fails.
std::optional<IndexIdentity> index_identity(int fd);

// The bytes of a zone directory of the index with identity and header.
std::vector<std::uint8_t> encode_zone_directory(const IndexIdentity& identity,
                                                std::span<const std::uint8_t> header,
                                                std::span<const IndexRecord> zones);

// The first most zones of a directory, when bytes are a whole zone directory
// of the index with identity and header, of file_count files and
// record_count records, whose zones ascend and name files of the table;
// none otherwise.
std::optional<std::vector<IndexRecord>>
decode_zone_directory(std::span<const std::uint8_t> bytes, const IndexIdentity& identity,
                      std::span<const std::uint8_t> header, int file_count,
                      std::uint64_t record_count, std::size_t most);

// The same for the directory file at path and the index open as index_fd;
// none when the file is missing, unreadable or does not match.
std::optional<std::vector<IndexRecord>>
read_zone_directory(const std::string& path, int index_fd, std::span<const std::uint8_t> header,
                    int file_count, std::uint64_t record_count, std::size_t most);
