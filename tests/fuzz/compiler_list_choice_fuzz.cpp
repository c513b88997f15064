// SPDX-License-Identifier: MIT
// The update's choice among the lists of a directory, for any directory:
// names, first lines (network, date, day number, CRC), where each file lies
// (the directory, an archive, the last index's table) and its time. Whatever
// the lists, the current one of a family is of the network of the list it
// takes over from, verified when it comes from an archive, not dated ahead
// when it took over, the same whatever the order the files were found in,
// and --prune may remove only a list that a verified later one supersedes.
//
// Input: files separated by 0xFF bytes. A file: one byte of settings (bit 0:
// from an archive, bit 1: named by the last index, bits 2-3: its CRC check:
// none, matches, does not match, out of range), one byte of its time in days
// before or after today (signed), its name up to a LF, then its first line.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "compiler/list_choice.h"
#include "compiler/list_header.h"

namespace {

// Noon on 2026-01-10 UTC.
constexpr std::time_t NOW = 1768046400;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

auto identity(const ListCandidate& c) {
    return std::tuple(c.name, c.header.network, c.age, c.modified, c.from_archive, c.crc,
                      c.in_index);
}

void check_family(const std::vector<ListCandidate>& family, long today) {
    const std::vector<ListVerdict> verdicts = choose_family(family, today);
    check(verdicts.size() == family.size());
    const ListCandidate* current = nullptr;
    bool own_file = false;
    for (std::size_t i = 0; i < family.size(); ++i) {
        own_file = own_file || !family[i].from_archive;
        if (verdicts[i] != ListVerdict::CURRENT) continue;
        check(!current);
        current = &family[i];
    }
    check(!own_file || current);
    auto in_time = [&](const ListCandidate& c) {
        return c.age.day == 0 || serial_day(c.age) <= today + MAX_DAYS_AHEAD;
    };
    if (!current) {
        for (std::size_t i = 0; i < family.size(); ++i)
            check(verdicts[i] ==
                  (in_time(family[i]) ? ListVerdict::UNVERIFIED : ListVerdict::TOO_NEW));
        return;
    }
    if (current->from_archive) check(current->crc == CrcCheck::MATCHES && in_time(*current));
    // The list the last index was made of stays unless a list of its network
    // for a later day takes over.
    const ListCandidate* before = nullptr;
    for (const ListCandidate& c : family)
        if (c.in_index && !c.from_archive &&
            (!before || std::tuple(c.age, c.modified) > std::tuple(before->age, before->modified) ||
             (std::tuple(c.age, c.modified) == std::tuple(before->age, before->modified) &&
              c.name < before->name)))
            before = &c;
    if (before && before != current && identity(*before) != identity(*current)) {
        check(current->header.network == before->header.network);
        check(current->age > before->age && in_time(*current));
    }
    for (std::size_t i = 0; i < family.size(); ++i) {
        const ListCandidate& c = family[i];
        const bool same_network = c.header.network == current->header.network;
        switch (verdicts[i]) {
        case ListVerdict::CURRENT: break;
        case ListVerdict::SUPERSEDED: check(same_network && !(c.age > current->age)); break;
        case ListVerdict::OTHER_NETWORK: check(!same_network); break;
        case ListVerdict::TOO_NEW: check(same_network && !in_time(c)); break;
        case ListVerdict::UNVERIFIED:
            check(same_network && c.from_archive && c.crc != CrcCheck::MATCHES);
            break;
        }
        if (may_prune(c, *current))
            check(verdicts[i] == ListVerdict::SUPERSEDED && !c.from_archive &&
                  current->crc == CrcCheck::MATCHES && c.age < current->age);
    }
    // The order the files were found in changes nothing.
    std::vector<ListCandidate> reversed(family.rbegin(), family.rend());
    const std::vector<ListVerdict> again = choose_family(reversed, today);
    for (std::size_t i = 0; i < reversed.size(); ++i)
        if (again[i] == ListVerdict::CURRENT) check(identity(reversed[i]) == identity(*current));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::vector<ListCandidate>> families;
    std::set<std::string> seen;
    std::size_t files = 0;
    while (!input.empty() && files++ < 40) {
        std::size_t end = input.find('\xFF');
        std::string_view file = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (file.size() < 2) continue;
        const auto settings = static_cast<unsigned char>(file[0]);
        const auto days = static_cast<signed char>(file[1]);
        file.remove_prefix(2);
        const std::size_t lf = file.find('\n');
        const std::string name(file.substr(0, lf));
        const std::string_view text = lf == std::string_view::npos ? "" : file.substr(lf + 1);
        const std::string family = family_of(name);
        // A directory holds one file of a name, as DOS names go: the update
        // takes no second copy of a name.
        std::string folded = name;
        for (char& ch : folded)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (!seen.insert(folded).second) continue;
        // The header as the update takes it, and the CRC check of the text
        // as a whole list, which must hold whatever the bytes.
        const std::size_t start = list_header_start(text);
        check(start <= text.size());
        (void)check_list_crc(text);
        ListCandidate c;
        c.name = name;
        std::string_view header = text.substr(start);
        header = header.substr(0, header.find('\n'));
        c.header = parse_list_header(header);
        check(!(c.header.crc && c.header.crc_out_of_range));
        c.modified = NOW + std::time_t{days} * 86400;
        c.age = list_age(c.header, name, c.modified);
        c.from_archive = settings & 1;
        c.in_index = (settings & 2) && !c.from_archive;
        c.crc = static_cast<CrcCheck>((settings >> 2) & 3);
        if (!family.empty()) families[family].push_back(c);
    }
    const long today = today_serial_day(NOW);
    for (const auto& [name, family] : families) check_family(family, today);
    return 0;
}
