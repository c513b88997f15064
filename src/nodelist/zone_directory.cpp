// SPDX-License-Identifier: MIT
#include "nodelist/zone_directory.h"

#include <cstring>
#include <sys/stat.h>

#include "platform/files.h"

namespace {

constexpr std::size_t SIZE_AT = 4, INODE_AT = 12, SECONDS_AT = 20, NANOSECONDS_AT = 28,
                      COUNT_AT = 32, HEADER_LENGTH_AT = 36;

} // namespace

std::optional<IndexIdentity> index_identity(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return IndexIdentity{std::uint64_t(info.st_size), std::uint64_t(info.st_ino),
                         std::int64_t(info.st_mtim.tv_sec), std::uint32_t(info.st_mtim.tv_nsec)};
}

std::vector<std::uint8_t> encode_zone_directory(const IndexIdentity& identity,
                                                std::span<const std::uint8_t> header,
                                                std::span<const IndexRecord> zones) {
    std::vector<std::uint8_t> bytes(ZONE_DIRECTORY_HEADER_SIZE + header.size() +
                                    INDEX_RECORD_SIZE * zones.size());
    std::uint8_t* p = bytes.data();
    std::memcpy(p, ZONE_DIRECTORY_MAGIC, sizeof ZONE_DIRECTORY_MAGIC);
    put_u64(p + SIZE_AT, identity.size);
    put_u64(p + INODE_AT, identity.inode);
    put_u64(p + SECONDS_AT, std::uint64_t(identity.seconds));
    put_u32(p + NANOSECONDS_AT, identity.nanoseconds);
    put_u32(p + COUNT_AT, std::uint32_t(zones.size()));
    put_u16(p + HEADER_LENGTH_AT, std::uint16_t(header.size()));
    if (!header.empty()) std::memcpy(p + ZONE_DIRECTORY_HEADER_SIZE, header.data(), header.size());
    p += ZONE_DIRECTORY_HEADER_SIZE + header.size();
    for (const IndexRecord& zone : zones) {
        encode_record(zone, p);
        p += INDEX_RECORD_SIZE;
    }
    return bytes;
}

std::optional<std::vector<IndexRecord>>
decode_zone_directory(std::span<const std::uint8_t> bytes, const IndexIdentity& identity,
                      std::span<const std::uint8_t> header, int file_count,
                      std::uint64_t record_count, std::size_t most) {
    const std::uint8_t* p = bytes.data();
    if (bytes.size() < ZONE_DIRECTORY_HEADER_SIZE ||
        std::memcmp(p, ZONE_DIRECTORY_MAGIC, sizeof ZONE_DIRECTORY_MAGIC) != 0)
        return std::nullopt;
    const IndexIdentity written{get_u64(p + SIZE_AT), get_u64(p + INODE_AT),
                                std::int64_t(get_u64(p + SECONDS_AT)), get_u32(p + NANOSECONDS_AT)};
    const std::uint64_t count = get_u32(p + COUNT_AT);
    const std::size_t header_length = get_u16(p + HEADER_LENGTH_AT);
    if (!(written == identity) || header_length != header.size() ||
        count > std::min<std::uint64_t>(record_count, ZONE_DIRECTORY_MOST_ZONES) ||
        bytes.size() != ZONE_DIRECTORY_HEADER_SIZE + header_length + INDEX_RECORD_SIZE * count ||
        (header_length > 0 &&
         std::memcmp(p + ZONE_DIRECTORY_HEADER_SIZE, header.data(), header_length) != 0))
        return std::nullopt;

    std::vector<IndexRecord> zones;
    zones.reserve(std::size_t(std::min<std::uint64_t>(count, most)));
    p += ZONE_DIRECTORY_HEADER_SIZE + header_length;
    for (std::uint64_t k = 0; k < count; ++k, p += INDEX_RECORD_SIZE) {
        const IndexRecord zone = decode_record(p);
        if ((!zones.empty() && zone.address.zone <= zones.back().address.zone) ||
            zone.file_number() < 1 || zone.file_number() > file_count ||
            (zone.flags & ELEMENT_MARKED) != 0)
            return std::nullopt;
        if (zones.size() < most)
            zones.push_back(zone);
        else
            break;
    }
    return zones;
}

std::optional<std::vector<IndexRecord>>
read_zone_directory(const std::string& path, int index_fd, std::span<const std::uint8_t> header,
                    int file_count, std::uint64_t record_count, std::size_t most) {
    const std::optional<IndexIdentity> identity = index_identity(index_fd);
    if (!identity) return std::nullopt;
    FileHandle file = open_read_only(path.c_str());
    if (!file.is_open()) return std::nullopt;
    const std::int64_t length = file.length();
    constexpr std::size_t LARGEST = ZONE_DIRECTORY_HEADER_SIZE + INDEX_HEADER_SIZE +
                                    INDEX_RECORD_SIZE * ZONE_DIRECTORY_MOST_ZONES;
    if (length < 0 || std::uint64_t(length) > LARGEST) return std::nullopt;
    // One byte more than the file holds tells that it grew since.
    std::vector<std::uint8_t> bytes(std::size_t(length) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = file.read(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return decode_zone_directory(bytes, *identity, header, file_count, record_count, most);
}
