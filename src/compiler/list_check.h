// SPDX-License-Identifier: MIT
// qvindex --check: a conformance report on nodelists and pointlists for the
// coordinators who make them. Each problem is one line "FILE:LINE: error: ..."
// or "FILE:LINE: warning: ..." on the output, then a summary of each file
// and of the run: the header line's CRC against the body, the fields of each
// data line (count, keyword, number, phone, speed), duplicate addresses,
// nodes outside any net, and every flag against the flag model. The lists
// are read as a stream, a block at a time; nothing is written to disk.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum CheckExit {
    CHECK_CLEAN = 0,    // nothing to report
    CHECK_PROBLEMS = 1, // errors or warnings were reported
    CHECK_USAGE = 2,    // no file given, or a file that cannot be read
};

// The longest data line the distribution format allows, without its CR LF,
// and the longest flag with its parameter.
inline constexpr std::size_t LIST_LINE_MAX = 157;
inline constexpr std::size_t FLAG_TEXT_MAX = 32;

// The counts of one list.
struct CheckCounts {
    std::size_t lines = 0;
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

// Checks one list; the problems go to out, each named by display_name.
// False (with a reason) when the file cannot be read.
bool check_list(const std::string& path, const std::string& display_name, std::FILE* out,
                CheckCounts& counts, std::string& error);

// The whole run over the files: the report on out, a failure to read on err.
// Returns a CheckExit.
int run_list_check(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);
