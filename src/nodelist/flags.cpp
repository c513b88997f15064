// SPDX-License-Identifier: MIT
#include "nodelist/flags.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The flags the nodelist flag standard defines, its old forms, and the user
// flags of the network's coordinators. A name is matched in any case.
const FlagDefinition flag_table[] = {
    // Operating conditions.
    {"CM", FLAG_OPERATING, VALUE_NONE, "takes mail 24 hours a day"},
    {"ICM", FLAG_OPERATING, VALUE_NONE, "takes mail over the internet 24 hours a day"},
    {"MO", FLAG_OPERATING, VALUE_NONE, "mail only: no human callers"},
    {"LO", FLAG_OPERATING, VALUE_NONE, "takes calls only from listed nodes"},
    // Modem connection protocols.
    {"V21", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.21, 300 bps"},
    {"V22", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.22, 1200 bps"},
    {"V29", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.29, 9600 bps half duplex"},
    {"V32", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.32, 9600 bps"},
    {"V32B", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.32 bis, 14400 bps"},
    {"V32T", FLAG_MODEM, VALUE_NONE, "modem: V.32 terbo, 19200 bps"},
    {"V33", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.33"},
    {"V34", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.34, up to 33600 bps"},
    {"V90C", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.90 client"},
    {"V90S", FLAG_MODEM, VALUE_NONE, "modem: ITU-T V.90 server"},
    {"HST", FLAG_MODEM, VALUE_NONE, "modem: USR Courier HST, 9600 bps"},
    {"H14", FLAG_MODEM, VALUE_NONE, "modem: USR Courier HST, 14400 bps"},
    {"H16", FLAG_MODEM, VALUE_NONE, "modem: USR Courier HST, 16800 bps"},
    {"H96", FLAG_MODEM, VALUE_NONE, "modem: Hayes V9600"},
    {"MAX", FLAG_MODEM, VALUE_NONE, "modem: Microcom AX/96xx"},
    {"PEP", FLAG_MODEM, VALUE_NONE, "modem: Packet Ensemble Protocol"},
    {"CSP", FLAG_MODEM, VALUE_NONE, "modem: Compucom Speedmodem"},
    {"ZYX", FLAG_MODEM, VALUE_NONE, "modem: ZyXEL, 16800 bps"},
    {"Z19", FLAG_MODEM, VALUE_NONE, "modem: ZyXEL, 19200 bps"},
    {"VFC", FLAG_MODEM, VALUE_NONE, "modem: V.Fast Class, 28800 bps"},
    {"X2C", FLAG_MODEM, VALUE_NONE, "modem: USR x2 client"},
    {"X2S", FLAG_MODEM, VALUE_NONE, "modem: USR x2 server"},
    // Error correction and compression.
    {"MNP", FLAG_COMPRESSION, VALUE_NONE, "error correction: MNP"},
    {"V42", FLAG_COMPRESSION, VALUE_NONE, "error correction: LAP-M, MNP as fallback"},
    {"V42B", FLAG_COMPRESSION, VALUE_NONE, "error correction and compression: V.42 bis"},
    {"MN", FLAG_COMPRESSION, VALUE_NONE, "no compression"},
    // File and update requests (Bark and WaZOO sessions).
    {"XA", FLAG_FILE_REQUEST, VALUE_NONE, "file and update requests, Bark and WaZOO"},
    {"XB", FLAG_FILE_REQUEST, VALUE_NONE, "Bark file and update requests, WaZOO file requests"},
    {"XC", FLAG_FILE_REQUEST, VALUE_NONE, "Bark file requests, WaZOO file and update requests"},
    {"XP", FLAG_FILE_REQUEST, VALUE_NONE, "Bark file and update requests"},
    {"XR", FLAG_FILE_REQUEST, VALUE_NONE, "file requests, Bark and WaZOO; no update requests"},
    {"XW", FLAG_FILE_REQUEST, VALUE_NONE, "WaZOO file requests"},
    {"XX", FLAG_FILE_REQUEST, VALUE_NONE, "WaZOO file and update requests"},
    // ISDN capabilities.
    {"V110L", FLAG_ISDN, VALUE_NONE, "ISDN: V.110, 19200 bps"},
    {"V110H", FLAG_ISDN, VALUE_NONE, "ISDN: V.110, 38400 bps"},
    {"V120L", FLAG_ISDN, VALUE_NONE, "ISDN: V.120, 56 kbps"},
    {"V120H", FLAG_ISDN, VALUE_NONE, "ISDN: V.120, 64 kbps"},
    {"X75", FLAG_ISDN, VALUE_NONE, "ISDN: X.75, 64 kbps"},
    {"ISDN", FLAG_ISDN, VALUE_NONE, "ISDN: other protocols"},
    // Internet connections and addresses.
    {"IBN", FLAG_INTERNET, VALUE_ENDPOINT, "binkp over the internet", "binkp", 24554},
    {"IFC", FLAG_INTERNET, VALUE_ENDPOINT, "EMSI over a raw TCP connection (ifcico)", "ifcico",
     60179},
    {"ITN", FLAG_INTERNET, VALUE_ENDPOINT, "telnet", "telnet", 23},
    {"IVM", FLAG_INTERNET, VALUE_ENDPOINT, "vmodem", "vmodem", 3141},
    {"IFT", FLAG_INTERNET, VALUE_ENDPOINT, "FTP", "ftp", 21},
    {"IP", FLAG_INTERNET, VALUE_ENDPOINT, "reachable over the internet, protocol not named"},
    {"INA", FLAG_INTERNET, VALUE_HOST, "internet host of the connection flags"},
    {"INO4", FLAG_INTERNET, VALUE_NONE, "no incoming IPv4: connect over IPv6"},
    // Mail over e-mail.
    {"IEM", FLAG_EMAIL, VALUE_EMAIL, "e-mail address of the e-mail transports"},
    {"IMI", FLAG_EMAIL, VALUE_EMAIL, "mail over e-mail, MIME attachments"},
    {"ITX", FLAG_EMAIL, VALUE_EMAIL, "mail over e-mail, TransX encoding"},
    {"IUC", FLAG_EMAIL, VALUE_EMAIL, "mail over e-mail, uuencoded"},
    {"ISE", FLAG_EMAIL, VALUE_EMAIL, "mail over e-mail, SEAT protocol"},
    // Robots.
    {"PING", FLAG_ROBOT, VALUE_NONE, "answers PING netmail"},
    {"TRACE", FLAG_ROBOT, VALUE_NONE, "answers TRACE netmail on its way"},
    // User flags.
    {"U", FLAG_USER_MARK, VALUE_NONE, "user flags follow"},
    {"ZC", FLAG_USER, VALUE_NONE, "zone coordinator"},
    {"RC", FLAG_USER, VALUE_NONE, "region coordinator"},
    {"NC", FLAG_USER, VALUE_NONE, "net coordinator"},
    {"ZEC", FLAG_USER, VALUE_NONE, "zone echomail coordinator"},
    {"REC", FLAG_USER, VALUE_NONE, "region echomail coordinator"},
    {"NEC", FLAG_USER, VALUE_NONE, "net echomail coordinator"},
    {"ENC", FLAG_USER, VALUE_NONE, "takes encrypted mail"},
    {"SMH", FLAG_USER, VALUE_NONE, "secure mail hub"},
    {"NPK", FLAG_USER, VALUE_NONE, "net pointlist keeper"},
    {"RPK", FLAG_USER, VALUE_NONE, "region pointlist keeper"},
    // Old forms.
    {"BND", FLAG_OLD, VALUE_ENDPOINT, "binkp (old form)", nullptr, 0, "IBN"},
    {"TEL", FLAG_OLD, VALUE_ENDPOINT, "telnet (old form)", nullptr, 0, "ITN"},
    {"TELNET", FLAG_OLD, VALUE_ENDPOINT, "telnet (old form)", nullptr, 0, "ITN"},
    {"VMD", FLAG_OLD, VALUE_ENDPOINT, "vmodem (old form)", nullptr, 0, "IVM"},
    {"TCP", FLAG_OLD, VALUE_ENDPOINT, "raw TCP connection (old form)", nullptr, 0, "IFC"},
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool mail_hours_letter(char c) {
    return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// #nn or !nn, also several in one flag (#02#09).
bool is_mail_period(std::string_view flag) {
    if (flag.empty() || flag.size() % 3 != 0) return false;
    for (std::size_t i = 0; i < flag.size(); i += 3)
        if ((flag[i] != '#' && flag[i] != '!') || !is_digit(flag[i + 1]) || !is_digit(flag[i + 2]))
            return false;
    return true;
}

// G and a network name of letters: a gateway.
bool is_gateway(std::string_view flag) {
    if (flag.size() < 2 || flag[0] != 'G') return false;
    return std::all_of(flag.begin() + 1, flag.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool ends_line(char c) {
    return c == '\r' || c == '\n' || c == '\x1a' || c == '\0';
}

std::string_view line_text(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !ends_line(line[end])) ++end;
    return line.substr(0, end);
}

// Field n (1-based) of a line, up to the next comma.
std::string_view field_of(std::string_view line, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    return line.substr(start, line.find(',', start) - start);
}

bool parse_port(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool is_ip_literal(std::string_view text, int family) {
    if (text.empty() || text.size() > 45) return false;
    char copy[64];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    unsigned char address[16];
    return inet_pton(family, copy, address) == 1;
}

// A host name as a system name may be one: letters, digits, "-" and ".",
// labels that are not empty, at least one dot.
bool is_host_name(std::string_view text) {
    if (text.empty() || text.find('.') == std::string_view::npos) return false;
    if (text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' ||
               c == '.';
    });
}

// The IPv4 address of a phone field 000-a-b-c-d, or empty. Lists write
// 000-0-0-0-0 for "no number": an address 0.x.x.x reaches nobody.
std::string phone_address(std::string_view phone) {
    if (phone.substr(0, 4) != "000-" || phone.substr(4, 2) == "0-") return {};
    std::string address(phone.substr(4));
    std::replace(address.begin(), address.end(), '-', '.');
    return is_ip_literal(address, AF_INET) ? address : std::string();
}

} // namespace

const FlagDefinition* find_flag_definition(std::string_view name) {
    for (const FlagDefinition& row : flag_table)
        if (same_ignoring_case(name, row.name)) return &row;
    return nullptr;
}

bool is_mail_hours_flag(std::string_view flag) {
    return flag.size() == 3 && flag[0] == 'T' && mail_hours_letter(flag[1]) &&
           mail_hours_letter(flag[2]) && !find_flag_definition(flag);
}

std::string_view flag_part_of(std::string_view line) {
    line = line_text(line);
    std::size_t start = 0;
    for (int i = 0; i < 7; ++i) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    return line.substr(start);
}

std::vector<NodelistFlag> split_flags(std::string_view flag_part) {
    flag_part = line_text(flag_part);
    std::vector<NodelistFlag> flags;
    bool after_u = false;
    std::size_t start = 0;
    while (start <= flag_part.size()) {
        std::size_t comma = flag_part.find(',', start);
        if (comma == std::string_view::npos) comma = flag_part.size();
        const std::string_view text = flag_part.substr(start, comma - start);
        start = comma + 1;
        if (text.empty()) continue;
        NodelistFlag flag;
        flag.text = text;
        const std::size_t colon = text.find(':');
        flag.name = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            flag.has_value = true;
            flag.value = text.substr(colon + 1);
        }
        flag.definition = find_flag_definition(flag.name);
        if (flag.definition) {
            flag.group = flag.definition->group;
        } else if (!flag.has_value && is_mail_hours_flag(text)) {
            flag.pattern = true;
            flag.group = FLAG_ONLINE;
        } else if (!flag.has_value && is_mail_period(text)) {
            flag.pattern = true;
            flag.group = FLAG_MAIL_PERIOD;
        } else if (!flag.has_value && is_gateway(text)) {
            flag.pattern = true;
            flag.group = FLAG_GATEWAY;
        } else if (!after_u && text.size() > 1 && text[0] == 'U') {
            // The old form of a user flag: U and the flag in one.
            flag.user = true;
            flag.old_user_form = true;
            flag.definition = find_flag_definition(text.substr(1));
            if (flag.definition && flag.definition->group != FLAG_USER) flag.definition = nullptr;
            flag.group = FLAG_USER;
        }
        if (flag.group == FLAG_USER_MARK) after_u = true;
        if (after_u && flag.group != FLAG_USER_MARK) flag.user = true;
        if (flag.definition && flag.group == FLAG_USER && !flag.user) flag.misplaced_user = true;
        flags.push_back(flag);
    }
    return flags;
}

std::string flag_meaning(const NodelistFlag& flag) {
    if (flag.pattern) {
        const std::string_view text = flag.text;
        char words[96];
        switch (flag.group) {
        case FLAG_ONLINE: {
            const FlagTime from = t_flag_time(text[1], 0), to = t_flag_time(text[2], 0);
            std::snprintf(words, sizeof words, "online from %02d:%02d to %02d:%02d UTC", from.hour,
                          from.minutes, to.hour, to.minutes);
            return words;
        }
        case FLAG_MAIL_PERIOD: {
            std::string meaning = "takes mail in the zone mail hour at";
            for (std::size_t i = 0; i < text.size(); i += 3) {
                std::snprintf(words, sizeof words, "%s %.2s:00 UTC%s", i ? "," : "",
                              text.data() + i + 1, text[i] == '!' ? " (not Bell 212A)" : "");
                meaning += words;
            }
            return meaning;
        }
        default: return "gateway to " + std::string(text.substr(1));
        }
    }
    if (flag.old_user_form)
        return (flag.definition ? std::string(flag.definition->meaning) : "user flag") +
               " (old form of U," + std::string(flag.text.substr(1)) + ")";
    if (!flag.definition) return flag.user ? "user flag" : "unknown flag";
    std::string meaning = flag.definition->meaning;
    if (flag.definition->modern) meaning += std::string("; now ") + flag.definition->modern;
    if (flag.misplaced_user) meaning += " (user flag before U)";
    if (flag.user && flag.group != FLAG_USER) meaning += " (after U)";
    return meaning;
}

std::optional<MailWindow> mail_hours_window(std::string_view flag_part, int utc_offset) {
    return mail_hours_window(split_flags(flag_part), utc_offset);
}

std::optional<MailWindow> mail_hours_window(const std::vector<NodelistFlag>& flags,
                                            int utc_offset) {
    for (const NodelistFlag& flag : flags)
        if (flag.pattern && flag.group == FLAG_ONLINE)
            return MailWindow{t_flag_time(flag.text[1], utc_offset),
                              t_flag_time(flag.text[2], utc_offset)};
    return std::nullopt;
}

bool takes_continuous_mail(std::string_view flag_part) {
    return takes_continuous_mail(split_flags(flag_part));
}

bool takes_continuous_mail(const std::vector<NodelistFlag>& flags) {
    for (const NodelistFlag& flag : flags)
        if (flag.definition && !flag.has_value &&
            (flag.definition->name == "CM" || flag.definition->name == "ICM"))
            return true;
    return false;
}

std::string Endpoint::text() const {
    std::string text = ipv6() ? "[" + host + "]" : host;
    return text + ":" + std::to_string(port);
}

bool is_host_text(std::string_view host) {
    // Nor a leading "-": a mailer's configuration would read it as an option.
    if (host.empty() || host.size() > 255 || host.front() == '-' || host.front() == '.')
        return false;
    if (host.find(':') != std::string_view::npos) return is_ip_literal(host, AF_INET6);
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' ||
               c == '.' || c == '_';
    });
}

bool parse_endpoint_value(std::string_view value, EndpointValue& out) {
    out = {};
    if (value.empty()) return true;
    std::uint16_t port = 0;
    if (value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view host = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        if (!is_ip_literal(host, AF_INET6)) return false;
        if (!rest.empty() && (rest.front() != ':' || !parse_port(rest.substr(1), port)))
            return false;
        out.host = host;
        if (!rest.empty()) out.port = port;
        return true;
    }
    if (parse_port(value, port)) {
        out.port = port;
        return true;
    }
    const std::size_t colon = value.find(':');
    if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos) {
        // Two colons or more: only an IPv6 literal, which has no port here.
        if (!is_ip_literal(value, AF_INET6)) return false;
        out.host = value;
        return true;
    }
    const std::string_view host = value.substr(0, colon);
    if (!is_host_text(host) || std::all_of(host.begin(), host.end(), is_digit)) return false;
    if (colon != std::string_view::npos) {
        if (!parse_port(value.substr(colon + 1), port)) return false;
        out.port = port;
    }
    out.host = host;
    return true;
}

bool parse_ina_value(std::string_view value, std::string& host, bool& had_port) {
    host.clear();
    had_port = false;
    EndpointValue parts;
    if (value.empty()) return false;
    if (parse_endpoint_value(value, parts) && !parts.host.empty()) {
        host = parts.host;
        had_port = parts.port.has_value();
        return true;
    }
    // "host:anything": the host still names the system.
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || value.front() == '[') return false;
    const std::string_view name = value.substr(0, colon);
    if (!is_host_text(name)) return false;
    host = name;
    had_port = true;
    return true;
}

EntryEndpoints entry_endpoints(std::string_view line) {
    line = line_text(line);
    EntryEndpoints result;
    const std::vector<NodelistFlag> flags = split_flags(flag_part_of(line));
    std::vector<std::string> ina_hosts;
    for (const NodelistFlag& flag : flags) {
        // A flag of the standard after U still says what it says.
        if (!flag.definition || flag.group == FLAG_USER) continue;
        if (flag.definition->name == "INO4") result.no_incoming_ipv4 = true;
        std::string host;
        bool had_port = false;
        if (flag.definition->value == VALUE_HOST && parse_ina_value(flag.value, host, had_port) &&
            std::find(ina_hosts.begin(), ina_hosts.end(), host) == ina_hosts.end())
            ina_hosts.push_back(host);
    }
    // The hosts of a connection flag without one of its own.
    std::vector<std::string> fallback = ina_hosts;
    if (fallback.empty()) {
        const std::string_view name = field_of(line, 3);
        if (is_host_name(name) || is_ip_literal(name, AF_INET) || is_ip_literal(name, AF_INET6))
            fallback.emplace_back(name);
        else if (std::string phone = phone_address(field_of(line, 6)); !phone.empty())
            fallback.push_back(phone);
    }
    auto add = [&result](Endpoint endpoint) {
        if (std::find(result.endpoints.begin(), result.endpoints.end(), endpoint) ==
            result.endpoints.end())
            result.endpoints.push_back(std::move(endpoint));
    };
    for (const NodelistFlag& flag : flags) {
        if (!flag.definition || !flag.definition->protocol) continue;
        EndpointValue value;
        if (!parse_endpoint_value(flag.value, value)) value = {};
        const std::uint16_t port = value.port.value_or(flag.definition->port);
        if (!value.host.empty()) {
            add({flag.definition->protocol, value.host, port});
        } else if (!fallback.empty()) {
            for (const std::string& host : fallback) add({flag.definition->protocol, host, port});
        } else {
            add({flag.definition->protocol, "", port});
        }
    }
    return result;
}
