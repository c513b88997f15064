#include "config/startup_input.h"

#include <cstdio>
#include <cstring>
#include <memory>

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

// Reads a text file in line pieces of at most 127 characters, the way a
// 128-byte buffer takes them: a line feed ends a piece and is consumed, also
// when it follows a full piece directly; a carriage return before it is
// dropped; Ctrl-Z ends the file.
class LinePieceReader {
  public:
    explicit LinePieceReader(std::FILE* file) : file_(file) {}

    // False at the end of the file.
    bool read(char (&line)[MAX_PARSE_TEXT + 1]) {
        if (ended_) return false;
        std::size_t n = 0;
        bool line_feed = false;
        for (;;) {
            int c = get();
            if (c == EOF || c == CTRL_Z) {
                ended_ = true;
                if (n == 0) return false;
                break;
            }
            if (c == '\n') {
                line_feed = true;
                break;
            }
            if (n == MAX_PARSE_TEXT) {
                if (c == '\r') {
                    int after = get();
                    if (after == '\n') break;
                    if (after != EOF) std::ungetc(after, file_);
                }
                pending_ = c;
                break;
            }
            line[n++] = static_cast<char>(c);
        }
        if (line_feed && n > 0 && line[n - 1] == '\r') --n;
        line[n] = 0;
        return true;
    }

  private:
    static constexpr int NONE = -2;

    int get() {
        if (pending_ == NONE) return std::getc(file_);
        int c = pending_;
        pending_ = NONE;
        return c;
    }

    std::FILE* file_;
    int pending_ = NONE;
    bool ended_ = false;
};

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
    nodelist_directory[0] = 0;
    parse_flags = 0;
    int line_number = 0;
    char line[MAX_PARSE_TEXT + 1];
    LinePieceReader reader(file);
    while (reader.read(line)) {
        ++line_number;
        if (grammar_parse(config_grammar, &parse_flags, line) != PARSE_OK) {
            StartupFailure failure = failure_of(
                5, {"Error in configuration file in line " + std::to_string(line_number) + ":",
                    grammar_error_text()});
            failure.file = path;
            failure.line = line_number;
            failure.what = grammar_error_detail();
            return failure;
        }
    }
    if (std::ferror(file)) return cannot_open(path);
    return std::nullopt;
}

std::optional<StartupFailure> apply_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        bool option = argument[0] == '/' && !(argument[1] >= '0' && argument[1] <= '9');
        if (option) {
            // The result file's name keeps its case: Linux file names are
            // case-sensitive. Only the option letter is upper-cased.
            if ((argument[1] == 'F' || argument[1] == 'f') && argument[2] == ':') {
                argument[1] = 'F';
                result_file_name = argument + 3;
                continue;
            }
            to_upper_text(argument);
        } else if (std::strcmp(argument, ".") == 0) {
            start_address = {};
            continue;
        }
        constexpr const char* too_long = "Argument longer than 127 characters";
        if (std::strlen(argument) > MAX_PARSE_TEXT) return command_line_failure(too_long, too_long);
        if (grammar_parse(option ? option_grammar : address_grammar, nullptr, argument) != PARSE_OK)
            return command_line_failure(grammar_error_text(), grammar_error_detail());
        if (!option && !is_well_formed_partial(start_address))
            return failure_of(10, {"Error in address", format_address(start_address, STYLE_POINT)});
        // The grammars stop after the last part they know, and a keyword may
        // be abbreviated; an argument must be read whole, or "2:5020x" would
        // open net 5020 and "abc" the zone list, and its option written in
        // full, or "/B:1" would be taken as "/A:B:1".
        const bool whole = read_whole(grammar_end_position()) &&
                           (!option || std::strncmp(argument, "/A:", 3) == 0);
        if (!whole && option) return command_line_failure(argument, argument);
        if (!whole) return failure_of(10, {"Error in address", argument});
    }
    return std::nullopt;
}
