// SPDX-License-Identifier: MIT
// The layout of the nodelist index VIZIR.IDX, shared by the index compiler
// that writes it and the browser that reads it: sizes and offsets, the
// little-endian helpers and the encoding of the file table and the records.
//
//   offset 0          4 bytes   "QVIX" (written, never interpreted)
//   offset 4          1 byte    file count F, at most MAX_NODELIST_FILES
//   offset 5          17 x F    NodelistFileEntry
//   offset 5 + 17F    15 x N    IndexRecord, sorted by address, to the end
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/address.h"

inline constexpr const char* INDEX_FILE_NAME = "VIZIR.IDX";
inline constexpr char INDEX_MAGIC[4] = {'Q', 'V', 'I', 'X'};

inline constexpr std::size_t INDEX_FILE_COUNT_OFFSET = 4;
inline constexpr std::size_t INDEX_FILE_TABLE_OFFSET = 5;
inline constexpr std::size_t FILE_ENTRY_SIZE = 17;
inline constexpr std::size_t INDEX_RECORD_SIZE = 15;
inline constexpr std::size_t MAX_NODELIST_FILES = 25;
inline constexpr std::size_t MAX_FILE_NAME_LENGTH = 12;

// The header with the largest file table: 5 + 17 x 25 = 430 bytes.
inline constexpr std::size_t INDEX_HEADER_SIZE =
    INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * MAX_NODELIST_FILES;

// The record part is read in chunks of 100 records; a shorter chunk is the last.
inline constexpr int INDEX_CHUNK_RECORDS = 100;
inline constexpr std::size_t INDEX_CHUNK_SIZE = INDEX_RECORD_SIZE * INDEX_CHUNK_RECORDS;

// The flags byte of a record: the nodelist file number in bits 0-5; the two
// upper bits are always 0 in the file and are used by the lists in memory.
inline constexpr std::uint8_t ELEMENT_FILE_MASK = 0x3F;
inline constexpr std::uint8_t ELEMENT_MARKED = 0x40;
inline constexpr std::uint8_t ELEMENT_HAS_CHILDREN = 0x80;

inline constexpr std::uint32_t first_record_offset_for(std::size_t file_count) {
    return static_cast<std::uint32_t>(INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * file_count);
}

// ---------------------------------------------------------------- little-endian helpers
inline std::uint16_t get_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put_u16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}
inline std::uint64_t get_u64(const std::uint8_t* p) {
    return std::uint64_t{get_u32(p)} | (std::uint64_t{get_u32(p + 4)} << 32);
}
// Eight bytes in one store where the processor is little-endian.
inline void put_u64(std::uint8_t* p, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, sizeof value);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// ---------------------------------------------------------------- file table entry
// Offsets inside a 17-byte file table entry.
inline constexpr std::size_t FILE_ENTRY_NAME_LENGTH = 0;
inline constexpr std::size_t FILE_ENTRY_NAME = 1;
inline constexpr std::size_t FILE_ENTRY_TIME = 13;
inline constexpr std::size_t FILE_ENTRY_DATE = 15;

struct NodelistFileEntry {
    std::uint8_t name_length = 0;
    char name[MAX_FILE_NAME_LENGTH] = {}; // the first name_length bytes count
    std::uint16_t time = 0;               // DOS time word of the nodelist file
    std::uint16_t date = 0;               // DOS date word
};

inline NodelistFileEntry decode_file_entry(const std::uint8_t* p) {
    NodelistFileEntry entry;
    entry.name_length = p[FILE_ENTRY_NAME_LENGTH];
    std::memcpy(entry.name, p + FILE_ENTRY_NAME, MAX_FILE_NAME_LENGTH);
    entry.time = get_u16(p + FILE_ENTRY_TIME);
    entry.date = get_u16(p + FILE_ENTRY_DATE);
    return entry;
}

inline void encode_file_entry(const NodelistFileEntry& entry, std::uint8_t* p) {
    p[FILE_ENTRY_NAME_LENGTH] = entry.name_length;
    std::memcpy(p + FILE_ENTRY_NAME, entry.name, MAX_FILE_NAME_LENGTH);
    put_u16(p + FILE_ENTRY_TIME, entry.time);
    put_u16(p + FILE_ENTRY_DATE, entry.date);
}

// ---------------------------------------------------------------- index record
// Offsets inside a 15-byte record.
inline constexpr std::size_t RECORD_ADDRESS = 0;
inline constexpr std::size_t RECORD_REGION_OR_HUB = 8;
inline constexpr std::size_t RECORD_FLAGS = 10;
inline constexpr std::size_t RECORD_LINE_OFFSET = 11;

struct IndexRecord {
    NodeAddress address;
    // Node 0: the region of the zone, region or net entry (0 when unknown).
    // Other nodes: the hub they are listed under (0 when none). Points: 0.
    std::uint16_t region_or_hub = 0;
    std::uint8_t flags = 0;        // file number and, in memory, the element bits
    std::uint32_t line_offset = 0; // byte offset of the entry's line in its file

    int file_number() const { return flags & ELEMENT_FILE_MASK; }
};

inline IndexRecord decode_record(const std::uint8_t* p) {
    IndexRecord record;
    record.address.zone = get_u16(p + RECORD_ADDRESS);
    record.address.net = get_u16(p + RECORD_ADDRESS + 2);
    record.address.node = get_u16(p + RECORD_ADDRESS + 4);
    record.address.point = get_u16(p + RECORD_ADDRESS + 6);
    record.region_or_hub = get_u16(p + RECORD_REGION_OR_HUB);
    record.flags = p[RECORD_FLAGS];
    record.line_offset = get_u32(p + RECORD_LINE_OFFSET);
    return record;
}

inline void encode_record(const IndexRecord& record, std::uint8_t* p) {
    put_u16(p + RECORD_ADDRESS, record.address.zone);
    put_u16(p + RECORD_ADDRESS + 2, record.address.net);
    put_u16(p + RECORD_ADDRESS + 4, record.address.node);
    put_u16(p + RECORD_ADDRESS + 6, record.address.point);
    put_u16(p + RECORD_REGION_OR_HUB, record.region_or_hub);
    p[RECORD_FLAGS] = record.flags;
    put_u32(p + RECORD_LINE_OFFSET, record.line_offset);
}
