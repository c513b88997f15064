#include "nodelist/whole_line.h"

#include "nodelist/find_filter.h"

void read_whole_line(FileHandle& file, std::uint64_t offset, std::string& line) {
    line.clear();
    constexpr std::size_t PIECE = 256; // most lines fit one piece
    char piece[PIECE];
    if (!file.seek(offset)) return;
    for (;;) {
        const std::size_t got = file.read(piece, sizeof piece);
        const char* end = piece + got;
        const char* stop = piece;
        while (stop < end && !ends_nodelist_line(*stop)) ++stop;
        line.append(piece, static_cast<std::size_t>(stop - piece));
        if (stop < end || got < sizeof piece) return;
    }
}

bool WholeLineReader::fill(std::uint64_t offset) {
    window_start_ = offset;
    window_size_ = file_.seek(offset) ? file_.read(window_.data(), window_.size()) : 0;
    return window_size_ > 0;
}

bool WholeLineReader::read(std::uint32_t offset, std::string& line) {
    line.clear();
    std::uint64_t at = offset;
    if ((at < window_start_ || at >= window_start_ + window_size_) && !fill(at)) return false;
    for (;;) {
        const char* begin = window_.data() + (at - window_start_);
        const char* end = window_.data() + window_size_;
        const char* stop = begin;
        while (stop < end && !ends_nodelist_line(*stop)) ++stop;
        line.append(begin, stop);
        if (stop < end) return true;
        // The line goes on past the window, or the file ends here.
        at = window_start_ + window_size_;
        if (!fill(at)) return true;
    }
}
