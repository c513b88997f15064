// SPDX-License-Identifier: MIT
#include "compiler/list_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "compiler/list_crc.h"
#include "compiler/nodelist_parser.h"
#include "nodelist/flags.h"
#include "platform/files.h"

namespace {

// The bytes of a line that its fields are judged by; a longer line is still
// counted whole for its length and CRC.
constexpr std::size_t LINE_JUDGED_MAX = 4096;
constexpr std::size_t READ_BLOCK = std::size_t{1} << 20;
constexpr unsigned NUMBER_MAX = 32767;
// A flag is shown whole in the report up to this length.
constexpr std::size_t FLAG_SHOWN_MAX = 64;

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number field: 1 to 32767. The fault, or empty.
std::string number_fault(std::string_view field, unsigned& value) {
    value = 0;
    if (!all_digits(field)) return std::string("\"") + shown_field(field) + "\" is not a number";
    for (char c : field) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > NUMBER_MAX) return "number " + shown_field(field) + " is above 32767";
    }
    if (value == 0) return "number 0 is not allowed";
    return {};
}

// -Unpublished-, or groups of digits joined by single dashes.
bool phone_form(std::string_view phone) {
    if (phone == "-Unpublished-") return true;
    if (phone.empty() || phone.front() == '-' || phone.back() == '-' ||
        phone.find("--") != std::string_view::npos)
        return false;
    return std::all_of(phone.begin(), phone.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// The running state of one list: where its entries stand, and the report.
class ListChecker {
  public:
    ListChecker(const std::string& name, std::FILE* out, CheckCounts& counts)
        : name_(name), out_(out), counts_(counts) {}

    // One line without its line end; judged is its start (at most
    // LINE_JUDGED_MAX bytes), length its whole length.
    void line(std::uint32_t number, std::string_view judged, std::size_t length);
    void finish();

  private:
    void error(std::uint32_t line, const std::string& text) { report(line, "error", text); }
    void warning(std::uint32_t line, const std::string& text) { report(line, "warning", text); }
    void report(std::uint32_t line, const char* kind, const std::string& text) {
        std::fprintf(out_, "%s:%u: %s: %s\n", name_.c_str(), line, kind, text.c_str());
        ++(kind[0] == 'e' ? counts_.errors : counts_.warnings);
    }
    void header(std::uint32_t number, std::string_view text);
    void entry(std::uint32_t number, std::string_view text);
    void flags(std::uint32_t number, std::string_view flag_part);
    bool boss(std::uint32_t number, std::string_view field);
    void remember(std::uint32_t number, std::uint16_t node, std::uint16_t point);

    const std::string& name_;
    std::FILE* out_;
    CheckCounts& counts_;
    std::optional<std::uint16_t> announced_crc_;
    bool header_seen_ = false;
    std::uint32_t zone_ = 0, net_ = 0, node_ = 0;
    bool in_net_ = false, have_node_ = false, in_boss_ = false;
    struct Seen {
        std::uint64_t key;
        std::uint32_t line;
    };
    std::vector<Seen> seen_;

  public:
    std::uint16_t crc = LIST_CRC_INITIAL; // of the lines after the first
};

void ListChecker::header(std::uint32_t number, std::string_view text) {
    header_seen_ = true;
    if (text.empty() || text.front() != ';') {
        error(number, "the first line is not the list's header comment (\";A ... : 12345\")");
        return;
    }
    announced_crc_ = header_crc(text);
    if (!announced_crc_)
        warning(number, "the first line gives no CRC (\"... : 12345\" at its end)");
}

void ListChecker::line(std::uint32_t number, std::string_view judged, std::size_t length) {
    ++counts_.lines;
    if (!header_seen_) {
        header(number, judged);
        if (!judged.empty() && judged.front() == ';') return;
    }
    if (length > LIST_LINE_MAX)
        error(number, "the line has " + std::to_string(length) + " characters, more than " +
                          std::to_string(LIST_LINE_MAX));
    if (judged.empty() || judged.front() == ';') return;
    entry(number, judged);
}

bool ListChecker::boss(std::uint32_t number, std::string_view field) {
    // Boss,zone:net/node: the points of that node follow.
    const std::size_t colon = field.find(':'), slash = field.find('/');
    unsigned zone = 0, net = 0, node = 0;
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon ||
        !number_fault(field.substr(0, colon), zone).empty() ||
        !number_fault(field.substr(colon + 1, slash - colon - 1), net).empty() ||
        !number_fault(field.substr(slash + 1), node).empty()) {
        error(number, "Boss address \"" + shown_field(field) + "\" is not zone:net/node");
        return false;
    }
    zone_ = zone;
    net_ = net;
    node_ = node;
    in_boss_ = true;
    have_node_ = true;
    return true;
}

void ListChecker::remember(std::uint32_t number, std::uint16_t node, std::uint16_t point) {
    seen_.push_back({pack_address(static_cast<std::uint16_t>(zone_),
                                  static_cast<std::uint16_t>(net_), node, point),
                     number});
}

void ListChecker::entry(std::uint32_t number, std::string_view text) {
    const std::vector<std::string_view> fields = split_fields(text);
    using Keyword = NodelistParser::Keyword;
    const Keyword keyword = nodelist_keyword(fields[0]);
    if (keyword == Keyword::KW_UNKNOWN) {
        error(number, "unknown keyword \"" + shown_field(fields[0]) + "\"");
        return;
    }
    if (keyword == Keyword::KW_BOSS) {
        if (fields.size() < 2)
            error(number, "a Boss line without its address");
        else
            boss(number, fields[1]);
        return;
    }
    if (fields.size() < 7) {
        error(number, std::to_string(fields.size()) + " fields: a data line has at least 7 " +
                          "(keyword,number,name,location,sysop,phone,speed)");
        if (fields.size() < 2) return;
    }
    unsigned value = 0;
    if (const std::string fault = number_fault(fields[1], value); !fault.empty()) {
        error(number, fault);
        return;
    }
    const auto n = static_cast<std::uint16_t>(value);
    switch (keyword) {
    case Keyword::KW_ZONE:
        zone_ = n;
        [[fallthrough]];
    case Keyword::KW_REGION:
    case Keyword::KW_HOST:
        net_ = n;
        in_net_ = true;
        in_boss_ = false;
        have_node_ = true;
        node_ = 0;
        remember(number, 0, 0);
        break;
    case Keyword::KW_POINT:
        if (!have_node_)
            error(number, "a point before any node");
        else
            remember(number, static_cast<std::uint16_t>(node_), n);
        break;
    default: // a node: plain, Hub, Pvt, Hold, Down; after a Boss line a point
        if (in_boss_) {
            remember(number, static_cast<std::uint16_t>(node_), n);
        } else if (!in_net_) {
            error(number, "node " + std::to_string(n) + " outside any net (no Zone, Region or " +
                              "Host line before it)");
        } else {
            node_ = n;
            have_node_ = true;
            remember(number, n, 0);
        }
        break;
    }
    if (fields.size() < 7) return;
    if (!phone_form(fields[5]))
        error(number, "phone \"" + shown_field(fields[5]) +
                          "\" is neither -Unpublished- nor digits joined by dashes");
    if (!all_digits(fields[6]) || fields[6].find_first_not_of('0') == std::string_view::npos)
        error(number,
              "speed \"" + shown_field(fields[6]) + "\" is not a number of bits per second");
    flags(number, flag_part_of(text));
}

void ListChecker::flags(std::uint32_t number, std::string_view flag_part) {
    if (flag_part.empty()) return;
    if (flag_part.front() == ',' || flag_part.back() == ',' ||
        flag_part.find(",,") != std::string_view::npos)
        warning(number, "an empty flag (two commas, or a comma at an end of the flags)");
    for (const NodelistFlag& flag : split_flags(flag_part)) {
        const std::string text = shown_field(flag.text, FLAG_SHOWN_MAX);
        if (flag.text.size() > FLAG_TEXT_MAX)
            error(number, "flag " + text + " has " + std::to_string(flag.text.size()) +
                              " characters, more than " + std::to_string(FLAG_TEXT_MAX));
        if (!flag.known()) {
            warning(number, "unknown flag " + text);
            continue;
        }
        if (flag.old_user_form) {
            warning(number, "old form of a user flag " + text + ": write U," +
                                shown_field(flag.text.substr(1), FLAG_SHOWN_MAX));
            continue;
        }
        if (flag.misplaced_user) warning(number, text + " is a user flag: it goes after U");
        const FlagDefinition* row = flag.definition;
        if (!row) continue;
        if (row->modern)
            warning(number,
                    "old flag " + text + ": write " + row->modern +
                        (flag.has_value ? std::string(":") + shown_field(flag.value, FLAG_SHOWN_MAX)
                                        : ""));
        switch (row->value) {
        case VALUE_NONE:
            if (flag.has_value)
                warning(number, "flag " + text + ": " + std::string(row->name) + " takes no value");
            break;
        case VALUE_ENDPOINT: {
            EndpointValue parts;
            if (!parse_endpoint_value(flag.value, parts))
                error(number, "flag " + text + ": the value is none of port, host, host:port, " +
                                  "[IPv6] and [IPv6]:port");
            break;
        }
        case VALUE_HOST: {
            std::string host;
            bool had_port = false;
            if (!parse_ina_value(flag.value, host, had_port))
                error(number, "flag " + text + ": INA needs a host name or an IP address");
            else if (had_port)
                warning(number, "flag " + text + ": INA holds a host only; give the port in the " +
                                    "connection flag (IBN:port)");
            break;
        }
        case VALUE_EMAIL:
            if (flag.has_value && flag.value.find('@') == std::string_view::npos)
                error(number, "flag " + text + ": not an e-mail address");
            break;
        }
    }
}

void ListChecker::finish() {
    if (announced_crc_ && *announced_crc_ != crc)
        error(1, "CRC " + list_crc_text(*announced_crc_) + " in the first line, the contents " +
                     "have " + list_crc_text(crc));
    std::stable_sort(seen_.begin(), seen_.end(),
                     [](const Seen& a, const Seen& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < seen_.size(); ++i) {
        if (seen_[i].key != seen_[i - 1].key) continue;
        const std::uint64_t k = seen_[i].key;
        char address[32];
        std::snprintf(address, sizeof address, "%u:%u/%u", unsigned(k >> 48),
                      unsigned((k >> 32) & 0xFFFF), unsigned((k >> 16) & 0xFFFF));
        std::string text = address;
        if (k & 0xFFFF) text.append(".").append(std::to_string(k & 0xFFFF));
        // The first of the run names the line it repeats.
        std::size_t first = i - 1;
        while (first > 0 && seen_[first - 1].key == k) --first;
        error(seen_[i].line,
              "duplicate address " + text + ", also at line " + std::to_string(seen_[first].line));
    }
}

} // namespace

bool check_list(const std::string& path, const std::string& display_name, std::FILE* out,
                CheckCounts& counts, std::string& error) {
    FileHandle file = open_read_only(path.c_str());
    if (!file.is_open()) {
        error = "cannot be opened";
        return false;
    }
    ListChecker checker(display_name, out, counts);
    std::vector<char> block(READ_BLOCK);
    std::string judged;       // the start of the line in hand
    std::size_t length = 0;   // its whole length so far
    std::uint32_t number = 0; // of the line in hand, 1-based
    bool pending_cr = false;  // the line in hand ended in a CR so far
    bool ended = false;       // a Ctrl-Z ends the text
    bool any = false;         // bytes of a line are in hand
    auto body = [&] { return number > 1; };
    auto take = [&](const char* from, std::size_t size) {
        // The CR before an LF is no part of the line; one inside it is.
        if (size == 0) return;
        if (pending_cr) {
            if (body()) checker.crc = list_crc_update(checker.crc, "\r", 1);
            if (judged.size() < LINE_JUDGED_MAX) judged += '\r';
            ++length;
            pending_cr = false;
        }
        if (from[size - 1] == '\r') {
            pending_cr = true;
            --size;
        }
        if (body()) checker.crc = list_crc_update(checker.crc, from, size);
        judged.append(from,
                      std::min(size, LINE_JUDGED_MAX - std::min(judged.size(), LINE_JUDGED_MAX)));
        length += size;
    };
    auto end_line = [&] {
        if (body()) checker.crc = list_crc_update(checker.crc, "\r\n", 2);
        checker.line(number, judged, length);
        judged.clear();
        length = 0;
        pending_cr = false;
        any = false;
    };
    while (!ended) {
        const std::size_t got = file.read(block.data(), block.size());
        if (got == 0) break;
        std::size_t start = 0;
        while (start < got) {
            if (!any) {
                ++number;
                any = true;
            }
            const char* from = block.data() + start;
            const std::size_t rest = got - start;
            const char* stop = static_cast<const char*>(std::memchr(from, '\n', rest));
            const char* eof = static_cast<const char*>(std::memchr(from, '\x1a', rest));
            if (eof && (!stop || eof < stop)) {
                take(from, static_cast<std::size_t>(eof - from));
                ended = true;
                break;
            }
            if (!stop) {
                take(from, rest);
                break;
            }
            take(from, static_cast<std::size_t>(stop - from));
            end_line();
            start += static_cast<std::size_t>(stop - from) + 1;
        }
    }
    // A last line without its line end still counts, as the network sends it.
    if (any && (length > 0 || pending_cr)) {
        pending_cr = false;
        end_line();
    } else if (any) {
        --number;
    }
    checker.finish();
    return true;
}

int run_list_check(const std::vector<std::string>& files, std::FILE* out, std::FILE* err) {
    if (files.empty()) {
        std::fprintf(err, "qvindex: --check needs a LIST\n");
        return CHECK_USAGE;
    }
    CheckCounts total;
    bool unreadable = false;
    for (const std::string& path : files) {
        CheckCounts counts;
        std::string error;
        if (!check_list(path, path, out, counts, error)) {
            std::fprintf(err, "qvindex: %s %s\n", path.c_str(), error.c_str());
            unreadable = true;
            continue;
        }
        std::fprintf(out, "qvindex: %s: %zu lines, %zu errors, %zu warnings\n", path.c_str(),
                     counts.lines, counts.errors, counts.warnings);
        total.lines += counts.lines;
        total.errors += counts.errors;
        total.warnings += counts.warnings;
    }
    if (files.size() > 1)
        std::fprintf(out, "qvindex: %zu files, %zu errors, %zu warnings\n", files.size(),
                     total.errors, total.warnings);
    if (std::fflush(out) != 0) {
        std::fprintf(err, "qvindex: cannot write the report\n");
        return CHECK_USAGE;
    }
    if (unreadable) return CHECK_USAGE;
    return total.errors + total.warnings > 0 ? CHECK_PROBLEMS : CHECK_CLEAN;
}
