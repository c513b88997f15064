// SPDX-License-Identifier: MIT
#include "lookup/entry_printer.h"

#include <charconv>

#include "core/fatal_exit.h"
#include "lookup/entry_json.h"
#include "lookup/lookup.h"
#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "platform/cp437.h"

bool newly_opened(NodelistFiles& files, int number) {
    if (number >= 1 && number <= index_file_count && files[std::size_t(number)].is_open())
        return false;
    FileHandle file = open_nodelist_file(number);
    files[std::size_t(number)] = std::move(file);
    return true;
}

char* write_address(char* out, const NodeAddress& address) {
    char* const end = out + ADDRESS_TEXT_SIZE;
    out = std::to_chars(out, end, address.zone).ptr;
    *out++ = ':';
    out = std::to_chars(out, end, address.net).ptr;
    *out++ = '/';
    out = std::to_chars(out, end, address.node).ptr;
    if (address.point != 0) {
        *out++ = '.';
        out = std::to_chars(out, end, address.point).ptr;
    }
    return out;
}

void EntryPrinter::print(const IndexRecord& record) {
    const int number = record.file_number();
    if (newly_opened(files_, number))
        readers_[std::size_t(number)].emplace(files_[std::size_t(number)]);
    if (!readers_[std::size_t(number)]->read(record.line_offset, line_)) past_the_end(record);
    print(record, line_);
}

void EntryPrinter::past_the_end(const IndexRecord& record) {
    char fault[96];
    std::snprintf(fault, sizeof fault, "the record of %s points past the end of its file",
                  format_address(record.address, STYLE_AUTO));
    fatal_exit(index_damaged(fault));
}

void EntryPrinter::print(const IndexRecord& record, std::string_view line) {
    ++found_;
    if (binkd_) {
        const std::string node = binkd_->node_line(record.address, line);
        if (node.empty()) return;
        write(node);
        ::fputc_unlocked('\n', out_);
    } else if (json_) {
        const NodelistFileEntry entry = nodelist_file_entry(record.file_number());
        write(count_ ? ",\n" : "[\n");
        fill_entry_json(object_, record.address, line,
                        std::string_view(entry.name, entry.name_length));
        const std::string object =
            object_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        write(object);
    } else {
        char address[ADDRESS_TEXT_SIZE + 1];
        char* end = write_address(address, record.address);
        *end++ = '\t';
        write({address, std::size_t(end - address)});
        if (utf8_)
            write_in_utf8(line);
        else
            write(line);
        ::fputc_unlocked('\n', out_);
    }
    ++count_;
}

// The line's bytes from 0x80 on as their code page 437 characters; the ASCII
// bytes below, control characters included, stay as they are.
void EntryPrinter::write_in_utf8(std::string_view line) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (static_cast<unsigned char>(line[i]) < 0x80) continue;
        write(line.substr(from, i - from));
        write(cp437_to_utf8(line.substr(i, 1)));
        from = i + 1;
    }
    write(line.substr(from));
}

int EntryPrinter::finish() {
    if (binkd_) binkd_->report_left_out(err_);
    if (json_) write(count_ ? "\n]\n" : "[]\n");
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        std::fprintf(err_, "qvnode: cannot write the output\n");
        return LOOKUP_ERROR;
    }
    return count_ ? LOOKUP_FOUND : LOOKUP_NOTHING;
}
