// The SELECT filter: alternatives (groups) of terms that mark nodelist lines.
// The configuration's SELECT lines build it; the list loader tests lines with it.
#pragma once

#include <memory>
#include <string>

struct SelectTerm {
    std::string text;
    bool negated = false;
    std::unique_ptr<SelectTerm> next;
};

struct SelectGroup {
    std::unique_ptr<SelectTerm> first_term;
    std::unique_ptr<SelectGroup> next;
};

struct SelectFilter {
    std::unique_ptr<SelectGroup> first_group;
};

// The filter of the configuration file, empty until its SELECT lines build it.
extern SelectFilter select_filter;

// True when at least one group has all of its terms met by the line.
bool select_filter_matches(const char* line);
