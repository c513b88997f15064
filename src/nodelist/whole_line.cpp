// SPDX-License-Identifier: MIT
#include "nodelist/whole_line.h"

#include <algorithm>
#include <cstring>

#include "nodelist/find_filter.h"

namespace {

// The first line end (ends_nodelist_line) in [begin, end), or end. Looked for
// a short block at a time with the library's byte search: a test of each
// byte makes a list load a tenth slower than the 149-byte reads were.
const char* line_end(const char* begin, const char* end) {
    constexpr std::size_t BLOCK = 256;
    while (begin < end) {
        const char* block_end = begin + std::min<std::size_t>(std::size_t(end - begin), BLOCK);
        const char* stop = block_end;
        for (char c : {'\n', '\r', '\x1a'})
            if (const void* at = std::memchr(begin, c, std::size_t(stop - begin)))
                stop = static_cast<const char*>(at);
        if (stop < block_end) return stop;
        begin = block_end;
    }
    return end;
}

} // namespace

void read_whole_line(FileHandle& file, std::uint64_t offset, std::string& line) {
    line.clear();
    constexpr std::size_t PIECE = 256; // most lines fit one piece
    char piece[PIECE];
    if (!file.seek(offset)) return;
    for (;;) {
        const std::size_t got = file.read(piece, sizeof piece);
        const char* end = piece + got;
        const char* stop = line_end(piece, end);
        line.append(piece, static_cast<std::size_t>(stop - piece));
        if (stop < end || got < sizeof piece) return;
    }
}

// A window that carries on from the one before is read twice as large, up to
// WINDOW_SIZE; one elsewhere starts small again, so that lines far apart in
// the file (the zones of a large list) cost a short read each, not a window.
bool WholeLineReader::fill(std::uint64_t offset) {
    constexpr std::size_t SMALLEST = 1024;
    const bool follows = window_size_ > 0 && offset >= window_start_ &&
                         offset - window_start_ <= window_size_ + SMALLEST;
    read_size_ = follows ? std::min(2 * read_size_, WINDOW_SIZE) : SMALLEST;
    window_start_ = offset;
    window_size_ = file_ ? file_->read_at(offset, window_.get(), read_size_) : 0;
    return window_size_ > 0;
}

bool WholeLineReader::read(std::uint32_t offset, std::string& line) {
    line.clear();
    std::uint64_t at = offset;
    if ((at < window_start_ || at >= window_start_ + window_size_) && !fill(at)) return false;
    for (;;) {
        const char* begin = window_.get() + (at - window_start_);
        const char* end = window_.get() + window_size_;
        const char* stop = line_end(begin, end);
        line.append(begin, stop);
        if (stop < end) return true;
        // The line goes on past the window, or the file ends here.
        at = window_start_ + window_size_;
        if (!fill(at)) return true;
    }
}
