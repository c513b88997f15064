// SPDX-License-Identifier: MIT
// The flag part of a nodelist entry as the nodelist flag standard reads it:
// each flag with its parameter, its meaning in plain words from one table of
// known flags, the mail hours of a Tyz flag, continuous mail, and the
// internet endpoints (protocol, host, port) that the connection flags, INA,
// the system name or the phone field give. The information panel, the active
// mark, the endpoint window, the lookups and qvindex --check all read the
// flags through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/entry_fields.h"

// What a flag is about; the groups of the standard, plus the old forms.
enum FlagGroup {
    FLAG_OPERATING,    // CM, MO, LO, ICM
    FLAG_MODEM,        // V34, HST, ...
    FLAG_COMPRESSION,  // error correction and compression: V42, MNP, ...
    FLAG_FILE_REQUEST, // XA ... XX
    FLAG_GATEWAY,      // Gx
    FLAG_MAIL_PERIOD,  // #nn, !nn
    FLAG_ONLINE,       // Tyz
    FLAG_ISDN,         // V110L, X75, ...
    FLAG_INTERNET,     // IBN, IFC, ITN, IVM, IFT, IP, INA, INO4
    FLAG_EMAIL,        // IEM and the e-mail transports
    FLAG_ROBOT,        // PING, TRACE
    FLAG_USER_MARK,    // U: user flags follow
    FLAG_USER,         // a user flag
    FLAG_OLD,          // a form the standard replaced
    FLAG_UNKNOWN,      // none of these
};

// What may follow the flag name after a colon.
enum FlagValueKind {
    VALUE_NONE,     // nothing
    VALUE_ENDPOINT, // :port, :host or :host:port (an IPv6 literal in brackets)
    VALUE_HOST,     // :host only (INA)
    VALUE_EMAIL,    // :address
};

// One row of the flag table.
struct FlagDefinition {
    std::string_view name;
    FlagGroup group;
    FlagValueKind value;
    const char* meaning;
    const char* protocol = nullptr; // connection flags: the protocol an endpoint names
    std::uint16_t port = 0;         // and its default port
    const char* modern = nullptr;   // old forms: what to write instead
};

// One flag of an entry, in line order.
struct NodelistFlag {
    std::string_view text;  // as written, "IBN:24556"
    std::string_view name;  // up to the first colon, "IBN"
    std::string_view value; // after it, "24556"; empty when there is none
    bool has_value = false;
    // The table row; null for an unknown flag and for the patterns below.
    const FlagDefinition* definition = nullptr;
    FlagGroup group = FLAG_UNKNOWN;
    bool user = false;           // after U, or the old Uxxx form
    bool old_user_form = false;  // "UNEC" for U,NEC
    bool misplaced_user = false; // a user flag of the table before any U

    bool pattern = false; // Tyz, #nn, !nn or Gx

    // In the table, of a pattern, or a user flag (which the standard leaves free).
    bool known() const { return definition != nullptr || pattern || user; }
};

// The flag part of a nodelist line: everything after the comma that ends the
// speed field (field 7), up to the line's end; empty when it has none.
std::string_view flag_part_of(std::string_view line);

// The flags of a flag part, split at its commas; empty flags (",,") are left
// out. The texts point into flag_part.
std::vector<NodelistFlag> split_flags(std::string_view flag_part);

// The flag in plain words, as the endpoint window and the JSON show it.
std::string flag_meaning(const NodelistFlag& flag);

// The table row of a flag name (case aside), or null.
const FlagDefinition* find_flag_definition(std::string_view name);

// A mail-hours flag: T and two letters A..X or a..x, exactly three characters.
bool is_mail_hours_flag(std::string_view flag);

// The mail hours of the first mail-hours flag of the flag part, shifted by
// utc_offset hours (0: in UTC).
struct MailWindow {
    FlagTime start, end;
};
std::optional<MailWindow> mail_hours_window(std::string_view flag_part, int utc_offset);
std::optional<MailWindow> mail_hours_window(const std::vector<NodelistFlag>& flags, int utc_offset);

// CM or ICM as a whole flag: mail at every hour.
bool takes_continuous_mail(std::string_view flag_part);
bool takes_continuous_mail(const std::vector<NodelistFlag>& flags);

// One way to reach an entry over the internet.
struct Endpoint {
    std::string protocol; // "binkp", "ifcico", "telnet", "vmodem", "ftp"
    std::string host;     // empty when none is known; an IPv6 literal without brackets
    std::uint16_t port = 0;

    bool has_host() const { return !host.empty(); }
    bool ipv6() const { return host.find(':') != std::string::npos; }
    // "host:port", "[v6]:port", or ":port" without a host.
    std::string text() const;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The endpoints of a whole nodelist line, for every connection flag in line
// order (after U too, where it still names its protocol; never an old form): the flag's own host;
// else every INA host; else the system name when it is a host name or an IP literal; else the IPv4
// address of a phone field 000-a-b-c-d; else none. The port is the flag's, else the protocol's.
struct EntryEndpoints {
    std::vector<Endpoint> endpoints;
    bool no_incoming_ipv4 = false; // INO4
};
EntryEndpoints entry_endpoints(std::string_view line);

// A host of a flag value: a name of letters, digits, "-", "_" and ".", not
// starting with "-" or ".", an IPv4 literal, or an IPv6 literal (brackets
// already taken off).
bool is_host_text(std::string_view host);

// The parts of a connection flag's value; false when it has none of the
// forms port, host, host:port, [v6] or [v6]:port.
struct EndpointValue {
    std::string host;
    std::optional<std::uint16_t> port;
};
bool parse_endpoint_value(std::string_view value, EndpointValue& out);

// The host of an INA value; a port after it, which the standard does not
// allow there, is left out and reported through had_port.
bool parse_ina_value(std::string_view value, std::string& host, bool& had_port);
