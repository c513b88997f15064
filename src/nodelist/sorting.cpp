// SPDX-License-Identifier: MIT
#include "nodelist/sorting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/upper_case.h"
#include "nodelist/entry_fields.h"

namespace {
// Name and sysop keys are at most 43 characters each.
constexpr std::size_t KEY_SIZE = 64;

// The summary field: 1 = the name, 2 = the sysop, upper-cased into key.
void summary_key(const ListElement& element, int field, char (&key)[KEY_SIZE]) {
    const SummaryFields fields = summary_fields(element.summary.get());
    const std::string_view text = field == 1 ? fields.name : fields.sysop;
    const std::size_t length = std::min(text.size(), KEY_SIZE - 1);
    std::memcpy(key, text.data(), length);
    key[length] = '\0';
    to_upper_text(key);
}

int compare_text_field(const ListElement& a, const ListElement& b, int level, int field) {
    const bool unknown_a = is_beyond_level(level, a.address);
    const bool unknown_b = is_beyond_level(level, b.address);
    if (unknown_a && unknown_b) return compare_addresses(a.address, b.address);
    if (unknown_a != unknown_b) return static_cast<int>(unknown_a) - static_cast<int>(unknown_b);
    char key_a[KEY_SIZE], key_b[KEY_SIZE];
    summary_key(a, field, key_a);
    summary_key(b, field, key_b);
    // Unsigned bytes, the shorter text first on a common beginning.
    return std::strcmp(key_a, key_b);
}
} // namespace

int compare_by_name(const ListElement& a, const ListElement& b, int level) {
    return compare_text_field(a, b, level, 1);
}

int compare_by_sysop(const ListElement& a, const ListElement& b, int level) {
    return compare_text_field(a, b, level, 2);
}

int compare_by_hub(const ListElement& a, const ListElement& b) {
    if (&a == &b) return 0;
    auto key = [](const ListElement& e) {
        return static_cast<std::int16_t>(e.address.node != 0 ? e.region_or_hub : 0);
    };
    const std::int16_t key_a = key(a), key_b = key(b);
    if (key_a != key_b) return key_a < key_b ? -1 : 1;
    const bool head_a = static_cast<std::int16_t>(a.address.node) == key_a;
    const bool head_b = static_cast<std::int16_t>(b.address.node) == key_b;
    if (head_a != head_b) return head_a ? -1 : 1;
    return compare_addresses(a.address, b.address);
}

int compare_by_region(const ListElement& a, const ListElement& b) {
    if (&a == &b) return 0;
    if (a.region_or_hub != b.region_or_hub) return a.region_or_hub < b.region_or_hub ? -1 : 1;
    const bool head_a = a.address.net == a.region_or_hub;
    const bool head_b = b.address.net == b.region_or_hub;
    if (head_a != head_b) return head_a ? -1 : 1;
    return compare_addresses(a.address, b.address);
}

const SortKind SORT_KINDS[5] = {
    {SORT_BBS_NAME, 0, 'B', "Sorting by BBS Name...", compare_by_name},
    {SORT_SYSOP_NAME, 0, 'S', "Sorting by Sysop Name...", compare_by_sysop},
    {SORT_HUB_OR_REGION, LEVEL_NODES, 'H', "Sorting by Hub...",
     [](const ListElement& a, const ListElement& b, int) { return compare_by_hub(a, b); }},
    {SORT_HUB_OR_REGION, LEVEL_NETS, 'R', "Sorting by Region...",
     [](const ListElement& a, const ListElement& b, int) { return compare_by_region(a, b); }},
    {SORT_ADDRESS, 0, 'A', "Sorting by Address...",
     [](const ListElement& a, const ListElement& b, int) {
         return compare_addresses(a.address, b.address);
     }},
};

const SortKind* sort_kind(int order, int level) {
    for (const SortKind& kind : SORT_KINDS)
        if (kind.order == order && (kind.level == 0 || kind.level == level)) return &kind;
    return nullptr;
}

char sort_kind_letter(int order, int level) {
    const SortKind* kind = sort_kind(order, level);
    return kind ? kind->letter : 'H';
}

void sort_elements(ListElement* elements, int count, int order, int level) {
    if (count <= 1) return;
    const SortKind* kind = sort_kind(order, level);
    if (!kind && order == SORT_HUB_OR_REGION) kind = sort_kind(order, LEVEL_NETS);
    if (!kind) kind = sort_kind(SORT_ADDRESS, level);
    std::stable_sort(elements, elements + count, [&](const ListElement& a, const ListElement& b) {
        return kind->compare(a, b, level) < 0;
    });
}
