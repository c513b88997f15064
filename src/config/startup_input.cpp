// SPDX-License-Identifier: MIT
#include "config/startup_input.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/grammar.h"
#include "config/program_grammars.h"
#include "core/address.h"
#include "core/settings.h"
#include "core/upper_case.h"
#include "platform/files.h"

namespace {

constexpr int CTRL_Z = 0x1A;

StartupFailure cannot_open(const char* path) {
    StartupFailure failure = failure_of(4, {"Cannot open file", path});
    failure.what = std::string("Cannot open file ") + path;
    return failure;
}

// A command-line argument that its grammar refuses: the engine's message.
StartupFailure command_line_failure(const char* engine_text, const char* detail) {
    StartupFailure failure = failure_of(10, {"Error in command line:", engine_text});
    failure.what = std::string("Error in command line: ") + detail;
    return failure;
}

// Only blanks are left after the position where a parse stopped.
bool read_whole(const char* rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    return *rest == 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TextFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads a text file line by line: a line feed ends a line and a carriage
// return before it is dropped; Ctrl-Z ends the file. A line longer than
// MAX_CONFIG_LINE is read no further.
class LineReader {
  public:
    explicit LineReader(std::FILE* file) : file_(file) {}

    enum Result { LINE, TOO_LONG, END };

    Result read(std::string& line) {
        line.clear();
        if (ended_) return END;
        for (;;) {
            const int c = std::getc(file_);
            if (c == EOF || c == CTRL_Z) {
                ended_ = true;
                if (line.empty()) return END;
                break;
            }
            if (c == '\n') break;
            // One more than the longest line: room for the CR of a CR LF.
            if (line.size() == MAX_CONFIG_LINE + 1) return TOO_LONG;
            line += static_cast<char>(c);
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.size() > MAX_CONFIG_LINE ? TOO_LONG : LINE;
    }

  private:
    std::FILE* file_;
    bool ended_ = false;
};

// A configuration line that cannot be taken: the window's two lines, and for
// standard error the file, the line and the reason (detail in place of the
// window's text where the engine has a plainer one).
StartupFailure line_failure(const char* path, int line_number, const std::string& reason,
                            const char* detail) {
    StartupFailure failure = failure_of(
        5, {"Error in configuration file in line " + std::to_string(line_number) + ":", reason});
    failure.file = path;
    failure.line = line_number;
    failure.what = detail ? std::string(detail) : reason;
    return failure;
}

} // namespace

std::optional<StartupFailure> read_configuration_file(const char* path) {
    TextFile file(open_text_read_only(path));
    if (!file) return cannot_open(path);
    return read_configuration(file.get(), path);
}

std::optional<StartupFailure> read_configuration(std::FILE* file, const char* path) {
    // Relative NODELIST paths are taken from the file's directory.
    const char* slash = std::strrchr(path, '/');
    configuration_directory = slash ? std::string(path, slash == path ? 1 : slash - path) : ".";
    settings.nodelist_directory[0] = 0;
    settings.parse_flags = 0;
    int line_number = 0;
    std::string line;
    LineReader reader(file);
    for (LineReader::Result read; (read = reader.read(line)) != LineReader::END;) {
        ++line_number;
        if (read == LineReader::TOO_LONG)
            return line_failure(
                path, line_number,
                "Line longer than " + std::to_string(MAX_CONFIG_LINE) + " characters", nullptr);
        clear_refused_start_address();
        if (grammar_parse(config_grammar, &settings.parse_flags, line.c_str()) != PARSE_OK) {
            const std::string& address = refused_start_address();
            if (!address.empty())
                return line_failure(path, line_number, "Error in address " + address, nullptr);
            return line_failure(path, line_number, grammar_error_text(), grammar_error_detail());
        }
    }
    if (std::ferror(file)) return cannot_open(path);
    return std::nullopt;
}

std::optional<Failure> refine_address(const char* argument, NodeAddress& address) {
    constexpr const char* too_long = "Argument longer than 127 characters";
    if (std::strlen(argument) > MAX_PARSE_TEXT) return command_line_failure(too_long, too_long);
    // The grammar refuses a part that is no plain 16-bit number.
    const AddressParse parsed = parse_address(argument, address);
    address = parsed.address;
    if (parsed.result != PARSE_OK) return failure_of(10, {"Error in address", argument});
    if (!is_well_formed_partial(address))
        return failure_of(10, {"Error in address", format_address(address, STYLE_POINT)});
    // The grammar stops after the last part it knows: read whole, or
    // "2:5020x" would open net 5020 and "abc" the zone list.
    if (!read_whole(grammar_end_position())) return failure_of(10, {"Error in address", argument});
    return std::nullopt;
}

std::optional<Failure> apply_address_argument(const char* argument) {
    return refine_address(argument, start_address);
}

std::optional<StartupFailure> apply_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        bool option = argument[0] == '/' && !(argument[1] >= '0' && argument[1] <= '9');
        if (!option) {
            if (std::strcmp(argument, ".") == 0) {
                settings.start_address = {};
            } else if (std::optional<Failure> error = apply_address_argument(argument)) {
                return error;
            }
            continue;
        }
        // The result file's name keeps its case: Linux file names are
        // case-sensitive. Only the option letter is upper-cased.
        if ((argument[1] == 'F' || argument[1] == 'f') && argument[2] == ':') {
            argument[1] = 'F';
            settings.result_file_name = argument + 3;
            continue;
        }
        to_upper_text(argument);
        constexpr const char* too_long = "Argument longer than 127 characters";
        if (std::strlen(argument) > MAX_PARSE_TEXT) return command_line_failure(too_long, too_long);
        if (grammar_parse(option_grammar, nullptr, argument) != PARSE_OK)
            return command_line_failure(grammar_error_text(), grammar_error_detail());
        // A keyword may be abbreviated: the option must be written in full,
        // or "/B:1" would be taken as "/A:B:1", and read whole.
        if (!read_whole(grammar_end_position()) || std::strncmp(argument, "/A:", 3) != 0)
            return command_line_failure(argument, argument);
    }
    return std::nullopt;
}
