#include "compiler/list_crc.h"

#include <array>

namespace {

constexpr std::uint16_t CRC_POLYNOMIAL = 0x1021;

// CRC_TABLES[0] is the classic table of one byte; CRC_TABLES[k] holds what a
// byte contributes when k more bytes follow it, so that eight bytes are taken
// in one step of independent look-ups instead of a chain of eight.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1);
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::uint16_t previous = tables[k - 1][byte];
            tables[k][byte] =
                static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    return tables;
}

constexpr CrcTables CRC_TABLES = make_crc_tables();

std::uint16_t crc_byte(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLES[0][((crc >> 8) ^ byte) & 0xFF]);
}

} // namespace

std::uint16_t list_crc_update(std::uint16_t crc, const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const unsigned char* b = bytes + i;
        crc = static_cast<std::uint16_t>(
            CRC_TABLES[7][(crc >> 8) ^ b[0]] ^ CRC_TABLES[6][(crc & 0xFF) ^ b[1]] ^
            CRC_TABLES[5][b[2]] ^ CRC_TABLES[4][b[3]] ^ CRC_TABLES[3][b[4]] ^ CRC_TABLES[2][b[5]] ^
            CRC_TABLES[1][b[6]] ^ CRC_TABLES[0][b[7]]);
    }
    for (; i < size; ++i) crc = crc_byte(crc, bytes[i]);
    return crc;
}

std::uint16_t list_crc_line(std::uint16_t crc, std::string_view line_without_end) {
    return list_crc_update(list_crc_update(crc, line_without_end), "\r\n", 2);
}

std::optional<std::uint16_t> header_crc(std::string_view first_line) {
    while (!first_line.empty() && (first_line.back() == '\r' || first_line.back() == '\n' ||
                                   first_line.back() == ' ' || first_line.back() == '\t'))
        first_line.remove_suffix(1);
    if (first_line.empty() || first_line.front() != ';') return std::nullopt;
    const auto colon = first_line.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = first_line.substr(colon + 1);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}
