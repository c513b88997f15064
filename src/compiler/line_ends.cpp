#include "compiler/line_ends.h"

#include "platform/cpu_features.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr char LF = '\n';
constexpr char CTRL_Z = 0x1A;

LineEnds by_library(const char* data, std::size_t size, std::uint16_t* out) {
    if (const void* eof = std::memchr(data, CTRL_Z, size))
        size = static_cast<std::size_t>(static_cast<const char*>(eof) - data);
    std::size_t count = 0;
    for (const char* p = data; const void* lf = std::memchr(p, LF, size - (p - data));) {
        out[count++] = static_cast<std::uint16_t>(static_cast<const char*>(lf) - data);
        p = static_cast<const char*>(lf) + 1;
    }
    return {count, size};
}

#if defined(__x86_64__)

// The bits of one step's LF bytes go to out from out[count] on. The first two
// are written whatever the step holds (a nodelist line is longer than 32
// bytes, so a step seldom holds more), and only more take a loop.
inline void take(std::uint64_t lf, std::size_t at, std::uint16_t* out, std::size_t& count) {
    const auto found = static_cast<std::size_t>(__builtin_popcountll(lf));
    const auto base = static_cast<unsigned>(at);
    out[count] =
        static_cast<std::uint16_t>(base + static_cast<unsigned>(__builtin_ctzll(lf | 1ULL << 63)));
    lf &= lf - 1;
    out[count + 1] =
        static_cast<std::uint16_t>(base + static_cast<unsigned>(__builtin_ctzll(lf | 1ULL << 63)));
    lf &= lf - 1;
    if (found > 2) [[unlikely]] {
        std::size_t i = count + 2;
        for (; lf != 0; lf &= lf - 1)
            out[i++] =
                static_cast<std::uint16_t>(base + static_cast<unsigned>(__builtin_ctzll(lf)));
    }
    count += found;
}

// The LF and Ctrl-Z bits of the 64 bytes at p, one way each.
struct Sse2 {
    static void masks(const char* p, std::uint64_t& lf, std::uint64_t& ctrl_z) {
        const __m128i lf_bytes = _mm_set1_epi8(LF);
        const __m128i z_bytes = _mm_set1_epi8(CTRL_Z);
        std::uint64_t l = 0, z = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            l |= std::uint64_t{static_cast<std::uint16_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_bytes)))}
                 << (16 * i);
            z |= std::uint64_t{static_cast<std::uint16_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(v, z_bytes)))}
                 << (16 * i);
        }
        lf = l;
        ctrl_z = z;
    }
};

struct Avx2 {
    [[gnu::target("avx2")]] static void masks(const char* p, std::uint64_t& lf,
                                              std::uint64_t& ctrl_z) {
        const __m256i lf_bytes = _mm256_set1_epi8(LF);
        const __m256i z_bytes = _mm256_set1_epi8(CTRL_Z);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const auto lf_low =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf_bytes)));
        const auto lf_high =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf_bytes)));
        const auto z_low =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, z_bytes)));
        const auto z_high =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, z_bytes)));
        lf = std::uint64_t{lf_low} | std::uint64_t{lf_high} << 32;
        ctrl_z = std::uint64_t{z_low} | std::uint64_t{z_high} << 32;
    }
};

struct Avx512 {
    [[gnu::target("avx512f,avx512bw")]] static void masks(const char* p, std::uint64_t& lf,
                                                          std::uint64_t& ctrl_z) {
        const __m512i v = _mm512_loadu_si512(p);
        lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(LF));
        ctrl_z = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(CTRL_Z));
    }
};

// One step: false when it holds a Ctrl-Z, which ends the text there.
template <typename Way>
bool step(const char* p, std::size_t at, std::uint16_t* out, std::size_t& count,
          std::size_t& text_size) {
    std::uint64_t lf, ctrl_z;
    Way::masks(p, lf, ctrl_z);
    if (ctrl_z != 0) [[unlikely]] {
        const auto z = static_cast<unsigned>(__builtin_ctzll(ctrl_z));
        take(lf & ((1ULL << z) - 1), at, out, count);
        text_size = at + z;
        return false;
    }
    take(lf, at, out, count);
    return true;
}

template <typename Way>
LineEnds scan(const char* data, std::size_t size, std::uint16_t* out) {
    std::size_t count = 0;
    std::size_t text_size = size;
    std::size_t at = 0;
    for (; at + 64 <= size; at += 64)
        if (!step<Way>(data + at, at, out, count, text_size)) return {count, text_size};
    if (at < size) {
        // The last bytes, in a step of their own padded with bytes that are
        // neither LF nor Ctrl-Z.
        char last[64] = {};
        std::memcpy(last, data + at, size - at);
        step<Way>(last, at, out, count, text_size);
    }
    return {count, text_size};
}

[[gnu::flatten]] LineEnds by_sse2(const char* data, std::size_t size, std::uint16_t* out) {
    return scan<Sse2>(data, size, out);
}
[[gnu::target("avx2"), gnu::flatten]] LineEnds by_avx2(const char* data, std::size_t size,
                                                       std::uint16_t* out) {
    return scan<Avx2>(data, size, out);
}
[[gnu::target("avx512f,avx512bw"), gnu::flatten]] LineEnds
by_avx512(const char* data, std::size_t size, std::uint16_t* out) {
    return scan<Avx512>(data, size, out);
}

#endif

using Finder = LineEnds (*)(const char*, std::size_t, std::uint16_t*);

Finder finder_of(LineScan way) {
    switch (way) {
#if defined(__x86_64__)
    case LineScan::SSE2: return by_sse2;
    case LineScan::AVX2: return by_avx2;
    case LineScan::AVX512: return by_avx512;
#endif
    default: return by_library;
    }
}

// The widest way this processor has.
Finder best_finder() {
    static const Finder finder = [] {
        for (LineScan way : {LineScan::AVX512, LineScan::AVX2, LineScan::SSE2})
            if (line_scan_available(way)) return finder_of(way);
        return finder_of(LineScan::PORTABLE);
    }();
    return finder;
}

} // namespace

bool line_scan_available(LineScan way) {
    switch (way) {
    case LineScan::PORTABLE: return true;
#if defined(__x86_64__)
    case LineScan::SSE2: return true;
    case LineScan::AVX2: return cpu_has(CpuFeature::AVX2);
    case LineScan::AVX512: return cpu_has(CpuFeature::AVX512F) && cpu_has(CpuFeature::AVX512BW);
#endif
    default: return false;
    }
}

LineEnds find_line_ends(const char* data, std::size_t size, std::uint16_t* out) {
    return best_finder()(data, size, out);
}

LineEnds find_line_ends_by(LineScan way, const char* data, std::size_t size, std::uint16_t* out) {
    return finder_of(way)(data, size, out);
}
