// SPDX-License-Identifier: MIT
// The browser's navigation state: where the lists are heading (the descent to
// a start address, the jump from the found list), which lists keep their
// place when they are filled again, and the element the open child list was
// entered from. One object, owned by whoever runs the browser and handed to
// the five views by browse(); the views change it as they hand control to
// each other.
#pragma once

#include "core/address.h"
#include "nodelist/index_format.h"

struct Navigation {
    // The address the lists descend to: the start_address setting when the
    // browser starts, a found entry's address on a jump. Each component is
    // set to 0 when its level has been reached; the setting itself stays.
    NodeAddress target{};
    // The address of the element from which the found list was opened.
    NodeAddress chosen_address{};
    // The index record of the element last entered or searched from: the
    // input of the child list's scan. A copy, because the element store it
    // came from is filled again (and may move) as the lists change.
    IndexRecord parent_element{};
    bool go_to_found = false;        // a jump from the found list is in progress
    bool drawing_suppressed = false; // the lists passed on the way are not drawn
    // The next fill of netView, nodeView, pointView keeps its count,
    // section_start and position instead of starting a new list.
    bool keep_net_list = false, keep_node_list = false, keep_point_list = false;
};
