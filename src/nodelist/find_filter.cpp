#include "nodelist/find_filter.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/upper_case.h"
#include "nodelist/nodelist_records.h"

namespace {
// The upper-case form of every byte, as to_upper_text gives it.
const std::array<char, 256>& upper_bytes() {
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
} // namespace

FindFilter::FindFilter(std::string needle) : needle_(std::move(needle)) {
    // An empty text is in every line; a line end in the text is the LF that
    // the line reader puts in place of the CR.
    always_ = needle_.empty() || needle_.find_first_of("\r\n") != std::string::npos ||
              needle_.size() >= NODELIST_LINE_SIZE;
}

void FindFilter::load(int file_number, FileHandle& file) {
    if (always_ || file_number < 1 || file_number > int(MAX_NODELIST_FILES) ||
        loaded_[std::size_t(file_number)])
        return;
    loaded_[std::size_t(file_number)] = true;
    std::vector<std::uint32_t>& places = places_[std::size_t(file_number)];
    std::string text;
    const std::int64_t length = file.length();
    if (length > 0) text.resize(static_cast<std::size_t>(length));
    file.seek(0);
    text.resize(file.read(text.data(), text.size()));
    const auto& upper = upper_bytes();
    for (char& c : text) c = upper[static_cast<unsigned char>(c)];

    const std::boyer_moore_horspool_searcher search(needle_.begin(), needle_.end());
    auto from = text.begin();
    for (;;) {
        auto found = std::search(from, text.end(), search);
        if (found == text.end()) break;
        places.push_back(static_cast<std::uint32_t>(found - text.begin()));
        from = found + 1;
    }
}

bool FindFilter::may_match(const IndexRecord& record) const {
    if (always_) return true;
    const int number = record.file_number();
    if (number < 1 || number > int(MAX_NODELIST_FILES) || !loaded_[std::size_t(number)])
        return true;
    const std::vector<std::uint32_t>& places = places_[std::size_t(number)];
    // The line reader keeps at most NODELIST_LINE_SIZE - 1 bytes of a line.
    const std::uint64_t last_start =
        std::uint64_t(record.line_offset) + (NODELIST_LINE_SIZE - 1) - needle_.size();
    auto place = std::lower_bound(places.begin(), places.end(), record.line_offset);
    return place != places.end() && *place <= last_start;
}
