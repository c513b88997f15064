// SPDX-License-Identifier: MIT
#include "compiler/list_crc.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::uint16_t CRC_POLYNOMIAL = 0x1021;

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr auto CRC_TABLE = make_crc_table();

// Eight bytes a step: SLICE_TABLES[k][b] is the CRC of byte b followed by k
// zero bytes, and the CRC of eight bytes is the sum (XOR) of their parts.
constexpr std::size_t SLICE = 8;

constexpr std::array<std::array<std::uint16_t, 256>, SLICE> make_slice_tables() {
    std::array<std::array<std::uint16_t, 256>, SLICE> tables{};
    tables[0] = CRC_TABLE;
    for (std::size_t k = 1; k < SLICE; ++k)
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t before = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>((before << 8) ^ CRC_TABLE[before >> 8]);
        }
    return tables;
}

constexpr auto SLICE_TABLES = make_slice_tables();

} // namespace

std::uint16_t list_crc_update(std::uint16_t crc, const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + SLICE <= size; i += SLICE) {
        crc = static_cast<std::uint16_t>(
            SLICE_TABLES[7][bytes[i] ^ (crc >> 8)] ^ SLICE_TABLES[6][bytes[i + 1] ^ (crc & 0xFF)] ^
            SLICE_TABLES[5][bytes[i + 2]] ^ SLICE_TABLES[4][bytes[i + 3]] ^
            SLICE_TABLES[3][bytes[i + 4]] ^ SLICE_TABLES[2][bytes[i + 5]] ^
            SLICE_TABLES[1][bytes[i + 6]] ^ SLICE_TABLES[0][bytes[i + 7]]);
    }
    for (; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ bytes[i]) & 0xFF]);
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

std::string list_crc_text(std::uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(crc));
    return text;
}

TextLines::TextLines(std::string_view text) : rest_(text) {
    if (std::size_t eof = rest_.find('\x1a'); eof != std::string_view::npos)
        rest_ = rest_.substr(0, eof);
}

bool TextLines::next(std::string_view& line) {
    if (rest_.empty()) return false;
    std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
}

std::string_view first_line_of(std::string_view text) {
    TextLines lines(text);
    std::string_view line;
    return lines.next(line) ? line : std::string_view();
}

std::uint16_t list_body_crc(std::string_view text) {
    TextLines lines(text);
    std::string_view line;
    std::uint16_t crc = LIST_CRC_INITIAL;
    if (!lines.next(line)) return crc;
    while (lines.next(line)) crc = list_crc_line(crc, line);
    return crc;
}
