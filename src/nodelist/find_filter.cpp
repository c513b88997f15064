// SPDX-License-Identifier: MIT
#include "nodelist/find_filter.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/upper_case.h"
#include "nodelist/whole_line.h"

const std::array<char, 256>& upper_case_bytes() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int b = 1; b < 256; ++b) {
            char one[2] = {static_cast<char>(b), '\0'};
            to_upper_text(one);
            t[static_cast<std::size_t>(b)] = one[0];
        }
        return t;
    }();
    return table;
}

FindFilter::FindFilter(std::string needle) : needle_(std::move(needle)) {
    every_line_ = needle_.empty();
    no_line_ = std::any_of(needle_.begin(), needle_.end(), ends_nodelist_line);
}

namespace {
std::uint32_t clamp_offset(std::uint64_t offset) {
    return offset > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(offset);
}

// Upper-cases bytes as to_upper_text does: "a" to "z" by arithmetic that the
// compiler turns into vector code, 64 bytes at a time, and the rare bytes
// from 80h on through the table.
void upper_case_block(char* data, std::size_t size, const std::array<char, 256>& upper) {
    constexpr std::size_t STRIDE = 64;
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    std::size_t i = 0;
    for (; i + STRIDE <= size; i += STRIDE) {
        unsigned char high = 0;
        for (std::size_t k = 0; k < STRIDE; ++k) {
            const unsigned char c = bytes[i + k];
            high |= c;
            bytes[i + k] = static_cast<unsigned char>(
                c - (static_cast<unsigned char>(c - 'a') < 26 ? 0x20 : 0));
        }
        if (high & 0x80)
            for (std::size_t k = 0; k < STRIDE; ++k)
                if (bytes[i + k] & 0x80) data[i + k] = upper[bytes[i + k]];
    }
    for (; i < size; ++i) data[i] = upper[bytes[i]];
}

// The index of the first byte of the line that holds data[at], or 0 when
// that line began before the buffer.
std::size_t line_start_in(const char* data, std::size_t at) {
    while (at > 0 && !ends_nodelist_line(data[at - 1])) --at;
    return at;
}
} // namespace

bool FindFilter::search_block(int file_number, FileHandle& file) {
    Scan& scan = scans_[std::size_t(file_number)];
    std::vector<LineMatch>& lines = lines_[std::size_t(file_number)];
    const std::size_t length = needle_.size();
    // The last length - 1 bytes of a block stay for the next one, so that a
    // text split between two blocks is found.
    const std::size_t carry = length - 1;
    if (scan.buffer.empty()) scan.buffer.resize(FIND_BLOCK_SIZE + carry);
    char* data = scan.buffer.data();
    // Others read the file between two blocks.
    const std::size_t got =
        file.seek(scan.next_read) ? file.read(data + scan.held, FIND_BLOCK_SIZE) : 0;
    if (got == 0) {
        scan.ended = true;
        return false;
    }
    scan.next_read += got;
    upper_case_block(data + scan.held, got, upper_case_bytes());
    const std::size_t size = scan.held + got;
    const std::uint64_t base = scan.base;

    // The line of the last match, so that more matches in one line need
    // no second walk back to its start.
    std::size_t line_end = 0;
    std::uint64_t line_start = 0;
    std::size_t from = 0;
    while (size - from >= length) {
        const void* hit = ::memmem(data + from, size - from, needle_.data(), length);
        if (!hit) break;
        const std::size_t place = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        if (place >= line_end) {
            const std::size_t start = line_start_in(data, place);
            line_start = start == 0 ? scan.first_line_start : base + start;
            line_end = place + length;
            while (line_end < size && !ends_nodelist_line(data[line_end])) ++line_end;
        }
        // No record can point at a line that starts beyond 32-bit offsets.
        if (line_start <= UINT32_MAX) {
            const std::uint32_t last = clamp_offset(base + place);
            if (!lines.empty() && lines.back().line_start == line_start)
                lines.back().last_place = last;
            else
                lines.push_back({static_cast<std::uint32_t>(line_start), last});
        }
        from = place + 1;
    }

    // Every match that starts before the kept bytes is noted: so are all
    // matches of the lines that end there.
    const std::size_t kept = std::min(carry, size);
    for (std::size_t end = size - kept; end > 0; --end)
        if (ends_nodelist_line(data[end - 1])) {
            scan.lines_done = std::max(scan.lines_done, base + end);
            break;
        }
    const std::size_t start = line_start_in(data, size - kept);
    if (start > 0) scan.first_line_start = base + start;
    std::memmove(data, data + size - kept, kept);
    scan.base = base + size - kept;
    scan.held = kept;
    return true;
}

bool FindFilter::load(int file_number, FileHandle& file, const std::function<bool()>& keep_going) {
    if (file_number < 1 || file_number > int(MAX_NODELIST_FILES) ||
        loaded_[std::size_t(file_number)])
        return true;
    if (!every_line_ && !no_line_) {
        while (search_block(file_number, file))
            if (keep_going && !keep_going()) {
                lines_[std::size_t(file_number)].clear();
                scans_[std::size_t(file_number)] = Scan();
                return false;
            }
    }
    loaded_[std::size_t(file_number)] = true;
    return true;
}

bool FindFilter::matches(const IndexRecord& record) const {
    if (every_line_) return true;
    if (no_line_) return false;
    const int number = record.file_number();
    if (number < 1 || number > int(MAX_NODELIST_FILES) || !loaded_[std::size_t(number)])
        return false;
    return matches_offset(number, record.line_offset);
}

bool FindFilter::matches_at(const IndexRecord& record, FileHandle& file) {
    if (every_line_) return true;
    if (no_line_) return false;
    const int number = record.file_number();
    if (number < 1 || number > int(MAX_NODELIST_FILES)) return false;
    if (!loaded_[std::size_t(number)]) {
        const Scan& scan = scans_[std::size_t(number)];
        while (scan.lines_done <= record.line_offset && search_block(number, file)) {
        }
        if (scan.ended) loaded_[std::size_t(number)] = true;
    }
    return matches_offset(number, record.line_offset);
}

bool FindFilter::matches_offset(int file_number, std::uint32_t offset) const {
    const std::vector<LineMatch>& lines = lines_[std::size_t(file_number)];
    auto after = std::upper_bound(
        lines.begin(), lines.end(), offset,
        [](std::uint32_t at, const LineMatch& line) { return at < line.line_start; });
    if (after == lines.begin()) return false;
    return offset <= std::prev(after)->last_place;
}

bool FindFilter::matches_line(std::string_view upper_line) const {
    if (every_line_) return true;
    if (no_line_) return false;
    return upper_line.find(needle_) != std::string_view::npos;
}

// ---------------------------------------------------------------- FindStream

namespace {

// The blocks of a stream: the first read after a jump is small (the entries
// of one net), each read that carries on doubles, up to STREAM_BLOCK.
constexpr std::size_t STREAM_BLOCK = 256 * 1024;
constexpr std::size_t STREAM_FIRST_READ = 4 * 1024;
// The bytes of an entry's line that a new block keeps before it, so that a
// line that crosses the end of a block is given from the block.
constexpr std::size_t STREAM_KEEP = 4 * 1024;

#if defined(__SSE2__)
// The SSE2 forms below do what their plain loops do, 16 bytes at a time; the
// plain loops do the rest, and everything where SSE2 is missing.
__m128i load16(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bit k set: byte k of the 16 at at ends a line.
unsigned line_end_bits(const char* at) {
    const __m128i v = load16(at);
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1a')));
    return unsigned(_mm_movemask_epi8(ends));
}
#endif

// The first line end in [from, to), or to.
const char* first_line_end(const char* from, const char* to) {
#if defined(__SSE2__)
    for (; to - from >= 16; from += 16)
        if (const unsigned bits = line_end_bits(from)) return from + __builtin_ctz(bits);
#endif
    for (; from < to; ++from)
        if (ends_nodelist_line(*from)) return from;
    return to;
}

// The last line end in [from, to), or null.
const char* last_line_end(const char* from, const char* to) {
#if defined(__SSE2__)
    for (; to - from >= 16; to -= 16)
        if (const unsigned bits = line_end_bits(to - 16))
            return to - 16 + (31 - __builtin_clz(bits));
#endif
    while (to > from)
        if (ends_nodelist_line(*--to)) return to;
    return nullptr;
}

// Whether the bytes at at, upper-cased through upper, are the needle's
// between its first and its last byte.
bool inner_bytes_match(const char* at, const std::string& needle,
                       const std::array<char, 256>& upper) {
    for (std::size_t k = 1; k + 1 < needle.size(); ++k)
        if (upper[static_cast<unsigned char>(at[k])] != needle[k]) return false;
    return true;
}

// Bit k set where the needle's first and last bytes, upper-cased through
// upper, stand at at + k, for k below count: the slow way, for a block with
// bytes from 80h on.
unsigned candidates_by_table(const char* at, unsigned count, const std::string& needle,
                             const std::array<char, 256>& upper) {
    unsigned bits = 0;
    const std::size_t last = needle.size() - 1;
    for (unsigned k = 0; k < count; ++k)
        if (upper[static_cast<unsigned char>(at[k])] == needle.front() &&
            upper[static_cast<unsigned char>(at[k + last])] == needle.back())
            bits |= 1u << k;
    return bits;
}

// The bit that a byte gains before it is compared with b, a byte of the
// upper-cased needle: 20h where b is a letter, else none. An ASCII byte c
// upper-cases to b exactly when c | case_fold_bit(b) == b | case_fold_bit(b),
// which needs one operation in a vector register.
char case_fold_bit(char b) {
    return b >= 'A' && b <= 'Z' ? 0x20 : 0;
}

#if defined(__x86_64__)
// The 32-byte form of the SSE2 loop of search_folded, where the processor has
// AVX2: the blocks of 32 places from from on, up to last_start; from is left
// at the first place not searched.
[[gnu::target("avx2")]] const char* search_folded_avx2(const char*& from, const char* last_start,
                                                       const std::string& needle,
                                                       const std::array<char, 256>& upper) {
    const std::size_t length = needle.size();
    const char fold_first = case_fold_bit(needle.front()), fold_last = case_fold_bit(needle.back());
    const __m256i fold_firsts = _mm256_set1_epi8(fold_first);
    const __m256i fold_lasts = _mm256_set1_epi8(fold_last);
    const __m256i want_first = _mm256_set1_epi8(static_cast<char>(needle.front() | fold_first));
    const __m256i want_last = _mm256_set1_epi8(static_cast<char>(needle.back() | fold_last));
    for (; from + 31 <= last_start; from += 32) {
        const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i lasts =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + length - 1));
        unsigned bits;
        if (_mm256_movemask_epi8(_mm256_or_si256(firsts, lasts)) == 0) {
            bits = unsigned(_mm256_movemask_epi8(_mm256_and_si256(
                _mm256_cmpeq_epi8(_mm256_or_si256(firsts, fold_firsts), want_first),
                _mm256_cmpeq_epi8(_mm256_or_si256(lasts, fold_lasts), want_last))));
        } else
            bits = candidates_by_table(from, 32, needle, upper);
        for (; bits; bits &= bits - 1) {
            const char* at = from + __builtin_ctz(bits);
            if (inner_bytes_match(at, needle, upper)) return at;
        }
    }
    return nullptr;
}
#endif

// The first place in [from, to) where the bytes, upper-cased through upper,
// are the needle (upper-cased, not empty), or null. The bytes are searched as
// they stand, so that they need no upper-cased copy. The SSE2 form (and the
// AVX2 one) tests the needle's first and last bytes at 16 (32) places at
// once, the ASCII letters folded in the registers (the bytes from 80h on
// through the table, where a block has them), and compares the rest only
// where both are there; the plain loop does the rest.
const char* search_folded(const char* from, const char* to, const std::string& needle,
                          const std::array<char, 256>& upper) {
    const std::size_t length = needle.size();
    if (std::size_t(to - from) < length) return nullptr;
    const char* const last_start = to - length;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        if (const char* hit = search_folded_avx2(from, last_start, needle, upper)) return hit;
#endif
#if defined(__SSE2__)
    const char fold_first = case_fold_bit(needle.front()), fold_last = case_fold_bit(needle.back());
    const __m128i fold_firsts = _mm_set1_epi8(fold_first);
    const __m128i fold_lasts = _mm_set1_epi8(fold_last);
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(needle.front() | fold_first));
    const __m128i want_last = _mm_set1_epi8(static_cast<char>(needle.back() | fold_last));
    for (; from + 15 <= last_start; from += 16) {
        const __m128i firsts = load16(from);
        const __m128i lasts = load16(from + length - 1);
        unsigned bits;
        if (_mm_movemask_epi8(_mm_or_si128(firsts, lasts)) == 0)
            bits = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(firsts, fold_firsts), want_first),
                              _mm_cmpeq_epi8(_mm_or_si128(lasts, fold_lasts), want_last))));
        else
            bits = candidates_by_table(from, 16, needle, upper);
        for (; bits; bits &= bits - 1) {
            const char* at = from + __builtin_ctz(bits);
            if (inner_bytes_match(at, needle, upper)) return at;
        }
    }
#endif
    for (; from <= last_start; ++from)
        if (candidates_by_table(from, 1, needle, upper) && inner_bytes_match(from, needle, upper))
            return from;
    return nullptr;
}

} // namespace

FindStream::FindStream(std::string_view needle, FileHandle& file)
    : needle_(needle), file_(&file),
      no_line_(std::any_of(needle.begin(), needle.end(), ends_nodelist_line)),
      searching_(!needle.empty() && !no_line_),
      capacity_(STREAM_BLOCK + std::max(needle.empty() ? 0 : needle.size() - 1, STREAM_KEEP)),
      raw_(std::make_unique_for_overwrite<char[]>(capacity_)), last_line_end_(NONE) {}

void FindStream::fill(std::uint64_t keep) {
    const std::uint64_t end = base_ + size_;
    const bool follows = size_ > 0 && keep >= base_ && keep <= end + STREAM_FIRST_READ;
    read_size_ = follows ? std::min(2 * read_size_, STREAM_BLOCK) : STREAM_FIRST_READ;
    std::size_t kept = 0;
    if (keep >= base_ && keep < end) {
        kept = std::size_t(end - keep);
        std::memmove(raw_.get(), raw_.get() + (keep - base_), kept);
    }
    base_ = keep;
    size_ = kept;
    // What is kept is at most the needle's length or STREAM_KEEP; room stays
    // for a whole read.
    const std::size_t room = std::min(read_size_, capacity_ - kept);
    const std::size_t got = file_->seek(keep + kept) ? file_->read(raw_.get() + kept, room) : 0;
    size_ += got;
    at_end_ = got == 0;
    const char* last = last_line_end(raw_.get(), raw_.get() + size_);
    last_line_end_ = last ? base_ + std::uint64_t(last - raw_.get()) : NONE;
}

void FindStream::search_window(std::uint64_t offset) {
    const char* hit = search_folded(raw_.get() + (search_from_ - base_), raw_.get() + size_,
                                    needle_, upper_case_bytes());
    if (!hit) {
        search_from_ = base_ + size_ - needle_.size() + 1;
        return;
    }
    found_ = true;
    next_ = base_ + std::uint64_t(hit - raw_.get());
    // The bytes before the window hold no line end from offset on: a block
    // starts after offset only when offset's line went on to its end.
    const std::uint64_t floor = std::max(offset, base_);
    const char* end = last_line_end(raw_.get() + (floor - base_), raw_.get() + (next_ - base_));
    next_line_ = end ? base_ + std::uint64_t(end - raw_.get()) + 1 : offset;
}

std::string_view FindStream::line_from(std::uint64_t offset, std::uint64_t after) {
    if (offset >= base_) {
        const char* stop = first_line_end(raw_.get() + (after - base_), raw_.get() + size_);
        if (stop < raw_.get() + size_ || at_end_)
            return {raw_.get() + (offset - base_),
                    std::size_t(stop - raw_.get() - (offset - base_))};
    }
    // The line goes on past the window, or began before it.
    read_whole_line(*file_, offset, long_line_);
    return long_line_;
}

LineFind FindStream::find_further(std::uint32_t offset, std::string_view& line) {
    if (no_line_) return LineFind::NO_MATCH;
    const std::uint64_t at = offset;
    // What is known holds from point_ on.
    if (at < point_ || (found_ && next_ < at)) {
        found_ = false;
        search_from_ = at;
    } else if (!found_ && search_from_ != NONE) {
        search_from_ = std::max(search_from_, at);
    }
    point_ = at;

    if (needle_.empty()) {
        if (at < base_ || at >= base_ + size_) fill(at);
        if (size_ == 0) return LineFind::PAST_END;
        line = line_from(at, at);
        return LineFind::MATCH;
    }
    const std::size_t length = needle_.size();
    for (;;) {
        if (found_) {
            if (next_line_ > at) return LineFind::NO_MATCH;
            line = line_from(at, next_ + length);
            return LineFind::MATCH;
        }
        if (search_from_ == NONE) return LineFind::NO_MATCH;
        const std::uint64_t end = base_ + size_;
        const bool in_window = search_from_ >= base_ && search_from_ <= end;
        if (in_window) {
            if (search_from_ + length <= end) {
                search_window(at);
                continue;
            }
            if (at_end_) {
                search_from_ = NONE;
                continue;
            }
            // Searched to the window's end: a line that ends in it is done.
            if (last_line_end_ != NONE && last_line_end_ >= at) return LineFind::NO_MATCH;
        }
        fill(in_window && at >= base_ && end - at <= STREAM_KEEP ? at : search_from_);
    }
}
