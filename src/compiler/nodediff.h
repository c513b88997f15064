// SPDX-License-Identifier: MIT
// Applies a nodediff to the list it was made for. The diff's first line is a
// copy of that list's first line; then come the commands Ann (the next nn
// lines of the diff are added), Cnn (nn lines of the old list are copied) and
// Dnn (nn lines of the old list are skipped), which together must walk the
// whole old list. The result's first line is the new list's header, and its
// CRC must match the content after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/list_crc.h"

struct NodediffResult {
    std::string list;      // the new list: lines ending in CR LF, then a Ctrl-Z
    std::string header;    // its first line, without the line end
    std::uint16_t crc = 0; // the CRC of everything after the first line
    bool has_crc = false;  // the header announces a CRC (and it matched)
};

struct NodediffFailure {
    std::size_t diff_line = 0; // the line of the diff at fault, 0 when no single line is
    std::string reason;
    bool crc_mismatch = false;
    std::uint16_t expected_crc = 0; // what the new header announces
    std::uint16_t found_crc = 0;    // what the new content gives
};

// Applies diff to old_list. True with the verified result; false with the
// first fault found, and result left empty. A header without a CRC cannot be
// verified: the result is given with has_crc false; a header whose CRC is a
// number out of range ("99999") is a fault.
bool apply_nodediff(std::string_view old_list, std::string_view diff, NodediffResult& result,
                    NodediffFailure& failure);

// The first line of the list the diff would produce, from the diff alone:
// the first line its first A adds, or its own first line (the old list's)
// when it copies that first. Empty when the diff does not show it (a C after
// a D, no command that writes).
std::string nodediff_new_header(std::string_view diff);

// The text starts as a nodediff does: a ';' comment line, then a command.
bool looks_like_nodediff(std::string_view text);
