// SPDX-License-Identifier: MIT
// The configuration, address and option grammars and the settings their
// actions store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/grammar.h"
#include "config/program_grammars.h"
#include "core/settings.h"

namespace {

// Parses the lines in order, as the configuration reading does; the message
// of the first failure, or "" when all parse.
std::string parse_lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        std::string copy = line;
        if (grammar_parse(config_grammar, &settings.parse_flags, copy.data()) != PARSE_OK)
            return grammar_error_text();
    }
    return "";
}

std::string syntax_error(const char* near) {
    return std::string("Lexical: syntax error at or near '") + near + "'";
}
const std::string END_ERROR = "Lexical: unexpected end of command";
std::string refused(const char* near) {
    return std::string("Lexical: failed translation at or near '") + near + "'";
}

std::string cwd_path(const char* relative) {
    return (std::filesystem::current_path() / relative).lexically_normal().string();
}

// The filter as text: alternatives joined by " | ", terms by " & ", a
// negated term with a leading "!".
std::string filter_text() {
    std::string out;
    for (const SelectGroup* group = settings.select_filter.first_group.get(); group;
         group = group->next.get()) {
        if (!out.empty()) out += " | ";
        std::string terms;
        for (const SelectTerm* term = group->first_term.get(); term; term = term->next.get()) {
            if (!terms.empty()) terms += " & ";
            terms += (term->negated ? "!" : "") + term->text;
        }
        out += terms;
    }
    return out;
}

TEST(ConfigGrammar, BlankCommentAndUnknownLines) {
    struct Case {
        const char* line;
        std::string error;
    };
    const Case cases[] = {
        {"", ""},
        {"  \t \r", ""},
        {"; a comment", ""},
        {"   ;", ""},
        {"UTC 3 ; comment", ""},
        {"UTC 3 x", syntax_error("x")},
        {"FOO", syntax_error("FOO")},
        {"  x = 1", syntax_error("x = 1")},
        {"SCREENSAVERT 5", syntax_error("SCREENSAVERT")}, // shared by two keywords
        {"S", syntax_error("S")},
        {"ABCDEFGHIJKLMNOPQRS", syntax_error("ABCDEFGHIJKL")},
        {"NODELIST", END_ERROR},
        {"SCREENSAVERTIMEOUT", END_ERROR},
        {"SCREENSAVERTYPE  ", END_ERROR},
        {"UTC", END_ERROR},
        {"SELECT", END_ERROR},
        {"SELECT A .AND.", END_ERROR},
        {"SELECT .NOT. ", END_ERROR},
        {"STARTINFO now", syntax_error("now")},
        {"\x84", syntax_error("\x84")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_configured_settings();
        EXPECT_EQ(parse_lines({c.line}), c.error);
    }
}

TEST(ConfigGrammar, ScreensaverUtcAndPanel) {
    struct Case {
        std::initializer_list<const char*> lines;
        std::string error;
        std::uint16_t timeout;
        char type;
        std::int16_t utc;
        bool panel;
    };
    const Case cases[] = {
        {{"SCREENSAVERTIMEOUT 0"}, "", 0, 'R', 0, false},
        {{"screensavertim\t300"}, "", 300, 'R', 0, false},
        // Values the settings cannot hold are refused, never wrapped: the
        // event poll reads the timeout as a signed 16-bit number.
        {{"SCREENSAVERTIMEOUT 32767"}, "", 32767, 'R', 0, false},
        {{"SCREENSAVERTIMEOUT 32768"}, refused("32768"), 60, 'R', 0, false},
        {{"SCREENSAVERTIMEOUT 65537"}, refused("65537"), 60, 'R', 0, false},
        {{"SCREENSAVERTIMEOUT -5"}, refused("-5"), 60, 'R', 0, false},
        {{"SCREENSAVERTIMEOUT 99999999999"}, refused("99999999999"), 60, 'R', 0, false},
        {{"SCREENSAVERTIMEOUT5"}, syntax_error("5"), 60, 'R', 0, false},
        {{"SCREENSAVERTIMEOUT x"}, syntax_error("x"), 60, 'R', 0, false},
        {{"SCREENSAVERTYPE c"}, "", 60, 'C', 0, false},
        {{"SCREENSAVERTY st"}, "", 60, 'S', 0, false},
        {{"screensavertype Random"}, "", 60, 'R', 0, false},
        {{"SCREENSAVERTYPE CLOCKWORK"}, syntax_error("WORK"), 60, 'C', 0, false},
        {{"SCREENSAVERTYPE x"}, syntax_error("x"), 60, 'R', 0, false},
        {{"SCREENSAVERTYPEC"}, syntax_error("C"), 60, 'R', 0, false},
        {{"UTC -5"}, "", 60, 'R', -5, false},
        {{"UTC3"}, "", 60, 'R', 3, false},
        {{"u +11"}, "", 60, 'R', 11, false},
        {{"UTC -12"}, "", 60, 'R', -12, false},
        {{"UTC 14"}, "", 60, 'R', 14, false},
        {{"UTC -13"}, refused(" -13"), 60, 'R', 0, false},
        {{"UTC 15"}, refused(" 15"), 60, 'R', 0, false},
        {{"UTC 26"}, refused(" 26"), 60, 'R', 0, false},
        {{"UTC 100000"}, refused(" 100000"), 60, 'R', 0, false},
        {{"UTC 4294967291"}, refused(" 4294967291"), 60, 'R', 0, false}, // -5 modulo 2^32
        {{"STARTINFO"}, "", 60, 'R', 0, true},
        {{"STARTINFO", "startinfo"}, "", 60, 'R', 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.lines.begin());
        reset_configured_settings();
        EXPECT_EQ(parse_lines(c.lines), c.error);
        EXPECT_EQ(settings.screensaverTimeout, c.timeout);
        EXPECT_EQ(settings.screensaverType, c.type);
        EXPECT_EQ(settings.utc_offset, c.utc);
        EXPECT_EQ(settings.info_panel_shown, c.panel);
    }
}

// A relative path of names of at most 99 characters whose canonical form
// (below the working directory) is length characters long.
std::string relative_path_of_canonical_length(std::size_t length) {
    const std::string cwd = std::filesystem::current_path().string();
    std::string path;
    while (cwd.size() + 1 + path.size() < length) {
        if (!path.empty()) path += '/';
        path += std::string(std::min<std::size_t>(99, length - cwd.size() - 1 - path.size()), 'e');
    }
    return path;
}

TEST(ConfigGrammar, NodelistDirectory) {
    struct Case {
        std::initializer_list<const char*> lines;
        std::string error;
        std::string directory;
    };
    // Paths well beyond the 127 characters of a DOS line are written whole,
    // up to the longest canonical path, PATH_MAX - 1 characters.
    std::string long_run(200, 'd');
    std::string long_line = "NODELIST " + long_run;
    std::string fitting = relative_path_of_canonical_length(PATH_MAX - 1);
    std::string fitting_line = "NODELIST " + fitting;
    std::string too_long_line = "NODELIST " + fitting + "e";
    const Case cases[] = {
        {{"nod /fido/x/../nodelist"}, "", "/fido/nodelist/"},
        {{"NODELIST /FIDO/NODELIST"}, "", "/FIDO/NODELIST/"},
        {{"NODELIST /"}, "", "//"},
        {{"NODELIST nl/"}, "", cwd_path("nl") + "/"},
        {{"NOTRUENAME", "NODELIST ../NL"}, "", "../NL/"},
        {{"NODELIST ../NL", "NOTRUENAME"}, "", cwd_path("../NL") + "/"},
        {{"NOTRUENAME", "NODELIST C:\\FIDO\\"}, "", "C:\\FIDO\\/"},
        {{"NOTRUENAME", long_line.c_str()}, "", long_run + "/"},
        {{long_line.c_str()}, "", cwd_path(long_run.c_str()) + "/"},
        {{fitting_line.c_str()}, "", cwd_path(fitting.c_str()) + "/"},
        // Longer than the longest path: refused, never cut.
        {{too_long_line.c_str()}, syntax_error(fitting.substr(0, 12).c_str()), ""},
        {{"NODELIST/fido"}, syntax_error("/fido"), ""},
        {{"NODELIST  ;x"}, syntax_error(";x"), ""},
        {{"NODELIST /a b"}, syntax_error("b"), "/a/"}, // stored before the failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(*(c.lines.end() - 1)).substr(0, 40));
        reset_configured_settings();
        EXPECT_EQ(parse_lines(c.lines), c.error);
        EXPECT_EQ(settings.nodelist_directory, c.directory);
    }
    reset_configured_settings();
    ASSERT_EQ(parse_lines({fitting_line.c_str()}), "");
    EXPECT_EQ(std::strlen(settings.nodelist_directory), std::size_t(PATH_MAX));
}

TEST(ConfigGrammar, SelectFilterAcrossLines) {
    struct Case {
        std::initializer_list<const char*> lines;
        std::string error;
        std::string filter;
    };
    const Case cases[] = {
        {{"SELECT ,CM .AND. .NOT. ,XP", "SELECT ,MO"}, "", ",CM & !,XP | ,MO"},
        {{"SELECT A B"}, syntax_error("B"), "A"},
        {{"SELECT A .B"}, "", "A & B"},
        {{"SELECT .XYZ"}, "", "!XYZ"},
        {{"SELECTX"}, "", "X"},
        {{"sel .not. .not. a .and. b ; comment"}, "", "!a & b"},
        {{"SELECT a", "SELECT b", "SELECT c .AND. d"}, "", "a | b | c & d"},
        {{"SELECT ;x"}, "", ";x"}, // a term may begin with the comment mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.lines.begin());
        reset_configured_settings();
        EXPECT_EQ(parse_lines(c.lines), c.error);
        EXPECT_EQ(filter_text(), c.filter);
    }
}

struct AddressCase {
    NodeAddress before;
    const char* text;
    NodeAddress after;
    const char* rest; // what the address grammar left unread
};

TEST(AddressGrammar, RefinesTheBaseAddress) {
    const NodeAddress none{};
    const NodeAddress boss{2, 450, 100, 0};
    const AddressCase cases[] = {
        {none, "2:450/100.5", {2, 450, 100, 5}, ""},
        {none, "2", {2, 0, 0, 0}, ""},
        {boss, "/17", {2, 450, 17, 0}, ""},
        {boss, ":451", {2, 451, 0, 0}, ""},
        {boss, ".5", {2, 450, 100, 5}, ""},
        {boss, "3", {3, 0, 0, 0}, ""},
        {boss, "", boss, ""},
        {boss, "   ", boss, ""},
        {{2, 450, 100, 7}, "/9", {2, 450, 9, 0}, ""},
        // A refused part stays stored and the rest is left over.
        {none, "/17", {0, 0, 17, 0}, "17"},
        {none, ":5020", {0, 5020, 0, 0}, "5020"},
        {none, "2:450/0.1", {2, 450, 0, 1}, "1"},
        {{2, 0, 0, 0}, "/143", {2, 0, 143, 0}, "143"},
        {boss, "2:450/100xyz", boss, "xyz"},
        {none, "65535:65535/65535.65535", {65535, 65535, 65535, 65535}, ""},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        reset_configured_settings();
        const AddressParse parsed = parse_address(c.text, c.before);
        ASSERT_EQ(parsed.result, PARSE_OK);
        EXPECT_EQ(parsed.address, c.after);
        EXPECT_STREQ(grammar_end_position(), c.rest);
        // The result is the parse's own: the setting stays as it was.
        EXPECT_EQ(start_address, none);
    }
}

TEST(AddressGrammar, PartsThatAreNoSixteenBitNumbersRefuseTheAddress) {
    for (const char* text : {"70000:1", "65536", "2:70556/100", "2:240/66536", "2:240/1.65536",
                             "4294967296:1", "-5", "+2:5020", "2:-0", "2:5020/+1", "2:5020/1.-1"}) {
        SCOPED_TRACE(text);
        reset_configured_settings();
        EXPECT_EQ(parse_address(text, {}).result, PARSE_REJECTED);
    }

    // In the configuration the line fails, and the argument is kept for the
    // message.
    const struct {
        const char* line;
        const char* argument;
    } lines[] = {
        {"STARTADDRESS 2:70556/100", "2:70556/100"},
        {"STARTADDRESS 65538:5020/100 ; home", "65538:5020/100"},
        {"STARTA -5;x", "-5"},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        reset_configured_settings();
        clear_refused_start_address();
        EXPECT_NE(parse_lines({c.line}), "");
        EXPECT_EQ(refused_start_address(), c.argument);
    }
    clear_refused_start_address();
    EXPECT_EQ(parse_lines({"STARTADDRESS 2:5020x"}), syntax_error("x"));
    EXPECT_EQ(refused_start_address(), "");
}

TEST(AddressGrammar, StartAddressLineGoesThroughTheSameActions) {
    reset_configured_settings();
    EXPECT_EQ(parse_lines({"STARTADDRESS 2:450/100"}), "");
    EXPECT_EQ(settings.start_address, (NodeAddress{2, 450, 100, 0}));
    EXPECT_EQ(parse_lines({"STARTADDRESS"}), "");
    EXPECT_EQ(settings.start_address, (NodeAddress{2, 450, 100, 0}));
    EXPECT_EQ(parse_lines({"STARTADDRESS .3 ; the point"}), "");
    EXPECT_EQ(settings.start_address, (NodeAddress{2, 450, 100, 3}));
    // Stored without the well-formed test; here the refused node leaves text
    // that the line does not allow.
    EXPECT_EQ(parse_lines({"STARTA 0", "STARTADDRESS /17"}), syntax_error("17"));
    EXPECT_EQ(settings.start_address, (NodeAddress{0, 0, 17, 0}));
    EXPECT_EQ(parse_lines({"STARTADDRESS 2:450/100.7", "STARTADDRESS 0"}), "");
    EXPECT_EQ(settings.start_address, (NodeAddress{}));
    EXPECT_EQ(parse_lines({"STARTADDRESS 2:x"}), syntax_error("x"));
}

TEST(OptionGrammar, HandoffLocation) {
    struct Case {
        const char* text;
        ParseResult result;
        HandoffLocation location;
    };
    const Case cases[] = {
        {"/A:B800:0", PARSE_OK, {0xB800, 0}},
        {"/A:0xb800:0X10", PARSE_OK, {0xB800, 0x10}},
        {"/A:1234", PARSE_END, {}},
        {"/A:B800", PARSE_END, {}},
        {"/A:1:", PARSE_END, {}},
        {"/X", PARSE_SYNTAX, {}},
        {"/A:G", PARSE_SYNTAX, {}},
        {"A:1:2", PARSE_SYNTAX, {}},
        {"/1:2", PARSE_OK, {1, 2}}, // "/" abbreviates "/A:"
        {"/A:FFFF:FFFF", PARSE_OK, {0xFFFF, 0xFFFF}},
        {"/A:10000:0", PARSE_REJECTED, {}},
        {"/A:B800:10000", PARSE_REJECTED, {}},
        {"/A:-1:0", PARSE_REJECTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_configured_settings();
        EXPECT_EQ(grammar_parse(option_grammar, nullptr, c.text), c.result);
        EXPECT_EQ(settings.handoff_area.segment, c.location.segment);
        EXPECT_EQ(settings.handoff_area.offset, c.location.offset);
    }
}

TEST(ProgramGrammars, StoredOneAfterAnotherInOneBlock) {
    EXPECT_EQ(config_grammar.block, &program_grammars);
    EXPECT_EQ(address_grammar.block, &program_grammars);
    EXPECT_EQ(option_grammar.block, &program_grammars);
    EXPECT_EQ(config_grammar.reference, 1u);
    EXPECT_LT(config_grammar.reference, address_grammar.reference);
    EXPECT_LT(address_grammar.reference, option_grammar.reference);
    // Every grammar and state begins with a byte 0, and the block ends with one.
    for (const Grammar* g : {&config_grammar, &address_grammar, &option_grammar}) {
        EXPECT_EQ(program_grammars.bytes[g->reference - 1], 0);
        EXPECT_EQ(program_grammars.bytes[g->reference], 0);
    }
    EXPECT_EQ(program_grammars.bytes[program_grammars.size - 1], 0);
    // The first entry of the configuration grammar: keyword NODELIST.
    EXPECT_EQ(program_grammars.bytes[2], TOKEN_KEYWORD);
    EXPECT_STREQ(reinterpret_cast<const char*>(program_grammars.bytes + 2 + 9), "NODELIST");
}

} // namespace
