// SPDX-License-Identifier: MIT
#include "compiler/nodelist_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "compiler/line_ends.h"
#include "compiler/list_crc.h"
#include "platform/cp437.h"

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view word) {
    const std::size_t length = word.size();
    if (text.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        char w = word[i];
        if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
        if (c != w) return false;
    }
    return true;
}

NodelistParser::Keyword keyword_of(std::string_view text) {
    using enum NodelistParser::Keyword;
    if (text.empty()) return KW_NODE;
    switch (text[0] | 0x20) {
    case 'z': return equals_ignoring_case(text, "Zone") ? KW_ZONE : KW_UNKNOWN;
    case 'r': return equals_ignoring_case(text, "Region") ? KW_REGION : KW_UNKNOWN;
    case 'h':
        if (equals_ignoring_case(text, "Host")) return KW_HOST;
        if (equals_ignoring_case(text, "Hub")) return KW_HUB;
        if (equals_ignoring_case(text, "Hold")) return KW_NODE;
        return KW_UNKNOWN;
    case 'p':
        if (equals_ignoring_case(text, "Pvt")) return KW_NODE;
        if (equals_ignoring_case(text, "Point")) return KW_POINT;
        return KW_UNKNOWN;
    case 'd': return equals_ignoring_case(text, "Down") ? KW_NODE : KW_UNKNOWN;
    case 'b': return equals_ignoring_case(text, "Boss") ? KW_BOSS : KW_UNKNOWN;
    default: return KW_UNKNOWN;
    }
}

// The first comma from from on. The fields before it are a few bytes long,
// where a plain loop is quicker than a library search set up for long texts.
std::size_t comma_at(std::string_view text, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == ',') return i;
    return std::string_view::npos;
}

bool blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return false;
    return true;
}

enum NumberResult { NUMBER_OK, NUMBER_BAD, NUMBER_TOO_LARGE };

NumberResult parse_number(std::string_view text, std::uint16_t& out) {
    if (text.empty()) return NUMBER_BAD;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return NUMBER_BAD;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            // Keep checking the rest for a bad character, without overflowing.
            for (char rest : text)
                if (rest < '0' || rest > '9') return NUMBER_BAD;
            return NUMBER_TOO_LARGE;
        }
    }
    out = static_cast<std::uint16_t>(value);
    return NUMBER_OK;
}

// A field for a warning: at most 20 bytes of it, read as the code page 437
// text a nodelist is and written as UTF-8; control bytes written as \xNN, so
// that nothing in a list can steer the terminal the warning goes to.
std::string shown(std::string_view field, std::size_t limit = 20) {
    std::string text;
    for (char c : field.substr(0, limit)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += cp437_to_utf8(std::string_view(&c, 1));
        }
    }
    if (field.size() > limit) text += "...";
    return text;
}

} // namespace

NodelistParser::Keyword nodelist_keyword(std::string_view text) {
    return keyword_of(text);
}

std::string shown_field(std::string_view field, std::size_t limit) {
    return shown(field, limit);
}

void EntryStore::grow() {
    constexpr std::size_t FIRST_CAPACITY = 1024;
    if (!grow_to(capacity_ == 0 ? FIRST_CAPACITY : capacity_ * 2)) throw std::bad_alloc();
}

bool EntryStore::grow_to(std::size_t capacity) {
    if (capacity > SIZE_MAX / sizeof(CompiledEntry)) return false;
    void* grown = std::realloc(entries_.get(), capacity * sizeof(CompiledEntry));
    if (!grown) return false;
    (void)entries_.release(); // realloc has taken it
    entries_.reset(static_cast<CompiledEntry*>(grown));
    capacity_ = capacity;
    return true;
}

NodelistParser::NodelistParser(int file_number, int default_zone, EntryStore& out,
                               ParseWarnings& warnings)
    : file_number_(static_cast<std::uint8_t>(file_number)), zone_(default_zone), out_(out),
      warnings_(warnings), first_entry_(out.dropped() + out.size()) {
    carry_.reserve(LINE_KEPT_MAX + 1);
}

bool NodelistParser::number_field(std::string_view field, std::uint32_t line,
                                  std::uint16_t& value) {
    switch (parse_number(field, value)) {
    case NUMBER_OK: return true;
    case NUMBER_TOO_LARGE:
        warn(line, [&] { return "number " + shown(field) + " is above 65535"; });
        return false;
    default: warn(line, [&] { return "bad number \"" + shown(field) + "\""; }); return false;
    }
}

// "zone:net/node" or "net/node" (in the current zone), with an optional ".0".
bool NodelistParser::boss_address(std::string_view field, std::uint32_t line) {
    auto bad = [&] { return "bad Boss address \"" + shown(field) + "\""; };
    std::string_view text = field;
    std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        if (text.substr(dot + 1) != "0") {
            warn(line, bad);
            return false;
        }
        text = text.substr(0, dot);
    }
    std::size_t colon = text.find(':');
    std::size_t slash = text.find('/');
    std::uint16_t zone = 0, net = 0, node = 0;
    if (slash == std::string_view::npos || (colon != std::string_view::npos && colon > slash)) {
        warn(line, bad);
        return false;
    }
    if (colon != std::string_view::npos) {
        if (!number_field(text.substr(0, colon), line, zone)) return false;
    } else if (zone_ >= 0) {
        zone = static_cast<std::uint16_t>(zone_);
    } else {
        warn(line, [] { return std::string("Boss line without a zone before any Zone line"); });
        return false;
    }
    std::size_t net_start = colon == std::string_view::npos ? 0 : colon + 1;
    if (!number_field(text.substr(net_start, slash - net_start), line, net) ||
        !number_field(text.substr(slash + 1), line, node))
        return false;
    boss_zone_ = zone;
    boss_net_ = net;
    boss_node_ = node;
    return true;
}

void NodelistParser::emit(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                          std::uint16_t point, std::uint16_t region_or_hub, std::uint32_t offset) {
    CompiledEntry entry;
    entry.key = pack_address(zone, net, node, point);
    entry.line_offset = offset;
    entry.region_or_hub = region_or_hub;
    entry.file_number = file_number_;
    entry.boss_context = false;
    out_.push_back(entry);
    if (point != 0) ++points_;
}

// The keyword and the number of an entry line, with a warning for each
// fault. A Boss line is taken here, and false returned after it.
bool NodelistParser::checked_fields(std::string_view text, bool cut, std::uint32_t number,
                                    Keyword& keyword, std::uint16_t& value) {
    auto text_of = [](const char* message) { return [message] { return std::string(message); }; };
    auto too_long = [&] {
        return "the first fields of a line longer than " + std::to_string(LINE_KEPT_MAX) + " bytes";
    };
    if (blank(text)) {
        if (cut) warn(number, too_long);
        return false;
    }

    std::size_t comma = comma_at(text);
    if (comma == std::string_view::npos) {
        if (cut)
            warn(number, too_long);
        else
            warn(number, text_of("not a nodelist line"));
        return false;
    }
    std::string_view keyword_text = text.substr(0, comma);
    std::string_view rest = text.substr(comma + 1);
    std::size_t field_end = comma_at(rest);
    if (cut && field_end == std::string_view::npos) {
        warn(number, too_long);
        return false;
    }
    std::string_view field = rest.substr(0, field_end);

    keyword = keyword_of(keyword_text);
    if (keyword == KW_UNKNOWN) {
        warn(number, [&] { return "unknown keyword \"" + shown(keyword_text) + "\""; });
        return false;
    }
    if (keyword == KW_BOSS) {
        in_boss_ = boss_address(field, number);
        return false;
    }
    return number_field(field, number, value);
}

// text is the line without its end; cut says that it goes on beyond
// LINE_KEPT_MAX bytes, so that a field reaching the end of text may be cut.
void NodelistParser::line(std::string_view text, bool cut, std::uint32_t offset,
                          std::uint32_t number) {
    auto text_of = [](const char* message) { return [message] { return std::string(message); }; };
    if (text.empty() || text[0] == ';') return;
    Keyword keyword = KW_UNKNOWN;
    std::uint16_t value = 0;
    if (!checked_fields(text, cut, number, keyword, value)) return;

    auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    switch (keyword) {
    case KW_ZONE:
        zone_ = net_ = value;
        region_ = hub_ = node_ = 0;
        in_boss_ = false;
        emit(value, value, 0, 0, 0, offset);
        return;
    case KW_REGION:
    case KW_HOST:
        if (zone_ < 0) {
            warn(number, text_of(keyword == KW_REGION
                                     ? "Region line before any Zone line (give the zone with -z)"
                                     : "Host line before any Zone line (give the zone with -z)"));
            return;
        }
        net_ = value;
        if (keyword == KW_REGION) region_ = value;
        hub_ = node_ = 0;
        in_boss_ = false;
        emit(u16(zone_), value, 0, 0, u16(region_), offset);
        return;
    case KW_POINT:
        if (value == 0) {
            warn(number, text_of("point number 0"));
            return;
        }
        if (in_boss_) {
            emit(boss_zone_, boss_net_, boss_node_, value, 0, offset);
            return;
        }
        if (node_ < 0) {
            warn(number, text_of("point before any node"));
            return;
        }
        has_point_lines_ = true;
        emit(u16(zone_), u16(net_), u16(node_), value, 0, offset);
        return;
    default: break;
    }

    // A node line: Hub, Pvt, Hold, Down or none. After a Boss line the plain
    // lines are the points of that boss.
    if (in_boss_ && keyword == KW_NODE) {
        if (value == 0) {
            warn(number, text_of("point number 0"));
            return;
        }
        emit(boss_zone_, boss_net_, boss_node_, value, 0, offset);
        return;
    }
    in_boss_ = false;
    if (net_ < 0) {
        warn(number, text_of(zone_ < 0 ? "node before any Zone line (give the zone with -z)"
                                       : "node before any Region or Host line"));
        return;
    }
    if (keyword == KW_HUB) hub_ = value;
    node_ = value;
    emit(u16(zone_), u16(net_), value, 0, u16(hub_), offset);
}

// A whole line has arrived: kept holds its first bytes (all of them up to
// LINE_KEPT_MAX + 1), length is its length without the LF.
void NodelistParser::end_of_line(const char* kept, std::size_t kept_size, std::size_t length,
                                 bool ends_with_cr, std::uint32_t offset, std::uint32_t number) {
    const std::size_t text_length = length - (ends_with_cr ? 1 : 0);
    const bool cut = text_length > LINE_KEPT_MAX;
    std::string_view text(kept, std::min({kept_size, text_length, LINE_KEPT_MAX}));
    if (!in_body_) {
        in_body_ = true;
        crc_.announced = cut ? std::nullopt : header_crc(text);
    }
    line(text, cut, offset, number);
}

// A line of the body ends at lf: the CRC takes the block up to it, and a CR
// where the line has none.
void NodelistParser::count_crc_to(Block& block, const char* lf, bool ends_with_cr) {
    if (crc_.announced && !ends_with_cr) {
        crc_.found = list_crc_update(crc_.found, block.crc_from,
                                     static_cast<std::size_t>(lf - block.crc_from));
        crc_.found = list_crc_update(crc_.found, "\r", 1);
        block.crc_from = lf;
    }
}

void NodelistParser::feed(const char* data, std::size_t size) {
    if (ended_ || size == 0) return;
    // Offsets from the block's own: the store of an entry cannot change them.
    Block block{data, data, position_, data, data, line_number_};
    const char* end = data + size;
    std::uint16_t line_ends[LINE_SCAN_ROOM];
    for (const char* part = data; part < end && !ended_; part += LINE_SCAN_BLOCK) {
        block.part = part;
        const auto part_size = std::min<std::size_t>(LINE_SCAN_BLOCK, end - part);
        const LineEnds found = find_line_ends(part, part_size, line_ends);
        if (found.text_size < part_size) {
            // A Ctrl-Z ends the text: what follows it is not read.
            end = part + found.text_size;
            ended_ = true;
        }
        for (std::size_t i = 0; i < found.count; ++i) {
            const char* lf = part + line_ends[i];
            const char* p = block.p;
            const auto length = static_cast<std::size_t>(lf - p);
            const bool body = in_body_;
            const bool ends_with_cr = (lf > data ? lf[-1] : last_byte_) == '\r';
            if (body) count_crc_to(block, lf, ends_with_cr);
            if (carry_length_ > 0) {
                // The end of a line that a block boundary cut: its first
                // bytes wait in carry_.
                if (carry_.size() <= LINE_KEPT_MAX)
                    carry_.append(p, std::min(length, LINE_KEPT_MAX + 1 - carry_.size()));
                carry_length_ += length;
                auto start = static_cast<std::uint32_t>(block.base + (lf - data) - carry_length_);
                end_of_line(carry_.data(), carry_.size(), carry_length_, ends_with_cr, start,
                            ++block.line_number);
                carry_.clear();
                carry_length_ = 0;
            } else {
                end_of_line(p, length, length, ends_with_cr,
                            static_cast<std::uint32_t>(block.base + (p - data)),
                            ++block.line_number);
            }
            if (!body) block.crc_from = lf + 1; // the first line is not counted
            block.p = lf + 1;
        }
        // The CRC takes the part's whole lines while they are in the cache.
        if (in_body_ && crc_.announced && block.p > block.crc_from) {
            crc_.found = list_crc_update(crc_.found, block.crc_from,
                                         static_cast<std::size_t>(block.p - block.crc_from));
            block.crc_from = block.p;
        }
    }
    line_number_ = block.line_number;
    position_ = block.base + static_cast<std::uint64_t>(end - data);
    if (end == data) return; // the block began with a Ctrl-Z
    // The start of a line that the block boundary cuts waits here.
    const auto rest = static_cast<std::size_t>(end - block.p);
    if (carry_.size() <= LINE_KEPT_MAX)
        carry_.append(block.p, std::min(rest, LINE_KEPT_MAX + 1 - carry_.size()));
    carry_length_ += rest;
    if (in_body_ && crc_.announced)
        crc_.found = list_crc_update(crc_.found, block.crc_from,
                                     static_cast<std::size_t>(end - block.crc_from));
    last_byte_ = end[-1];
}

ParseCounts NodelistParser::finish() {
    if (carry_length_ > 0) {
        // The last line has no line end: it counts as ending in CR LF.
        if (in_body_ && crc_.announced)
            crc_.found = last_byte_ == '\r' ? list_crc_update(crc_.found, "\n", 1)
                                            : list_crc_update(crc_.found, "\r\n", 2);
        auto start = static_cast<std::uint32_t>(position_ - carry_length_);
        end_of_line(carry_.data(), carry_.size(), carry_length_, last_byte_ == '\r', start,
                    ++line_number_);
        carry_.clear();
        carry_length_ = 0;
    }
    // A pointlist in the Point24 form repeats its bosses' node lines only to
    // place the points after them.
    const std::size_t kept_from = std::max(first_entry_, out_.dropped()) - out_.dropped();
    if (has_point_lines_)
        for (CompiledEntry* e = out_.begin() + kept_from; e != out_.end(); ++e)
            if ((e->key & 0xFFFF) == 0) e->boss_context = true;
    return {out_.dropped() + out_.size() - first_entry_, points_};
}

ParseCounts parse_nodelist(const char* data, std::size_t size, int file_number, int default_zone,
                           EntryStore& out, ParseWarnings& warnings) {
    NodelistParser parser(file_number, default_zone, out, warnings);
    parser.feed(data, size);
    return parser.finish();
}
