// SPDX-License-Identifier: MIT
#include "browser/sort_list.h"

#include "browser/level_view.h"
#include "core/settings.h"
#include "nodelist/sorting.h"
#include "ui/events.h"

char sort_letter(const LevelView& view) {
    // next_sort follows the order last applied; 0 follows the address order.
    const int last = view.next_sort == 0 ? SORT_ADDRESS : view.next_sort - 1;
    return sort_kind_letter(last, view.level);
}

void draw_sort_letter(const LevelView& view) {
    const int old_col = mainScreen.col, old_row = mainScreen.row;
    const auto old_bg = mainScreen.background, old_fg = mainScreen.foreground;
    mainScreen.background = accent_bg;
    mainScreen.foreground = accent_fg;
    mainScreen.gotoXY(statusLine.width + 1, screenRows);
    mainScreen.putChar(0xB3); // │
    mainScreen.putChar(static_cast<unsigned char>(sort_letter(view)));
    mainScreen.background = old_bg;
    mainScreen.foreground = old_fg;
    mainScreen.gotoXY(old_col, old_row);
}

void sort_list(LevelView& view, int request) {
    const auto saved_busy = busy;
    busy = 1;
    const NodeAddress remembered =
        view.current_element ? view.current_element->address : NodeAddress{};
    view.clear_area();
    if (request != 0) view.next_sort = static_cast<std::uint8_t>(request - 1);
    const SortKind* kind = sort_kind(view.next_sort, view.level);
    if (!kind) {
        // Hub or region outside the node and net lists: the address order.
        view.next_sort = SORT_ADDRESS;
        kind = sort_kind(SORT_ADDRESS, view.level);
    }
    statusLine.show("%s", kind->status_text);
    sort_elements(view.first_element, view.element_count, kind->order, view.level);
    view.next_sort =
        static_cast<std::uint8_t>(view.next_sort == SORT_ADDRESS ? 0 : view.next_sort + 1);
    view.last_shown = nullptr;
    if (request == 0 && view.element_count > 0) {
        view.current_index = 0;
        view.current_element = view.first_element;
        while (!(view.current_element->address == remembered) &&
               view.current_index + 1 < view.element_count) {
            view.next_element();
            ++view.current_index;
        }
    }
    statusLine.clear();
    view.go_to(view.current_index);
    busy = saved_busy;
}
