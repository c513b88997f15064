// SPDX-License-Identifier: MIT
#include "compiler/list_crc.h"

#include "platform/cpu_features.h"

#include <array>
#include <cstdio>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// A world list is some three million bytes, checked on every compile: with
// carry-less multiplication the check takes 64 bytes a step.
//
// The CRC of a text D of n bytes, continuing crc, is (crc * x^8n + D * x^16)
// mod P, read as polynomials over GF(2) with the first byte's top bit
// highest. So crc goes into D's first two bytes, and D, taken 16 bytes (a
// polynomial of degree below 128) at a time, is folded in four lanes: a lane
// A = H * x^64 + L moves forward by k bits as H * (x^(k+64) mod P) + L * (x^k
// mod P), which is congruent to A * x^k and again fits in 128 bits. The four
// lanes are then summed, each moved to its place, into one 16-byte value
// congruent to D, whose CRC by table is D * x^16 mod P.
constexpr std::uint64_t x_power_mod(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x10000 | CRC_POLYNOMIAL;
    }
    return r;
}

constexpr std::size_t FOLD_STEP = 64;

// 16 bytes as a polynomial: the first byte highest.
[[gnu::target("ssse3")]] inline __m128i high_first(__m128i bytes) {
    return _mm_shuffle_epi8(bytes,
                            _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

[[gnu::target("ssse3")]] inline __m128i load(const unsigned char* at) {
    return high_first(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// A lane moved forward by BITS bits. The constants are the compiler's work:
// worked out at run time they would cost more than folding a few kilobytes.
template <unsigned BITS>
[[gnu::target("pclmul,ssse3")]] __m128i fold(__m128i lane) {
    constexpr auto high = static_cast<long long>(x_power_mod(BITS + 64));
    constexpr auto low = static_cast<long long>(x_power_mod(BITS));
    const __m128i k = _mm_set_epi64x(high, low);
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

// The CRC of the text whose last 64 bytes the four lanes hold, the lanes
// before them folded in: the lanes folded into one, which the table finishes.
[[gnu::target("pclmul,ssse3")]] std::uint16_t crc_of_lanes(const __m128i lanes[4]) {
    const __m128i sum = _mm_xor_si128(_mm_xor_si128(fold<384>(lanes[0]), fold<256>(lanes[1])),
                                      _mm_xor_si128(fold<128>(lanes[2]), lanes[3]));
    alignas(16) unsigned char folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), high_first(sum));
    return list_crc_update_by_table(LIST_CRC_INITIAL, reinterpret_cast<const char*>(folded),
                                    sizeof folded);
}

// size: a multiple of FOLD_STEP, not 0.
[[gnu::target("pclmul,ssse3")]] std::uint16_t
crc_by_folding(std::uint16_t crc, const unsigned char* bytes, std::size_t size) {
    __m128i lanes[4];
    for (int i = 0; i < 4; ++i) lanes[i] = load(bytes + 16 * i);
    lanes[0] = _mm_xor_si128(lanes[0], _mm_set_epi64x(static_cast<long long>(crc) << 48, 0));
    // The constants of the loop, outside it.
    constexpr auto high = static_cast<long long>(x_power_mod(8 * FOLD_STEP + 64));
    constexpr auto low = static_cast<long long>(x_power_mod(8 * FOLD_STEP));
    const __m128i step = _mm_set_epi64x(high, low);
    for (std::size_t at = FOLD_STEP; at < size; at += FOLD_STEP)
        for (int i = 0; i < 4; ++i)
            lanes[i] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lanes[i], step, 0x00),
                                                   _mm_clmulepi64_si128(lanes[i], step, 0x11)),
                                     load(bytes + at + 16 * i));
    return crc_of_lanes(lanes);
}

// Folding where the processor can, else the table.
CrcFolding best_folding() {
    static const CrcFolding way = [] {
#if defined(QV_ABLATE_CRC) // the ablation benchmark's build without the folding
        return CrcFolding::NONE;
#endif
        return cpu_has(CpuFeature::PCLMUL) && cpu_has(CpuFeature::SSSE3) ? CrcFolding::LANES
                                                                         : CrcFolding::NONE;
    }();
    return way;
}
#else
CrcFolding best_folding() {
    return CrcFolding::NONE;
}
#endif

} // namespace

std::uint16_t list_crc_update_by_table(std::uint16_t crc, const char* data, std::size_t size) {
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

bool list_crc_folding_available(CrcFolding way) {
    return way == CrcFolding::NONE || way == best_folding();
}

std::uint16_t list_crc_update_folding(CrcFolding way, std::uint16_t crc, const char* data,
                                      std::size_t size) {
#if defined(__x86_64__)
    // Below a few steps the table is as quick.
    if (size >= 4 * FOLD_STEP && way != CrcFolding::NONE) {
        const std::size_t lead = size % FOLD_STEP;
        crc = list_crc_update_by_table(crc, data, lead);
        const auto* rest = reinterpret_cast<const unsigned char*>(data) + lead;
        return crc_by_folding(crc, rest, size - lead);
    }
#else
    (void)way;
#endif
    return list_crc_update_by_table(crc, data, size);
}

std::uint16_t list_crc_update(std::uint16_t crc, const char* data, std::size_t size) {
    return list_crc_update_folding(best_folding(), crc, data, size);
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
