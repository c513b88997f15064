// SPDX-License-Identifier: MIT
// Reading the configuration file and applying the command line: line pieces
// and numbers, the failure texts and exit codes, address refinement.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/program_grammars.h"
#include "config/startup_input.h"
#include "core/settings.h"

namespace {

// Defaults, and values that the configuration reading must clear first.
void reset_settings() {
    reset_configured_settings();
    std::snprintf(settings.nodelist_directory, NODELIST_DIRECTORY_SIZE, "/old/");
    settings.parse_flags = PF_NO_TRUENAME;
}

// A configuration file written for one test, removed when it goes.
class ConfigFile {
  public:
    explicit ConfigFile(const std::string& content) {
        // One file per test and process: the tests of this file run in parallel.
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(testing::TempDir()) /
                ("qvnode_" + std::string(test->name()) + "_" + std::to_string(::getpid()) + ".cfg");
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~ConfigFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    const char* path() const { return path_.c_str(); }

  private:
    std::filesystem::path path_;
};

std::optional<StartupFailure> read_text(const std::string& content) {
    ConfigFile file(content);
    return read_configuration_file(file.path());
}

std::string line_error(int line, const std::string& engine_message) {
    return "  \r  Error in configuration file in line " + std::to_string(line) + ":  \r  " +
           engine_message + "  \r  ";
}

std::string syntax_error(const std::string& near) {
    return "Lexical: syntax error at or near '" + near + "'";
}

// Reads the configuration text from reset settings: it is accepted (message
// ""), or it stops with code 5 and the message.
void expect_configuration(const std::string& content, const std::string& message) {
    reset_settings();
    std::optional<StartupFailure> failure = read_text(content);
    if (message.empty()) {
        EXPECT_FALSE(failure) << window_text(*failure);
        return;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exit_code, 5);
    EXPECT_EQ(window_text(*failure), message);
}

int select_groups() {
    int n = 0;
    for (const SelectGroup* g = settings.select_filter.first_group.get(); g; g = g->next.get()) ++n;
    return n;
}

TEST(ConfigurationFile, WholeLinesAndLineNumbers) {
    // Lines longer than the 127 characters of a DOS line are read whole, up
    // to MAX_CONFIG_LINE characters; a longer one is refused with its number.
    const std::string comment148 = ";" + std::string(147, 'c');
    const std::string select200 = "SELECT " + std::string(193, 'x');
    const std::string longest = ";" + std::string(MAX_CONFIG_LINE - 1, 'c');
    const std::string too_long = longest + "c";
    const std::string too_long_error =
        "Line longer than " + std::to_string(MAX_CONFIG_LINE) + " characters";
    struct Case {
        const char* name;
        std::string content;
        std::string message; // "" for success
        int utc;
        int groups;
    };
    const Case cases[] = {
        {"empty file", "", "", 0, 0},
        {"last line without a line feed", "UTC 3\nSELECT A", "", 3, 1},
        {"blank and comment lines", "\n   \n; c\n\tUTC 4 ; four\n", "", 4, 0},
        {"error with its line number", "UTC 3\n\nFOO BAR\nUTC 5\n",
         line_error(3, syntax_error("FOO BAR")), 3, 0},
        {"DOS line ends", "UTC 3\r\nSELECT A B\r\n", line_error(2, syntax_error("B")), 3, 1},
        {"Ctrl-Z ends the file",
         "UTC 3\r\n\x1A"
         "FOO\r\n",
         "", 3, 0},
        {"a 148-character comment is one line", comment148 + "\nUTC 2\nFOO\n",
         line_error(3, syntax_error("FOO")), 2, 0},
        {"a 200-character term is one term", select200 + "\r\nFOO\n",
         line_error(2, syntax_error("FOO")), 0, 1},
        {"the longest line", longest + "\r\nUTC 1\n", "", 1, 0},
        {"a longer line", "UTC 1\n" + too_long + "\nUTC 2\n", line_error(2, too_long_error), 1, 0},
        {"a longer line at the end", "UTC 1\n" + too_long, line_error(2, too_long_error), 1, 0},
        {"a lone carriage return stays in its line", ";x\r;y\nFOO",
         line_error(2, syntax_error("FOO")), 0, 0},
        {"an unexpected end", "UTC 1\nSELECT .NOT.\n",
         line_error(2, "Lexical: unexpected end of command"), 1, 0},
        {"a NUL byte ends the line's text", std::string("UTC 7\0junk\n", 11), "", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_configuration(c.content, c.message);
        EXPECT_EQ(settings.utc_offset, c.utc);
        EXPECT_EQ(select_groups(), c.groups);
        if (c.content == select200 + "\r\nFOO\n") {
            EXPECT_EQ(settings.select_filter.first_group->first_term->text, std::string(193, 'x'));
        }
        // Cleared before the first line.
        EXPECT_STREQ(settings.nodelist_directory, "");
        EXPECT_EQ(settings.parse_flags, 0);
    }
}

TEST(ConfigurationFile, LongNodelistPath) {
    reset_settings();
    const std::string path = "/" + std::string(99, 'a') + "/" + std::string(99, 'b');
    ASSERT_FALSE(read_text("NODELIST " + path + "\n"));
    EXPECT_EQ(settings.nodelist_directory, path + "/");
}

TEST(ConfigurationFile, OutOfRangeValuesAreRefused) {
    const struct {
        const char* line;
        std::string reason;
    } cases[] = {
        {"SCREENSAVERTIMEOUT 40000", "Lexical: failed translation at or near '40000'"},
        {"UTC 26", "Lexical: failed translation at or near ' 26'"},
        {"UTC -13", "Lexical: failed translation at or near ' -13'"},
        {"STARTADDRESS 2:70556/100", "Error in address 2:70556/100"},
        {"STARTADDRESS 65538:5020/100 ; home", "Error in address 65538:5020/100"},
        {"STARTADDRESS -5", "Error in address -5"},
        {"STARTADDRESS 2:240/+1", "Error in address 2:240/+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        expect_configuration("UTC 1\n" + std::string(c.line) + "\n", line_error(2, c.reason));
    }
    // An error of another kind after a refused address names no address.
    expect_configuration("STARTADDRESS 2:70556\n", line_error(1, "Error in address 2:70556"));
    expect_configuration("FOO\n", line_error(1, syntax_error("FOO")));
}

TEST(ConfigurationFile, NotruenameAppliesToLaterLines) {
    reset_settings();
    ConfigFile file("NOTRUENAME\nNODELIST ../nl\n");
    const std::string config = file.path();
    ASSERT_FALSE(read_configuration_file(file.path()));
    // Relative to the file's directory, but not made canonical.
    const std::string directory = config.substr(0, config.rfind('/'));
    EXPECT_EQ(std::string(settings.nodelist_directory), directory + "/../nl/");
    EXPECT_EQ(settings.parse_flags, PF_NO_TRUENAME);
}

TEST(ConfigurationFile, StartAddressIsReadWhole) {
    struct Case {
        const char* line;
        std::string message; // "" for success
        NodeAddress address;
    };
    const Case cases[] = {
        {"STARTADDRESS 2:5020/10.3", "", {2, 5020, 10, 3}},
        {"STARTADDRESS 2:5020 ; home", "", {2, 5020, 0, 0}},
        {"STARTADDRESS", "", {}},
        // A refused part leaves its number unread, which ends no statement.
        {"STARTADDRESS /17", line_error(1, syntax_error("17")), {0, 0, 17, 0}},
        {"STARTADDRESS 2:5020x", line_error(1, syntax_error("x")), {2, 5020, 0, 0}},
        {"STARTADDRESS 2:5020/10O", line_error(1, syntax_error("O")), {2, 5020, 10, 0}},
        {"STARTADDRESS abc", line_error(1, syntax_error("abc")), {}},
        {"STARTADDRESS 2:5020/1.2.3", line_error(1, syntax_error(".3")), {2, 5020, 1, 2}},
        {"STARTADDRESS 2 5020", line_error(1, syntax_error("5020")), {2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        expect_configuration(std::string(c.line) + "\n", c.message);
        EXPECT_EQ(settings.start_address, c.address);
    }
}

TEST(ConfigurationFile, CannotOpen) {
    std::string missing = testing::TempDir() + "/no_such_dir/qvnode.cfg";
    std::optional<StartupFailure> failure = read_configuration_file(missing.c_str());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exit_code, 4);
    EXPECT_EQ(window_text(*failure), "  \r  Cannot open file  \r  " + missing + "  \r  ");

    // A directory opens but cannot be read: no silent empty configuration.
    failure = read_configuration_file(testing::TempDir().c_str());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exit_code, 4);
}

struct CommandCase {
    std::vector<std::string> arguments;
    NodeAddress start;
    int exit_code; // 0: no failure
    std::string message;
    NodeAddress address;
};

std::optional<StartupFailure> apply(std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>("qvnode")};
    for (std::string& a : arguments) argv.push_back(a.data());
    return apply_command_line(static_cast<int>(argv.size()), argv.data());
}

std::string command_error(const std::string& engine_message) {
    return "  \r  Error in command line:  \r  " + engine_message + "  \r  ";
}

std::string address_error(const std::string& argument) {
    return "  \r  Error in address  \r  " + argument + "  \r  ";
}

TEST(CommandLine, AddressesAndTheirErrors) {
    const NodeAddress none{};
    const NodeAddress boss{2, 450, 100, 0};
    const std::string long_address = "2:450/" + std::string(150, '1');
    const CommandCase cases[] = {
        {{}, boss, 0, "", boss},
        {{"/17"}, boss, 0, "", {2, 450, 17, 0}},
        {{":451"}, boss, 0, "", {2, 451, 0, 0}},
        {{".5"}, boss, 0, "", {2, 450, 100, 5}},
        {{"2:450/100", "."}, none, 0, "", none},
        {{"2"}, none, 0, "", {2, 0, 0, 0}},
        {{"2:5020", "/143", ".7", ":5030"}, none, 0, "", {2, 5030, 0, 0}},
        {{"2:450/0.1"}, none, 10, "  \r  Error in address  \r  2:450/0.1  \r  ", {2, 450, 0, 1}},
        {{"/17"}, none, 10, "  \r  Error in address  \r  0:0/17.0  \r  ", {0, 0, 17, 0}},
        {{long_address}, none, 10, command_error("Argument longer than 127 characters"), none},
        {{"2:5020/10.3 "}, none, 0, "", {2, 5020, 10, 3}},
        // Text the grammar leaves unread refuses the argument, quoted as given.
        {{"2:5020x"}, none, 10, address_error("2:5020x"), {2, 5020, 0, 0}},
        {{"2:5020/10O"}, none, 10, address_error("2:5020/10O"), {2, 5020, 10, 0}},
        {{"abc"}, none, 10, address_error("abc"), none},
        {{"2;5020"}, none, 10, address_error("2;5020"), {2, 0, 0, 0}},
        {{"2:5020/1.2.3"}, none, 10, address_error("2:5020/1.2.3"), {2, 5020, 1, 2}},
        {{":x"}, boss, 10, address_error(":x"), boss},
        {{"2:5020", "1 2"}, none, 10, address_error("1 2"), {1, 0, 0, 0}},
        // A part is a plain number from 0 to 65535: nothing wraps.
        {{"65535:65535/65535.65535"}, none, 0, "", {65535, 65535, 65535, 65535}},
        {{"2:240/66536"}, none, 10, address_error("2:240/66536"), {2, 240, 0, 0}},
        {{"65538:5020/100"}, none, 10, address_error("65538:5020/100"), none},
        {{"2:70556/100"}, none, 10, address_error("2:70556/100"), {2, 0, 0, 0}},
        {{"2:5020/1.65536"}, none, 10, address_error("2:5020/1.65536"), {2, 5020, 1, 0}},
        {{"-5"}, none, 10, address_error("-5"), none},
        {{":-5"}, boss, 10, address_error(":-5"), boss},
        {{"2:+5020"}, none, 10, address_error("2:+5020"), {2, 0, 0, 0}},
        {{"2:240/5400,2:240/5401"},
         none,
         10,
         address_error("2:240/5400,2:240/5401"),
         {2, 240, 5400, 0}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        reset_settings();
        settings.start_address = c.start;
        std::vector<std::string> arguments = c.arguments;
        std::optional<StartupFailure> failure = apply(arguments);
        EXPECT_EQ(failure ? failure->exit_code : 0, c.exit_code);
        EXPECT_EQ(failure ? window_text(*failure) : "", c.message);
        EXPECT_EQ(settings.start_address, c.address);
    }
}

TEST(CommandLine, Options) {
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string message;
        std::optional<std::string> result_file;
        HandoffLocation handoff;
    };
    const std::string long_name = "/f:" + std::string(300, 'n');
    const Case cases[] = {
        {{"/f:result.txt"}, 0, "", "result.txt", {}},
        {{"/F:/tmp/Mixed/Res.Txt"}, 0, "", "/tmp/Mixed/Res.Txt", {}},
        {{"/F:"}, 0, "", "", {}},
        {{long_name}, 0, "", std::string(300, 'n'), {}},
        {{"/a:b800:0"}, 0, "", std::nullopt, {0xB800, 0}},
        {{"/A:1234:00FF", "/F:x"}, 0, "", "x", {0x1234, 0xFF}},
        {{"/f:a.txt", "/F:B.txt"}, 0, "", "B.txt", {}},
        {{"/x"}, 10, command_error(syntax_error("X")), std::nullopt, {}},
        {{"/Q"}, 10, command_error(syntax_error("Q")), std::nullopt, {}},
        {{"/A:B800"}, 10, command_error("Lexical: unexpected end of command"), std::nullopt, {}},
        {{"/A:1234"}, 10, command_error("Lexical: unexpected end of command"), std::nullopt, {}},
        {{"/"}, 10, command_error("Lexical: unexpected end of command"), std::nullopt, {}},
        // The option in full: "/B:1" is no abbreviation of "/A:".
        {{"/B:1"}, 10, command_error("/B:1"), std::nullopt, {0xB, 1}},
        {{"/a:b800:0x"}, 10, command_error("/A:B800:0X"), std::nullopt, {0xB800, 0}},
        {{"/A:1:2:3"}, 10, command_error("/A:1:2:3"), std::nullopt, {1, 2}},
        {{"/A:10000:0"},
         10,
         command_error("Lexical: failed translation at or near '10000:0'"),
         std::nullopt,
         {}},
        {{"/A:" + std::string(130, '0') + ":0"},
         10,
         command_error("Argument longer than 127 characters"),
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front().substr(0, 20));
        reset_settings();
        std::vector<std::string> arguments = c.arguments;
        std::optional<StartupFailure> failure = apply(arguments);
        EXPECT_EQ(failure ? failure->exit_code : 0, c.exit_code);
        EXPECT_EQ(failure ? window_text(*failure) : "", c.message);
        EXPECT_EQ(settings.result_file_name, c.result_file);
        EXPECT_EQ(settings.handoff_area.segment, c.handoff.segment);
        EXPECT_EQ(settings.handoff_area.offset, c.handoff.offset);
    }
}

TEST(CommandLine, OptionsAreUpperCasedInPlace) {
    reset_settings();
    std::vector<std::string> arguments = {"/f:out.txt", "/a:b800:0", "2:450/1"};
    ASSERT_FALSE(apply(arguments));
    EXPECT_EQ(arguments[0], "/F:out.txt") << "the file name keeps its case";
    EXPECT_EQ(arguments[1], "/A:B800:0");
    EXPECT_EQ(arguments[2], "2:450/1");
}

TEST(CommandLine, RefinesTheConfiguredStartAddress) {
    reset_settings();
    ASSERT_FALSE(read_text("STARTADDRESS 2:450/100\n"));
    std::vector<std::string> arguments = {".5"};
    ASSERT_FALSE(apply(arguments));
    EXPECT_EQ(settings.start_address, (NodeAddress{2, 450, 100, 5}));
}

// The lookups refine an address of their own with the same rules; the
// setting is not touched.
TEST(CommandLine, RefinesAnAddressOfItsOwn) {
    reset_settings();
    start_address = {1, 1, 1, 1};
    NodeAddress address{2, 450, 100, 0};
    EXPECT_FALSE(refine_address(".5", address));
    EXPECT_EQ(address, (NodeAddress{2, 450, 100, 5}));
    EXPECT_FALSE(refine_address(":5020", address));
    EXPECT_EQ(address, (NodeAddress{2, 5020, 0, 0}));
    const std::optional<Failure> failure = refine_address("2:450x", address);
    ASSERT_TRUE(failure);
    EXPECT_EQ(window_text(*failure), address_error("2:450x"));
    EXPECT_EQ(start_address, (NodeAddress{1, 1, 1, 1}));
}

} // namespace
