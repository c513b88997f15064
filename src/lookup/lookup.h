// SPDX-License-Identifier: MIT
// The second front end of qvnode, for scripts: `--lookup ADDRESS...` and
// `--find TEXT` print entries of the index as lines or as JSON, with the
// exit status of grep. Same configuration file and index as the browser; no
// terminal is needed and nothing is drawn.
#pragma once

#include <string>

#include "core/failure.h"

// Exit status of the lookups: something printed, nothing found, an error.
inline constexpr int LOOKUP_FOUND = 0;
inline constexpr int LOOKUP_NOTHING = 1;
inline constexpr int LOOKUP_ERROR = 2;

// True when the command line asks for a lookup rather than the browser.
bool is_lookup_command(int argc, char** argv);

// Runs the lookup of the command line with the configuration file at
// configuration_path (empty when none was found: missing_configuration is
// then the failure reported); returns the exit status. Fatal conditions of the lower
// layers (a nodelist that cannot be opened or changed since the index was
// compiled, a damaged index) end the process with LOOKUP_ERROR.
int lookup_main(int argc, char** argv, const std::string& configuration_path,
                const Failure& missing_configuration);
