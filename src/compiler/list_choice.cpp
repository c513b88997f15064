// SPDX-License-Identifier: MIT
#include "compiler/list_choice.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <tuple>

#include "compiler/list_crc.h"
#include "nodelist/index_format.h"

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
long days_from_civil(long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long>(day_of_era) - 719468;
}

void civil_from_days(long days, long& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned mp = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<long>(year_of_era) + era * 400 + (month <= 2);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

long serial_day(const ListAge& age) {
    return days_from_civil(age.year, 1, 1) + age.day - 1;
}

long today_serial_day(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    return serial_day({local.tm_year + 1900, local.tm_yday + 1});
}

std::string age_text(const ListAge& age) {
    long year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(serial_day(age), year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04ld-%02u-%02u", year, month, day);
    return text;
}

ListAge list_age(const ListHeader& header, const std::string& name, std::time_t modified) {
    if (header.has_date()) return {header.year, header.day_of_year()};
    const int day = header.day_number ? header.day_number : day_number_of_name(name);
    std::tm local{};
    ::localtime_r(&modified, &local);
    const int year = local.tm_year + 1900;
    const int today = year * 366 + local.tm_yday + 1;
    int best = year;
    for (int candidate : {year - 1, year + 1})
        if (std::abs(candidate * 366 + day - today) < std::abs(best * 366 + day - today))
            best = candidate;
    return {best, day};
}

int day_number_of_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return 0;
    int day = 0;
    for (char c : name.substr(dot + 1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        day = day * 10 + (c - '0');
    }
    return day >= 1 && day <= 366 ? day : 0;
}

bool pointlist_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && ::strcasecmp(name.c_str() + dot, ".PNT") == 0;
}

bool list_name(const std::string& name) {
    if (name.size() > MAX_FILE_NAME_LENGTH) return false;
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           (day_number_of_name(name) > 0 || pointlist_name(name));
}

std::string family_of(const std::string& name) {
    if (!list_name(name)) return {};
    if (pointlist_name(name)) return upper(name);
    return upper(name.substr(0, name.rfind('.')));
}

CrcResult check_list_crc(std::string_view text) {
    const std::string_view list = text.substr(list_header_start(text));
    const ListHeader header = parse_list_header(first_line_of(list));
    CrcResult result;
    if (header.crc) {
        result.announced = *header.crc;
        result.found = list_body_crc(list);
        result.check = result.found == result.announced ? CrcCheck::MATCHES : CrcCheck::MISMATCH;
    } else if (header.crc_out_of_range) {
        result.check = CrcCheck::OUT_OF_RANGE;
    }
    return result;
}

std::vector<ListVerdict> choose_family(const std::vector<ListCandidate>& family, long today) {
    std::vector<ListVerdict> verdicts(family.size(), ListVerdict::SUPERSEDED);
    // A list that names no day at all (a pointlist) is never ahead.
    auto in_time = [&](const ListCandidate& c) {
        return c.age.day == 0 || serial_day(c.age) <= today + MAX_DAYS_AHEAD;
    };
    // Of two lists for one day the later file, then a file of the directory
    // over an archive's copy; the name keeps the choice the same every run.
    auto better = [&](std::size_t a, std::size_t b) {
        const ListCandidate& x = family[a];
        const ListCandidate& y = family[b];
        return std::tuple(x.age, x.modified, !x.from_archive) >
                   std::tuple(y.age, y.modified, !y.from_archive) ||
               (std::tuple(x.age, x.modified, !x.from_archive) ==
                    std::tuple(y.age, y.modified, !y.from_archive) &&
                x.name < y.name);
    };
    // What the lists are measured against: the list the last index was made
    // of; without one, the newest of the directory's own lists, preferably
    // one not dated ahead; without those, a verified list of an archive.
    std::size_t reference = family.size();
    auto pick = [&](auto wanted) {
        for (std::size_t i = 0; i < family.size(); ++i)
            if (wanted(family[i]) && (reference == family.size() || better(i, reference)))
                reference = i;
        return reference != family.size();
    };
    if (!pick([](const ListCandidate& c) { return c.in_index && !c.from_archive; }) &&
        !pick([&](const ListCandidate& c) { return !c.from_archive && in_time(c); }) &&
        !pick([](const ListCandidate& c) { return !c.from_archive; }) &&
        !pick([&](const ListCandidate& c) { return c.crc == CrcCheck::MATCHES && in_time(c); })) {
        for (std::size_t i = 0; i < family.size(); ++i)
            verdicts[i] = in_time(family[i]) ? ListVerdict::UNVERIFIED : ListVerdict::TOO_NEW;
        return verdicts;
    }
    const ListCandidate& base = family[reference];
    std::size_t current = reference;
    for (std::size_t i = 0; i < family.size(); ++i) {
        const ListCandidate& c = family[i];
        if (c.header.network == base.header.network && c.age > base.age && in_time(c) &&
            (!c.from_archive || c.crc == CrcCheck::MATCHES) && better(i, current))
            current = i;
    }
    for (std::size_t i = 0; i < family.size(); ++i) {
        const ListCandidate& c = family[i];
        if (i == current)
            verdicts[i] = ListVerdict::CURRENT;
        else if (c.header.network != base.header.network)
            verdicts[i] = ListVerdict::OTHER_NETWORK;
        else if (!(c.age > family[current].age))
            verdicts[i] = ListVerdict::SUPERSEDED;
        else if (!in_time(c))
            verdicts[i] = ListVerdict::TOO_NEW;
        else
            verdicts[i] = ListVerdict::UNVERIFIED;
    }
    return verdicts;
}

bool may_prune(const ListCandidate& superseded, const ListCandidate& current) {
    return !superseded.from_archive && !pointlist_name(superseded.name) &&
           current.crc == CrcCheck::MATCHES &&
           superseded.header.network == current.header.network && superseded.age < current.age;
}
