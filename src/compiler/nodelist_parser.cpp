#include "compiler/nodelist_parser.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

enum Keyword { KW_NODE, KW_ZONE, KW_REGION, KW_HOST, KW_HUB, KW_POINT, KW_BOSS, KW_UNKNOWN };

bool equals_ignoring_case(std::string_view text, const char* word) {
    std::size_t length = std::strlen(word);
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

Keyword keyword_of(std::string_view text) {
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

// A field for a warning: at most 20 characters, control bytes shown as '?'.
std::string shown(std::string_view field) {
    std::string text(field.substr(0, 20));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    if (field.size() > 20) text += "...";
    return text;
}

class Parser {
  public:
    Parser(int file_number, int default_zone, std::vector<CompiledEntry>& out,
           std::vector<ParseWarning>& warnings)
        : file_number_(static_cast<std::uint8_t>(file_number)), zone_(default_zone), out_(out),
          warnings_(warnings), first_entry_(out.size()) {}

    void line(std::string_view text, std::uint32_t offset, std::uint32_t number);
    ParseCounts finish();

  private:
    void warn(std::uint32_t line, std::string text) {
        warnings_.push_back({line, std::move(text)});
    }
    bool number_field(std::string_view field, std::uint32_t line, std::uint16_t& value);
    bool boss_address(std::string_view field, std::uint32_t line);
    void emit(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point,
              std::uint16_t region_or_hub, std::uint32_t offset);

    std::uint8_t file_number_;
    int zone_;       // -1 until a Zone line (or the default zone)
    int net_ = -1;   // -1 until a Zone, Region or Host line
    int region_ = 0; // region of the nets that follow, 0 directly under the zone
    int hub_ = 0;    // hub of the nodes that follow, 0 when none
    int node_ = -1;  // last node-level entry, the boss of Point lines
    bool in_boss_ = false;
    std::uint16_t boss_zone_ = 0, boss_net_ = 0, boss_node_ = 0;
    bool has_point_lines_ = false;
    std::size_t points_ = 0;
    std::vector<CompiledEntry>& out_;
    std::vector<ParseWarning>& warnings_;
    std::size_t first_entry_;
};

bool Parser::number_field(std::string_view field, std::uint32_t line, std::uint16_t& value) {
    switch (parse_number(field, value)) {
    case NUMBER_OK: return true;
    case NUMBER_TOO_LARGE: warn(line, "number " + shown(field) + " is above 65535"); return false;
    default: warn(line, "bad number \"" + shown(field) + "\""); return false;
    }
}

// "zone:net/node" or "net/node" (in the current zone), with an optional ".0".
bool Parser::boss_address(std::string_view field, std::uint32_t line) {
    std::string_view text = field;
    std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        if (text.substr(dot + 1) != "0") {
            warn(line, "bad Boss address \"" + shown(field) + "\"");
            return false;
        }
        text = text.substr(0, dot);
    }
    std::size_t colon = text.find(':');
    std::size_t slash = text.find('/');
    std::uint16_t zone = 0, net = 0, node = 0;
    if (slash == std::string_view::npos || (colon != std::string_view::npos && colon > slash)) {
        warn(line, "bad Boss address \"" + shown(field) + "\"");
        return false;
    }
    if (colon != std::string_view::npos) {
        if (!number_field(text.substr(0, colon), line, zone)) return false;
    } else if (zone_ >= 0) {
        zone = static_cast<std::uint16_t>(zone_);
    } else {
        warn(line, "Boss line without a zone before any Zone line");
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

void Parser::emit(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point,
                  std::uint16_t region_or_hub, std::uint32_t offset) {
    CompiledEntry entry;
    entry.key = pack_address(zone, net, node, point);
    entry.line_offset = offset;
    entry.region_or_hub = region_or_hub;
    entry.file_number = file_number_;
    out_.push_back(entry);
    if (point != 0) ++points_;
}

void Parser::line(std::string_view text, std::uint32_t offset, std::uint32_t number) {
    if (text.empty() || text[0] == ';') return;
    if (text.find_first_not_of(" \t") == std::string_view::npos) return;

    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        warn(number, "not a nodelist line");
        return;
    }
    std::string_view keyword_text = text.substr(0, comma);
    std::string_view rest = text.substr(comma + 1);
    std::string_view field = rest.substr(0, rest.find(','));

    Keyword keyword = keyword_of(keyword_text);
    if (keyword == KW_UNKNOWN) {
        warn(number, "unknown keyword \"" + shown(keyword_text) + "\"");
        return;
    }
    if (keyword == KW_BOSS) {
        in_boss_ = boss_address(field, number);
        return;
    }

    std::uint16_t value = 0;
    if (!number_field(field, number, value)) return;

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
            warn(number, std::string(keyword == KW_REGION ? "Region" : "Host") +
                             " line before any Zone line (give the zone with -z)");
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
            warn(number, "point number 0");
            return;
        }
        if (in_boss_) {
            emit(boss_zone_, boss_net_, boss_node_, value, 0, offset);
            return;
        }
        if (node_ < 0) {
            warn(number, "point before any node");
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
            warn(number, "point number 0");
            return;
        }
        emit(boss_zone_, boss_net_, boss_node_, value, 0, offset);
        return;
    }
    in_boss_ = false;
    if (net_ < 0) {
        warn(number, zone_ < 0 ? "node before any Zone line (give the zone with -z)"
                               : "node before any Region or Host line");
        return;
    }
    if (keyword == KW_HUB) hub_ = value;
    node_ = value;
    emit(u16(zone_), u16(net_), value, 0, u16(hub_), offset);
}

ParseCounts Parser::finish() {
    // A pointlist in the Point24 form repeats its bosses' node lines only to
    // place the points after them.
    if (has_point_lines_)
        for (std::size_t i = first_entry_; i < out_.size(); ++i)
            if ((out_[i].key & 0xFFFF) == 0) out_[i].boss_context = true;
    return {out_.size() - first_entry_, points_};
}

} // namespace

ParseCounts parse_nodelist(const char* data, std::size_t size, int file_number, int default_zone,
                           std::vector<CompiledEntry>& out, std::vector<ParseWarning>& warnings) {
    if (const void* eof = std::memchr(data, 0x1A, size))
        size = static_cast<std::size_t>(static_cast<const char*>(eof) - data);
    Parser parser(file_number, default_zone, out, warnings);
    std::size_t position = 0;
    std::uint32_t line_number = 0;
    while (position < size) {
        const char* start = data + position;
        const void* lf = std::memchr(start, '\n', size - position);
        std::size_t length =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : size - position;
        std::size_t next = position + length + (lf ? 1 : 0);
        if (length > 0 && start[length - 1] == '\r') --length;
        parser.line(std::string_view(start, length), static_cast<std::uint32_t>(position),
                    ++line_number);
        position = next;
    }
    return parser.finish();
}
