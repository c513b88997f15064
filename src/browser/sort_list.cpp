#include "browser/sort_list.h"

#include "browser/level_view.h"
#include "core/settings.h"
#include "nodelist/sorting.h"
#include "ui/events.h"

char sort_letter(const LevelView& view) {
    switch (view.next_sort) {
    case 1: return 'B';
    case 2: return 'S';
    case 3: return view.level == LEVEL_NETS ? 'R' : 'H';
    default: return 'A';
    }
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
    int order = view.next_sort;
    switch (order) {
    case SORT_BBS_NAME: statusLine.show("Sorting by BBS Name..."); break;
    case SORT_SYSOP_NAME: statusLine.show("Sorting by Sysop Name..."); break;
    case SORT_HUB_OR_REGION:
        if (view.level == LEVEL_NODES) {
            statusLine.show("Sorting by Hub...");
            break;
        }
        if (view.level == LEVEL_NETS) {
            statusLine.show("Sorting by Region...");
            break;
        }
        order = SORT_ADDRESS;
        view.next_sort = SORT_ADDRESS;
        [[fallthrough]];
    default: statusLine.show("Sorting by Address..."); break;
    }
    sort_elements(view.first_element, view.element_count, order, view.level);
    view.next_sort = static_cast<std::uint8_t>(view.next_sort + 1 > 3 ? 0 : view.next_sort + 1);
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
