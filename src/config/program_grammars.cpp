// SPDX-License-Identifier: MIT
#include "config/program_grammars.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/grammar_builder.h"
#include "core/settings.h"
#include "platform/files.h"

std::string configuration_directory;

namespace {

// The scratch of the /A: option: its segment, until the offset completes it.
std::uint16_t handoff_segment = 0;

using namespace grammar_build;

// ---------------------------------------------------------------- actions

// The last number as written, its sign included, when it lies in
// [low, high]. The token converts modulo 2^32 like strtoul; a setting takes
// the number the text says or refuses it, never a wrapped one.
bool number_in_range(const ParseContext& context, int radix, long long low, long long high,
                     long long& value) {
    errno = 0;
    value = std::strtoll(context.text, nullptr, radix);
    return errno == 0 && value >= low && value <= high;
}

bool has_sign(const ParseContext& context) {
    return std::strpbrk(context.text, "+-") != nullptr;
}

// A part of an address or of the hand-off location: a plain number from 0 to
// 65535, without a sign.
bool word_part(const ParseContext& context, int radix, std::uint16_t& part) {
    long long value = 0;
    if (has_sign(context) || !number_in_range(context, radix, 0, 0xFFFF, value)) return false;
    part = static_cast<std::uint16_t>(value);
    return true;
}

static_assert(PARSE_TEXT_SIZE + 1 <= NODELIST_DIRECTORY_SIZE,
              "a path token and its separator must fit nodelist_directory");

// A relative path is taken from the configuration file's directory, and
// "~/" at its start is the home directory. The token's text is already the
// canonical path from the current directory; the path as written is the run
// of characters before the parse position, back to the blank before it.
int set_nodelist_directory(ParseContext& context) {
    const char* written = context.input;
    while (!(written[-1] == ' ' || (written[-1] >= 0x09 && written[-1] <= 0x0D))) --written;
    const std::string path(written, context.input);
    std::string base;
    std::size_t rest = 0;
    const char* home = std::getenv("HOME");
    if ((path == "~" || path.rfind("~/", 0) == 0) && home && *home) {
        base = home;
        rest = path.size() > 1 ? 2 : 1;
    } else if (path[0] != '/' && !configuration_directory.empty()) {
        base = configuration_directory;
    }
    const char* directory = context.text;
    char resolved[PARSE_TEXT_SIZE];
    if (!base.empty()) {
        const std::string full = base + "/" + path.substr(rest);
        if (context.flags & PF_NO_TRUENAME) {
            if (full.size() >= sizeof resolved) return ACTION_REJECT_TEXT;
            std::memcpy(resolved, full.c_str(), full.size() + 1);
        } else if (!truename(full.c_str(), resolved, sizeof resolved)) {
            return ACTION_REJECT_TEXT;
        }
        directory = resolved;
    }
    std::size_t length = std::strlen(directory);
    std::memcpy(settings.nodelist_directory, directory, length);
    settings.nodelist_directory[length] = '/';
    settings.nodelist_directory[length + 1] = 0;
    return ACTION_ACCEPT;
}

int set_screensaver_timeout(ParseContext& context) {
    long long seconds = 0;
    if (!number_in_range(context, 10, 0, MAX_SCREENSAVER_TIMEOUT, seconds))
        return ACTION_REJECT_TEXT;
    settings.screensaverTimeout = static_cast<std::uint16_t>(seconds);
    return ACTION_ACCEPT;
}

int set_screensaver_type(ParseContext& context) {
    settings.screensaverType = context.text[0];
    return ACTION_ACCEPT;
}

int set_utc_offset(ParseContext& context) {
    long long hours = 0;
    if (!number_in_range(context, 10, MIN_UTC_OFFSET, MAX_UTC_OFFSET, hours))
        return ACTION_REJECT_TEXT;
    settings.utc_offset = static_cast<std::int16_t>(hours);
    return ACTION_ACCEPT;
}

// The address that parse_address is reading into while it runs; otherwise
// the address actions refine the start_address setting (the STARTADDRESS
// line of the configuration).
NodeAddress* address_result = nullptr;

NodeAddress& refined_address() {
    return address_result ? *address_result : settings.start_address;
}

// The address actions store their number first, then refuse a part whose
// predecessors are missing; the empty entry after them then ends the address.
// A part that is no plain 16-bit number refuses the whole address.
int set_zone(ParseContext& context) {
    std::uint16_t zone = 0;
    if (!word_part(context, 10, zone)) return ACTION_REJECT_TEXT;
    refined_address() = {zone, 0, 0, 0};
    return ACTION_ACCEPT;
}

int set_net(ParseContext& context) {
    NodeAddress& address = refined_address();
    if (!word_part(context, 10, address.net)) return ACTION_REJECT_TEXT;
    address.node = 0;
    address.point = 0;
    return address.zone == 0 ? ACTION_REFUSE_ENTRY : ACTION_ACCEPT;
}

int set_node(ParseContext& context) {
    NodeAddress& address = refined_address();
    if (!word_part(context, 10, address.node)) return ACTION_REJECT_TEXT;
    address.point = 0;
    return address.zone == 0 || address.net == 0 ? ACTION_REFUSE_ENTRY : ACTION_ACCEPT;
}

int set_point(ParseContext& context) {
    NodeAddress& address = refined_address();
    if (!word_part(context, 10, address.point)) return ACTION_REJECT_TEXT;
    return address.zone == 0 || address.net == 0 || address.node == 0 ? ACTION_REFUSE_ENTRY
                                                                      : ACTION_ACCEPT;
}

// STARTADDRESS with an address that the address grammar refused: the
// argument is kept for the message, and the line fails.
std::string refused_address;

int refuse_address(ParseContext& context) {
    refused_address.assign(context.text, std::strcspn(context.text, ";"));
    return ACTION_REJECT_TEXT;
}

// Building the SELECT filter, across all lines: the last group, the term that
// the last term stored went into, and a .NOT. waiting for its term.
SelectGroup* last_group = nullptr;
SelectTerm* current_term = nullptr;
bool select_not_pending = false;

int set_select_not(ParseContext&) {
    select_not_pending = true;
    return ACTION_ACCEPT;
}

int add_select_term(ParseContext& context) {
    if (settings.select_filter.first_group && current_term && current_term->next) {
        current_term = current_term->next.get();
    } else {
        auto group = std::make_unique<SelectGroup>();
        group->first_term = std::make_unique<SelectTerm>();
        SelectGroup* added = group.get();
        if (settings.select_filter.first_group && last_group)
            last_group->next = std::move(group);
        else
            settings.select_filter.first_group = std::move(group);
        last_group = added;
        current_term = added->first_term.get();
    }
    current_term->text.assign(context.text, context.length);
    current_term->next.reset();
    current_term->negated = select_not_pending;
    select_not_pending = false;
    return ACTION_ACCEPT;
}

int add_select_and(ParseContext&) {
    if (current_term) current_term->next = std::make_unique<SelectTerm>();
    return ACTION_ACCEPT;
}

int set_handoff_segment(ParseContext& context) {
    return word_part(context, 16, handoff_segment) ? ACTION_ACCEPT : ACTION_REJECT_TEXT;
}

int set_handoff_offset(ParseContext& context) {
    std::uint16_t offset = 0;
    if (!word_part(context, 16, offset)) return ACTION_REJECT_TEXT;
    settings.handoff_area = {handoff_segment, offset};
    return ACTION_ACCEPT;
}

int set_no_truename(ParseContext&) {
    settings.parse_flags |= PF_NO_TRUENAME;
    return ACTION_ACCEPT;
}

int start_with_info(ParseContext&) {
    settings.info_panel_shown = true;
    return ACTION_ACCEPT;
}

enum Action {
    SET_NODELIST_DIRECTORY,
    SET_SCREENSAVER_TIMEOUT,
    SET_SCREENSAVER_TYPE,
    SET_UTC_OFFSET,
    SET_ZONE,
    SET_NET,
    SET_NODE,
    SET_POINT,
    SET_SELECT_NOT,
    ADD_SELECT_TERM,
    ADD_SELECT_AND,
    SET_HANDOFF_SEGMENT,
    SET_HANDOFF_OFFSET,
    SET_NO_TRUENAME,
    START_WITH_INFO,
    REFUSE_ADDRESS,
    ACTION_COUNT
};

constexpr ParseAction actions[ACTION_COUNT] = {
    set_nodelist_directory,
    set_screensaver_timeout,
    set_screensaver_type,
    set_utc_offset,
    set_zone,
    set_net,
    set_node,
    set_point,
    set_select_not,
    add_select_term,
    add_select_and,
    set_handoff_segment,
    set_handoff_offset,
    set_no_truename,
    start_with_info,
    refuse_address,
};

// ---------------------------------------------------------------- tables

enum GrammarIndex { CONFIG_GRAMMAR, ADDRESS_GRAMMAR, OPTION_GRAMMAR };

enum ConfigState {
    LINE,
    DIR_GAP,
    DIR_PATH,
    TIMEOUT_GAP,
    TIMEOUT_VALUE,
    TYPE_GAP,
    TYPE_NAME,
    UTC_VALUE,
    ADDRESS,
    SELECT_TERM,
    SELECT_MORE,
    LINE_END,
    CONFIG_STATES
};

constexpr EntrySpec config_rows[] = {
    keyword(LINE, "NODELIST", DIR_GAP),
    keyword(LINE, "SCREENSAVERTIMEOUT", TIMEOUT_GAP),
    keyword(LINE, "SCREENSAVERTYPE", TYPE_GAP),
    keyword(LINE, "UTC", UTC_VALUE),
    keyword(LINE, "STARTADDRESS", ADDRESS),
    keyword(LINE, "SELECT", SELECT_TERM),
    keyword(LINE, "STARTINFO", LINE_END, START_WITH_INFO),
    keyword(LINE, "NOTRUENAME", LINE_END, SET_NO_TRUENAME),
    token(LINE, TOKEN_EMPTY, LINE_END),
    token(DIR_GAP, TOKEN_BLANKS, DIR_PATH),
    token(DIR_PATH, TOKEN_PATH, LINE_END, SET_NODELIST_DIRECTORY),
    token(TIMEOUT_GAP, TOKEN_BLANKS, TIMEOUT_VALUE),
    number(TIMEOUT_VALUE, 10, LINE_END, SET_SCREENSAVER_TIMEOUT),
    token(TYPE_GAP, TOKEN_BLANKS, TYPE_NAME),
    keyword(TYPE_NAME, "STARFIELD", LINE_END, SET_SCREENSAVER_TYPE),
    keyword(TYPE_NAME, "CLOCK", LINE_END, SET_SCREENSAVER_TYPE),
    keyword(TYPE_NAME, "RANDOM", LINE_END, SET_SCREENSAVER_TYPE),
    number(UTC_VALUE, 10, LINE_END, SET_UTC_OFFSET),
    subgrammar(ADDRESS, ADDRESS_GRAMMAR, LINE_END),
    token(ADDRESS, TOKEN_NONBLANK, LINE_END, REFUSE_ADDRESS),
    keyword(SELECT_TERM, ".NOT.", SELECT_TERM, SET_SELECT_NOT),
    token(SELECT_TERM, TOKEN_NONBLANK, SELECT_MORE, ADD_SELECT_TERM),
    keyword(SELECT_MORE, ".AND.", SELECT_TERM, ADD_SELECT_AND),
    token(SELECT_MORE, TOKEN_EMPTY, LINE_END),
    keyword(LINE_END, ";", ACCEPT),
    token(LINE_END, TOKEN_END, ACCEPT),
};

enum AddressState { ZONE, AFTER_ZONE, NET, AFTER_NET, NODE, AFTER_NODE, POINT, ADDRESS_STATES };

constexpr EntrySpec address_rows[] = {
    number(ZONE, 10, AFTER_ZONE, SET_ZONE), token(ZONE, TOKEN_EMPTY, AFTER_ZONE),
    keyword(AFTER_ZONE, ":", NET),          token(AFTER_ZONE, TOKEN_EMPTY, AFTER_NET),
    number(NET, 10, AFTER_NET, SET_NET),    token(NET, TOKEN_EMPTY, ACCEPT),
    keyword(AFTER_NET, "/", NODE),          token(AFTER_NET, TOKEN_EMPTY, AFTER_NODE),
    number(NODE, 10, AFTER_NODE, SET_NODE), token(NODE, TOKEN_EMPTY, ACCEPT),
    keyword(AFTER_NODE, ".", POINT),        token(AFTER_NODE, TOKEN_EMPTY, ACCEPT),
    number(POINT, 10, ACCEPT, SET_POINT),   token(POINT, TOKEN_EMPTY, ACCEPT),
};

enum OptionState { OPTION, SEGMENT, COLON, OFFSET, OPTION_STATES };

constexpr EntrySpec option_rows[] = {
    keyword(OPTION, "/A:", SEGMENT),
    number(SEGMENT, 16, COLON, SET_HANDOFF_SEGMENT),
    keyword(COLON, ":", OFFSET),
    number(OFFSET, 16, ACCEPT, SET_HANDOFF_OFFSET),
};

constexpr std::array<GrammarSpec, 3> grammar_specs = {{
    {CONFIG_STATES, config_rows},
    {ADDRESS_STATES, address_rows},
    {OPTION_STATES, option_rows},
}};

constexpr std::size_t BLOCK_SIZE = block_size(grammar_specs);
constexpr std::array<std::uint8_t, BLOCK_SIZE> grammar_bytes =
    build_block<BLOCK_SIZE>(grammar_specs, ACTION_COUNT);

} // namespace

constexpr GrammarBlock program_grammars{grammar_bytes.data(), grammar_bytes.size(), actions,
                                        ACTION_COUNT};
constexpr Grammar config_grammar{&program_grammars,
                                 grammar_reference(grammar_specs, CONFIG_GRAMMAR)};
constexpr Grammar address_grammar{&program_grammars,
                                  grammar_reference(grammar_specs, ADDRESS_GRAMMAR)};
constexpr Grammar option_grammar{&program_grammars,
                                 grammar_reference(grammar_specs, OPTION_GRAMMAR)};

void clear_select_filter() {
    settings.select_filter.first_group.reset();
    last_group = nullptr;
    current_term = nullptr;
    select_not_pending = false;
}

AddressParse parse_address(const char* text, const NodeAddress& base) {
    AddressParse parsed;
    parsed.address = base;
    address_result = &parsed.address;
    parsed.result = grammar_parse(address_grammar, nullptr, text);
    address_result = nullptr;
    return parsed;
}

const std::string& refused_start_address() {
    return refused_address;
}

void clear_refused_start_address() {
    refused_address.clear();
}

void reset_configured_settings() {
    settings = Settings{};
    clear_select_filter();
    handoff_segment = 0;
}
