// SPDX-License-Identifier: MIT
// The orders of a list: by system name, by sysop name, by hub, by region and
// by address. The comparators work on the elements and their summaries only.
#pragma once

#include "nodelist/index_reader.h"

enum SortOrder : int {
    SORT_BBS_NAME = 0,
    SORT_SYSOP_NAME = 1,
    SORT_HUB_OR_REGION = 2,
    SORT_ADDRESS = 3,
};

// Negative when a comes first, 0, or positive. Name and sysop put the
// elements unknown at the list's level after all known ones.
int compare_by_name(const ListElement& a, const ListElement& b, int level);
int compare_by_sysop(const ListElement& a, const ListElement& b, int level);
int compare_by_hub(const ListElement& a, const ListElement& b);
int compare_by_region(const ListElement& a, const ListElement& b);

// One sort of the table below: the SortOrder it applies, the list level it
// belongs to (0: any), the letter shown beside the status text once a list is
// in that order, the status text while it sorts, and its comparator (level is
// the sorted list's, for the unknown elements of the name orders).
struct SortKind {
    SortOrder order;
    int level;
    char letter;
    const char* status_text;
    int (*compare)(const ListElement& a, const ListElement& b, int level);
};

// The sorts, in the order of the cycle: SORT_HUB_OR_REGION is by hub in the
// node lists, by region in the net lists, and does not apply elsewhere.
extern const SortKind SORT_KINDS[5];

// The sort of order at a list level; null when the order does not apply
// there (hub or region outside the node and net lists) or is no SortOrder.
const SortKind* sort_kind(int order, int level);

// The letter of a list at level whose last sort was order: that sort's
// letter; 'H' for hub or region where it does not apply.
char sort_kind_letter(int order, int level);

// Sorts count elements in place by the order; level decides hub or region
// for SORT_HUB_OR_REGION (region outside the node lists) and the unknown
// elements of the name orders. Any other order is the address order.
void sort_elements(ListElement* elements, int count, int order, int level);
