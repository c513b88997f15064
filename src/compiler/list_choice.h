// SPDX-License-Identifier: MIT
// Which lists of a directory an index is compiled from. Lists named BASE.NNN
// with one base form a family (NODELIST.362, NODELIST.003); a *.PNT pointlist
// stands alone. Of a family only one list is current. A list takes over from
// the current one only when it is of the same network (the network its first
// line names), for a later day, for no day more than three days after today,
// and, when it comes from an archive, with a CRC in its first line that its
// contents match: so that a file from any link or network cannot replace the
// nodelist, and no list is pruned for one that is not verified.
#pragma once

#include <compare>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/list_header.h"

// A list may be dated at most this many days after today.
inline constexpr long MAX_DAYS_AHEAD = 3;

// The day a list is for, with its year.
struct ListAge {
    int year = 0;
    int day = 0; // of the year, 1..366
    auto operator<=>(const ListAge&) const = default;
};

// The days from 1970-01-01 to the day of age (negative before).
long serial_day(const ListAge& age);
// Today, in the calendar of the machine's time zone, as a serial day.
long today_serial_day(std::time_t now);
// The day as "2026-01-02".
std::string age_text(const ListAge& age);

// The day a list is for: from its header's date, else from its header's day
// number or its name's, in the year nearest to modified (lists come out a few
// days before their day, and a day 362 list may be read in January).
ListAge list_age(const ListHeader& header, const std::string& name, std::time_t modified);

// The day number of a name with a three-digit extension ("NODEDIFF.003"),
// 0 for any other name.
int day_number_of_name(const std::string& name);
bool pointlist_name(const std::string& name);
// A name of a family's list (BASE.NNN) or of a pointlist (*.PNT), of at most
// 12 bytes.
bool list_name(const std::string& name);
// The family of a list name: its base in upper case, or the whole name of a
// pointlist; empty for a name that is neither.
std::string family_of(const std::string& name);

// What a list's CRC says: none in its header, a header CRC that its contents
// match or do not, or a number where the CRC goes that no CRC can be.
enum class CrcCheck { NONE, MATCHES, MISMATCH, OUT_OF_RANGE };

struct CrcResult {
    CrcCheck check = CrcCheck::NONE;
    std::uint16_t announced = 0;
    std::uint16_t found = 0;
};

// The CRC check of a whole list's text (its header after a byte-order mark
// or blank lines, as list_header_start finds it).
CrcResult check_list_crc(std::string_view text);

// One list of a family as the choice sees it.
struct ListCandidate {
    std::string name;
    ListHeader header;
    ListAge age;
    std::time_t modified = 0;
    bool from_archive = false;
    CrcCheck crc = CrcCheck::NONE;
    bool in_index = false; // the index of the last run names it: it was current then
};

enum class ListVerdict {
    CURRENT,       // the index is compiled from it
    SUPERSEDED,    // of the same network and not newer than the current list
    OTHER_NETWORK, // its first line names another network than the current list's
    TOO_NEW,       // newer than the current list, but dated more than three days ahead
    UNVERIFIED,    // newer, from an archive, but without a CRC that its contents match
};

// The verdict on each candidate of one family, in their order; at most one
// is CURRENT, and there is one whenever a candidate is not from an archive.
// today is today_serial_day's.
std::vector<ListVerdict> choose_family(const std::vector<ListCandidate>& family, long today);

// A superseded list may be removed by --prune when it is a file of the
// directory (not an archive's, not a pointlist) and the current list that
// supersedes it is for a later day and verified by its CRC.
bool may_prune(const ListCandidate& superseded, const ListCandidate& current);
