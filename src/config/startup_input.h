// SPDX-License-Identifier: MIT
// Reading the configuration file and applying the command line at start-up.
// Both return the failure that must stop the program instead of stopping
// themselves.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "core/address.h"
#include "core/failure.h"

// The window's lines and exit code for fatal_exit; for a configuration line
// also the file and line.
using StartupFailure = Failure;

// Longest text the grammars are given on the command line: an option or an
// address argument.
inline constexpr std::size_t MAX_PARSE_TEXT = 127;

// Longest configuration line, without its line end: as long as a path.
inline constexpr std::size_t MAX_CONFIG_LINE = PATH_MAX;

// Clears nodelist_directory and parse_flags, then runs every line of the file
// through config_grammar with parse_flags. A line feed ends a line (a
// carriage return before it is dropped), Ctrl-Z ends the file as in a DOS
// text file.
// Failures: the file cannot be opened or read, code 4; a line does not
// parse, code 5 with its line number and the engine's message, or "Error in
// address" and the argument of a STARTADDRESS whose address has a part that
// is no plain number from 0 to 65535; a line longer than MAX_CONFIG_LINE,
// code 5 with its line number.
std::optional<StartupFailure> read_configuration_file(const char* path);

// The same on a file already open for reading; path is only for messages.
std::optional<StartupFailure> read_configuration(std::FILE* file, const char* path);

// Refines the address by one address argument: each part a plain number
// from 0 to 65535 without a sign, the whole argument read, the result a
// well-formed partial address. On failure (code 10) "Error in address" with
// the argument (or with the address reached, when it is not well-formed), or
// "Error in command line" for an argument longer than 127 characters; the
// address then holds the parts read before the failure.
std::optional<Failure> refine_address(const char* argument, NodeAddress& address);

// refine_address on start_address.
std::optional<Failure> apply_address_argument(const char* argument);

// Applies arguments 1 to argc - 1, left to right: /F:name sets
// result_file_name (the name as given, in its case), /A:segment:offset the
// hand-off location, "." clears start_address, anything else refines
// start_address as an address (apply_address_argument). Options are
// upper-cased in place, of /F: only the letter, and their keyword is written
// in full. An option longer than 127 characters, or that its grammar does not
// read to its end, is refused whole. Failures end with code 10.
std::optional<StartupFailure> apply_command_line(int argc, char** argv);
