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

// Sorts count elements in place by the order; level decides hub or region
// for SORT_HUB_OR_REGION and the unknown elements of the name orders.
void sort_elements(ListElement* elements, int count, int order, int level);
