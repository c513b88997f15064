// SPDX-License-Identifier: MIT
#include "lookup/entry_printer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/fatal_exit.h"
#include "lookup/entry_json.h"
#include "lookup/lookup.h"
#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "platform/cp437.h"

void open_in(NodelistFiles& files, int number) {
    FileHandle file = open_nodelist_file(number);
    files[std::size_t(number)] = std::move(file);
}

namespace {
// True when no byte of the line is from 80h on; eight bytes at a time.
bool is_ascii(std::string_view line) {
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + i, 8);
        high |= word;
    }
    for (; i < line.size(); ++i) high |= static_cast<unsigned char>(line[i]);
    return (high & 0x8080808080808080u) == 0;
}
} // namespace

namespace {
// "Z:N/" of an address.
char* write_net_part(char* out, const NodeAddress& address) {
    out = std::to_chars(out, out + 5, address.zone).ptr;
    *out++ = ':';
    out = std::to_chars(out, out + 5, address.net).ptr;
    *out++ = '/';
    return out;
}

// "F" or "F.P" of an address.
char* write_node_part(char* out, const NodeAddress& address) {
    out = std::to_chars(out, out + 5, address.node).ptr;
    if (address.point != 0) {
        *out++ = '.';
        out = std::to_chars(out, out + 5, address.point).ptr;
    }
    return out;
}
} // namespace

char* write_address(char* out, const NodeAddress& address) {
    return write_node_part(write_net_part(out, address), address);
}

// The entries of a net mostly come one after another: its "Z:N/" is written
// once for them.
char* EntryPrinter::put_address(char* out, const NodeAddress& address) {
    if (net_part_size_ == 0 || address.zone != net_part_of_.zone ||
        address.net != net_part_of_.net) {
        net_part_of_ = address;
        net_part_size_ = std::size_t(write_net_part(net_part_, address) - net_part_);
    }
    std::memcpy(out, net_part_, net_part_size_);
    return write_node_part(out + net_part_size_, address);
}

void EntryPrinter::print(const IndexRecord& record) {
    const int number = record.file_number();
    if (!is_open_in(files_, number)) {
        flush();
        open_in(files_, number);
        readers_[std::size_t(number)].emplace(files_[std::size_t(number)]);
    }
    if (!readers_[std::size_t(number)]->read(record.line_offset, line_)) past_the_end(record);
    print(record, line_);
}

void EntryPrinter::past_the_end(const IndexRecord& record) {
    flush();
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
        write("\n");
    } else if (json_) {
        const NodelistFileEntry entry = nodelist_file_entry(record.file_number());
        write(count_ ? ",\n" : "[\n");
        fill_entry_json(object_, record.address, line,
                        std::string_view(entry.name, entry.name_length));
        const std::string object =
            object_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        write(object);
    } else if ((!utf8_ || is_ascii(line)) && room_for(ADDRESS_TEXT_SIZE + line.size() + 2)) {
        // The common case, put together in the buffer.
        char* at = put_address(buffer_.get() + held_, record.address);
        *at++ = '\t';
        std::memcpy(at, line.data(), line.size());
        at += line.size();
        *at++ = '\n';
        held_ = std::size_t(at - buffer_.get());
    } else {
        char address[ADDRESS_TEXT_SIZE + 1];
        char* end = write_address(address, record.address);
        *end++ = '\t';
        write({address, std::size_t(end - address)});
        if (utf8_)
            write_in_utf8(line);
        else
            write(line);
        write("\n");
    }
    ++count_;
}

void EntryPrinter::write(std::string_view bytes) {
    if (room_for(bytes.size())) {
        std::memcpy(buffer_.get() + held_, bytes.data(), bytes.size());
        held_ += bytes.size();
    } else {
        std::fwrite(bytes.data(), 1, bytes.size(), out_);
    }
}

void EntryPrinter::flush() {
    if (held_ > 0) std::fwrite(buffer_.get(), 1, held_, out_);
    held_ = 0;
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
    flush();
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        std::fprintf(err_, "qvnode: cannot write the output\n");
        return LOOKUP_ERROR;
    }
    return count_ ? LOOKUP_FOUND : LOOKUP_NOTHING;
}
