// SPDX-License-Identifier: MIT
// What a qvindex command line asks for: the mode of the run and its settings,
// filled by parse_compiler_arguments (qvindex.h) and handed to the mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class CompilerMode {
    COMPILE, // compile the files
    APPLY,   // --apply: apply a nodediff to a list
    UPDATE,  // --update: unpack, apply and compile a directory
    CHECK,   // --check: report how the lists keep to the format; writes nothing
    CHANGES, // --changes OLD NEW: what changed between two lists
};

struct CompilerOptions {
    CompilerMode mode = CompilerMode::COMPILE;
    std::string diff;               // --apply DIFF
    std::string update_directory;   // --update DIR
    bool prune = false;             // --update: remove superseded lists and applied diffs
    std::string output_directory;   // empty: the directory of the files
    int default_zone = -1;          // zone of regional segments without a Zone line
    bool quiet = false;             // no summary line
    bool wait = true;               // wait for another run that holds the directory's lock
    std::vector<std::string> files; // the lists to compile or check; for --apply the one LIST

    // --changes, alone or with --update: the report of what changed, narrowed
    // to the zone of --zone and the net of --net.
    bool changes = false;
    bool json = false;                          // --json: the report as JSON
    std::optional<std::uint16_t> net_zone, net; // --net ZONE:NET
};
