// SPDX-License-Identifier: MIT
// Compares arbitrary lists. A list compared with itself reports no entry but
// its duplicates; the report does not depend on where the blocks of a list
// end; every line of the JSON form is one JSON object.
//
// Input: the old list, a 0xFF byte, then the new list (all old list without
// one). The old list's first byte also sets the block size of the second
// reading.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "compiler/list_changes.h"

namespace {

class BlockedList final : public ListSource {
  public:
    BlockedList(std::string_view text, std::size_t block) : text_(text), block_(block) {}
    const std::string& name() const override { return name_; }
    std::uint64_t size() const override { return text_.size(); }
    bool read_blocks(const BlockWork& work, std::string&) override {
        for (std::size_t at = 0; at < text_.size(); at += block_)
            work(text_.data() + at, std::min(block_, text_.size() - at));
        return true;
    }
    std::string line_at(std::uint32_t offset) override {
        return list_in_memory(name_, text_)->line_at(offset);
    }

  private:
    std::string name_ = "LIST";
    std::string_view text_;
    std::size_t block_;
};

std::string report(std::string_view old_text, std::string_view new_text, std::size_t block,
                   bool json, ChangesCounts& counts) {
    BlockedList old_list(old_text, block), new_list(new_text, block);
    ChangesReportOptions options;
    options.json = json;
    options.warnings = false;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::string error;
    if (!report_list_changes(old_list, new_list, options, out, out, counts, error))
        __builtin_trap();
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view old_text = input, new_text;
    if (std::size_t mark = input.find('\xFF'); mark != std::string_view::npos) {
        old_text = input.substr(0, mark);
        new_text = input.substr(mark + 1);
    }
    const std::size_t block =
        old_text.empty() ? 1 : 1 + static_cast<unsigned char>(old_text[0]) % 16;

    ChangesCounts counts, again;
    const std::string whole = report(old_text, new_text, std::size_t{1} << 20, false, counts);
    if (report(old_text, new_text, block, false, again) != whole) __builtin_trap();

    ChangesCounts same;
    (void)report(new_text, new_text, block, false, same);
    if (same.added || same.gone || same.changed) __builtin_trap();

    std::istringstream lines(report(old_text, new_text, block, true, again));
    std::size_t objects = 0;
    for (std::string line; std::getline(lines, line); ++objects)
        if (!nlohmann::json::parse(line, nullptr, false).is_object()) __builtin_trap();
    if (objects != counts.added + counts.gone + counts.changed + counts.duplicates)
        __builtin_trap();
    return 0;
}
