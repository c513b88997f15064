// SPDX-License-Identifier: MIT
#include "nodelist/select_filter.h"

#include <cstring>

namespace {
bool group_matches(const SelectGroup& group, const char* line) {
    for (const SelectTerm* term = group.first_term.get(); term; term = term->next.get()) {
        bool occurs = std::strstr(line, term->text.c_str()) != nullptr;
        if (occurs == term->negated) return false;
    }
    return true;
}
} // namespace

bool select_filter_matches(const char* line) {
    for (const SelectGroup* group = settings.select_filter.first_group.get(); group;
         group = group->next.get())
        if (group_matches(*group, line)) return true;
    return false;
}
