// Reading the configuration file and applying the command line at start-up.
// Both return the failure that must stop the program instead of stopping
// themselves.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "core/failure.h"

// The window's lines and exit code for fatal_exit; for a configuration line
// also the file and line.
using StartupFailure = Failure;

// Longest text the grammars are given: a configuration line piece, an option
// or an address argument.
inline constexpr std::size_t MAX_PARSE_TEXT = 127;

// Clears nodelist_directory and parse_flags, then runs every line of the file
// through config_grammar with parse_flags. Lines are read into a 128-byte
// buffer: a line longer than 127 characters is parsed in pieces of 127, each
// counted as a line; a line feed ends a line (a carriage return before it is
// dropped), Ctrl-Z ends the file as in a DOS text file.
// Failures: the file cannot be opened or read, code 4; a line does not
// parse, code 5 with its line number and the engine's message.
std::optional<StartupFailure> read_configuration_file(const char* path);

// The same on a file already open for reading; path is only for messages.
std::optional<StartupFailure> read_configuration(std::FILE* file, const char* path);

// Applies arguments 1 to argc - 1, left to right: /F:name sets
// result_file_name (the name as given, in its case), /A:segment:offset the
// hand-off location, "." clears start_address, anything else refines
// start_address as an address. Options are upper-cased in place, of /F: only
// the letter, and their keyword is written in full. An argument for a grammar
// that is longer than 127 characters, or that its grammar does not read to its
// end, is refused whole. Failures end with code 10.
std::optional<StartupFailure> apply_command_line(int argc, char** argv);
