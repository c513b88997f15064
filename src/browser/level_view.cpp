// SPDX-License-Identifier: MIT
#include "browser/level_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/endpoint_window.h"
#include "browser/info_panel.h"
#include "browser/info_windows.h"
#include "browser/screen_layout.h"
#include "browser/sort_list.h"
#include "core/settings.h"
#include "nodelist/nodelist_records.h"
#include "ui/events.h"
#include "ui/windows.h"

// The five list views, built in this order at start-up.
ZoneView zoneView;
NetView netView;
NodeView nodeView;
PointView pointView;
FoundView foundView;

ListElement* selected_element = nullptr;

namespace {
constexpr int LEFT_BUTTON = 1, RIGHT_BUTTON = 2;

const char* const NOT_FOUND_TAIL = " doesn't exist, La/\\/\\er!  \r  ";

// Whether the target names something at the component or below it.
bool reaches(const NodeAddress& target, std::uint16_t NodeAddress::*component) {
    std::uint16_t NodeAddress::*const order[] = {&NodeAddress::zone, &NodeAddress::net,
                                                 &NodeAddress::node, &NodeAddress::point};
    bool reached = false;
    for (auto part : order) {
        if (part == component) reached = true;
        if (reached && target.*part != 0) return true;
    }
    return false;
}

// Sets the component and every one below it to 0.
void clear_from(NodeAddress& address, std::uint16_t NodeAddress::*component) {
    std::uint16_t NodeAddress::*const order[] = {&NodeAddress::zone, &NodeAddress::net,
                                                 &NodeAddress::node, &NodeAddress::point};
    bool reached = false;
    for (auto part : order) {
        if (part == component) reached = true;
        if (reached) address.*part = 0;
    }
}

// The component right below the given one, or null below the point.
std::uint16_t NodeAddress::*component_below(std::uint16_t NodeAddress::*component) {
    if (component == &NodeAddress::zone) return &NodeAddress::net;
    if (component == &NodeAddress::net) return &NodeAddress::node;
    if (component == &NodeAddress::node) return &NodeAddress::point;
    return nullptr;
}
} // namespace

LevelView::LevelView() {
    if (colourDisplay) {
        cursor_bg = 3;
        marked_cursor_bg = 3;
        marked_cursor_fg = 14;
        marked_fg = 14;
        marked_bg = 1;
    }
    quick_search_enabled = true;
}

ListSection LevelView::as_section() const {
    ListSection section;
    section.level = static_cast<ListLevel>(level);
    section.section_start = section_start;
    section.element_count = element_count;
    return section;
}

void LevelView::take_section(const ListSection& section) {
    section_start = section.section_start;
    element_count = section.element_count;
}

bool LevelView::is_marked() {
    return current_element && (current_element->flags & ELEMENT_MARKED) != 0;
}

void LevelView::show_status(const char* text) {
    statusLine.show("%s", text);
    last_shown = nullptr;
}

void LevelView::next_element() {
    if (current_element && current_element < first_element + element_count - 1) ++current_element;
}

void LevelView::prev_element() {
    if (current_element && current_element > first_element) --current_element;
}

const char* LevelView::list_line() {
    return ::list_line(as_section(), *current_element);
}

void LevelView::element_start() {
    first_element = element_array.data();
    if (current_index >= element_count) current_index = element_count > 0 ? element_count - 1 : 0;
    if (cursor_row > current_index) cursor_row = current_index;
    current_element = element_count > 0 ? first_element + current_index : nullptr;
}

void LevelView::show_entry_status() {
    if (!current_element || current_element == last_shown) return;
    if (peekEvent() != 0) return;
    std::string line;
    char text[ENTRY_STATUS_MAX + 1] = "";
    const bool unknown = is_beyond_level(level, current_element->address);
    if (unknown) {
        std::snprintf(text, sizeof text, "%s", "Unknown address");
    } else {
        FileHandle file = open_nodelist_file(current_element->file_number());
        read_nodelist_line(file, *current_element, line);
        file.close();
        if (peekEvent() != 0) return;
        clean_entry_line(line.data());
        if (peekEvent() != 0) return;
        entry_status_text(line.c_str(), screenCols, text);
    }
    statusLine.show("%s", text);
    last_shown = current_element;
    draw_sort_letter(*this);
    // A panel with a split flag line wrote its last line over the status row.
    draw_quit_hint();
    if (settings.info_panel_shown) show_info_panel(*this, line.c_str());
}

// ---------------------------------------------------------------- filling

void LevelView::begin_fill(int list_level, bool* keep_flag) {
    shown_list = nullptr; // the element store is about to be filled anew
    busy = 1;
    statusLine.show("Reading index...");
    level = list_level;
    if (keep_flag) {
        if (*keep_flag) {
            *keep_flag = false;
        } else {
            element_count = 0;
            current_index = 0;
            cursor_row = 0;
        }
    }
}

ListStart LevelView::list_start() const {
    return element_count == 0 ? NEW_LIST : KEEP_LIST;
}

// A list that keeps its place is read from its own section and needs no
// parent: parent_element is then the record of an element of another list.
IndexRecord LevelView::parent_record(ListStart start) const {
    return start == NEW_LIST ? nav().parent_element : IndexRecord{};
}

void LevelView::finish_fill() {
    if (next_sort != 0) sort_list(*this, next_sort);
    busy = 0;
}

// The bar on the current element with the last page shown full.
void LevelView::place_bar_for_last_page() {
    if (element_count - current_index < visible_rows) {
        cursor_row = visible_rows - (element_count - current_index);
        if (element_count < visible_rows) cursor_row -= visible_rows - element_count;
    }
}

void LevelView::descend(std::uint16_t NodeAddress::*component) {
    Navigation& n = nav();
    NodeAddress& target = n.target;
    if (!n.go_to_found && !reaches(target, component)) {
        load_list_lines(as_section(), LOAD_SUMMARIES);
        return;
    }
    if (!current_element) return;
    while (current_element->address.*component < target.*component &&
           current_index + 1 < element_count) {
        next_element();
        ++current_index;
    }
    if (current_element->address.*component == target.*component) {
        target.*component = 0;
        n.chosen_address.*component = 0;
        place_bar_for_last_page();
        std::uint16_t NodeAddress::*below = component_below(component);
        const bool more_below = below && reaches(target, below);
        if ((current_element->flags & ELEMENT_HAS_CHILDREN) && (!n.go_to_found || more_below)) {
            last_event = EV_ENTER_LEVEL;
            handle_event();
            return;
        }
        load_list_lines(as_section(), LOAD_SUMMARIES);
        if (n.go_to_found) pushEvent(EV_REFRESH);
        n.go_to_found = false;
        n.drawing_suppressed = false;
        return;
    }

    const NodeAddress first = first_element->address;
    cursor_row = 0;
    current_index = 0;
    current_element = first_element;
    char notice[96];
    if (component == &NodeAddress::zone)
        std::snprintf(notice, sizeof notice, "  \r  Zone %u%s", target.zone, NOT_FOUND_TAIL);
    else if (component == &NodeAddress::net)
        std::snprintf(notice, sizeof notice, "  \r  Net %u:%u%s", first.zone, target.net,
                      NOT_FOUND_TAIL);
    else
        std::snprintf(notice, sizeof notice, "  \r  Node %u:%u/%u%s", first.zone, first.net,
                      target.node, NOT_FOUND_TAIL);
    // The list drawn after the notice covers it; drawing stays suppressed no more.
    n.drawing_suppressed = false;
    auto draw_notice = [&notice] { drawErrorNotice(notice); };
    draw_notice();
    clear_from(target, component);
    n.go_to_found = false;
    load_list_lines(as_section(), LOAD_SUMMARIES);
    ScreenLayer layer(draw_notice); // centred again at a new screen size
    getEvent();
    clickFeedback();
}

void ZoneView::fill() {
    begin_fill(LEVEL_ZONES, nullptr);
    ListSection section = as_section();
    section.section_start = first_record_offset;
    scan_zones(section);
    take_section(section);
    element_start();
    descend(&NodeAddress::zone);
    finish_fill();
}

void NetView::fill() {
    begin_fill(LEVEL_NETS, &nav().keep_net_list);
    const ListStart start = list_start();
    ListSection section = as_section();
    scan_nets(section, zoneView.section_start, parent_record(start), start);
    take_section(section);
    element_start();
    descend(&NodeAddress::net);
    finish_fill();
}

void NodeView::fill() {
    begin_fill(LEVEL_NODES, &nav().keep_node_list);
    const ListStart start = list_start();
    ListSection section = as_section();
    scan_nodes(section, netView.section_start, parent_record(start), start);
    take_section(section);
    element_start();
    descend(&NodeAddress::node);
    finish_fill();
}

void PointView::fill() {
    begin_fill(LEVEL_POINTS, &nav().keep_point_list);
    const ListStart start = list_start();
    ListSection section = as_section();
    scan_points(section, nodeView.section_start, parent_record(start), start);
    take_section(section);
    element_start();
    load_list_lines(as_section(), LOAD_SUMMARIES);
    Navigation& n = nav();
    if (current_element && (n.go_to_found || n.target.point != 0)) {
        while (current_element->address.point < n.target.point &&
               current_index + 1 < element_count) {
            next_element();
            ++current_index;
        }
        n.target.point = 0;
        place_bar_for_last_page();
        if (n.go_to_found) pushEvent(EV_REFRESH);
        n.go_to_found = false;
        n.drawing_suppressed = false;
    }
    finish_fill();
}

// ---------------------------------------------------------------- moving between levels

void LevelView::enter(LevelView& child, bool* keep_flag) {
    if (!current_element || !(current_element->flags & ELEMENT_HAS_CHILDREN)) return;
    Navigation& n = nav();
    if (keep_flag) *keep_flag = true;
    n.parent_element = *current_element;
    if (last_event != EV_ENTER_LEVEL) {
        free_summaries(as_section());
        clear_area();
    }
    child.run();
    // A child that found nothing to show never came back through its Leave:
    // this list has to be read again before it is drawn.
    if (child.element_count == 0) {
        n.target = NodeAddress{};
        n.go_to_found = false;
        n.drawing_suppressed = false;
        if (keep_flag) *keep_flag = true;
        fill();
    }
    if (!n.go_to_found) go_to(current_index);
    last_shown = nullptr;
}

void LevelView::leave(LevelView& parent) {
    pushEvent(EV_LEAVE_LEVEL);
    free_summaries(as_section());
    clear_area();
    parent.fill();
    next_sort = 0;
    last_shown = nullptr;
    clickFeedback();
}

void LevelView::start_find(bool* keep_flag) {
    if (!current_element) return;
    if (foundView.match_aka && is_beyond_level(level, current_element->address)) {
        foundView.match_aka = false;
        return;
    }
    Navigation& n = nav();
    n.parent_element = *current_element;
    n.chosen_address = current_element->address;
    if (foundView.match_aka) aka_search_text(*current_element);
    if (keep_flag) *keep_flag = true;
    free_summaries(as_section());
    clear_area();
    foundView.run();
    foundView.clear_area();
    foundView.element_count = 0;
    if (!n.go_to_found) {
        fill();
        go_to(current_index);
    }
    last_shown = nullptr;
}

void LevelView::go_to_target(bool* keep_flag) {
    next_sort = 0;
    NodeAddress& target = nav().target;
    NodeAddress& chosen = nav().chosen_address;
    bool same = target.zone == chosen.zone;
    if (level >= LEVEL_NODES) same = same && target.net == chosen.net;
    if (level >= LEVEL_POINTS) same = same && target.node == chosen.node;
    if (same) {
        target.zone = chosen.zone = 0;
        if (level >= LEVEL_NODES) target.net = chosen.net = 0;
        if (level >= LEVEL_POINTS) target.node = chosen.node = 0;
        cursor_row = 0;
        current_index = 0;
        fill();
    } else {
        pushEvent(EV_LEAVE_LEVEL);
        pushEvent(EV_GO_TO_TARGET);
        if (keep_flag) *keep_flag = false;
    }
}

void ZoneView::handle_event() {
    switch (last_event) {
    case EV_LEFT_DOUBLE:
        if (take_double_click()) enter(netView, nullptr);
        return;
    case KB_RIGHT:
    case EV_ENTER_LEVEL: enter(netView, nullptr); return;
    case EV_START_FIND: start_find(nullptr); return;
    case EV_GO_TO_TARGET:
        next_sort = 0;
        cursor_row = 0;
        current_index = 0;
        fill();
        return;
    default: LevelView::handle_event();
    }
}

void NetView::handle_event() {
    switch (last_event) {
    case EV_LEFT_DOUBLE:
        if (take_double_click()) enter(nodeView, &nav().keep_net_list);
        return;
    case KB_RIGHT:
    case EV_ENTER_LEVEL: enter(nodeView, &nav().keep_net_list); return;
    case KB_LEFT:
    case EV_RIGHT: leave(zoneView); return;
    case EV_START_FIND: start_find(&nav().keep_net_list); return;
    case EV_GO_TO_TARGET: go_to_target(&nav().keep_net_list); return;
    default: LevelView::handle_event();
    }
}

void NodeView::handle_event() {
    switch (last_event) {
    case EV_LEFT_DOUBLE:
        if (take_double_click()) enter(pointView, &nav().keep_node_list);
        return;
    case KB_RIGHT:
    case EV_ENTER_LEVEL: enter(pointView, &nav().keep_node_list); return;
    case KB_LEFT:
    case EV_RIGHT: leave(netView); return;
    case EV_START_FIND: start_find(&nav().keep_node_list); return;
    case EV_GO_TO_TARGET: go_to_target(&nav().keep_node_list); return;
    default: LevelView::handle_event();
    }
}

void PointView::handle_event() {
    switch (last_event) {
    case KB_LEFT:
    case EV_RIGHT: leave(nodeView); return;
    case EV_START_FIND: start_find(&nav().keep_point_list); return;
    case EV_GO_TO_TARGET: go_to_target(&nav().keep_point_list); return;
    default: LevelView::handle_event();
    }
}

// ---------------------------------------------------------------- the level commands

void LevelView::toggle_node_info() {
    toggle_info_panel();
    refresh();
    last_shown = nullptr;
    show_entry_status();
}

void LevelView::select_and_exit() {
    if (!current_element) return;
    if (is_beyond_level(level, current_element->address)) {
        if (!settings.info_panel_shown) toggle_node_info();
        return;
    }
    selected_element = current_element;
    std::exit(0);
}

bool LevelView::mouse_rules() {
    if ((readMouse() & (LEFT_BUTTON | RIGHT_BUTTON)) == (LEFT_BUTTON | RIGHT_BUTTON)) {
        clickFeedback();
        toggle_node_info();
        return false;
    }
    if (last_event == EV_RIGHT) {
        clickFeedback(); // one right click, however long it is held
        return false;
    }
    if (move_dir != 0) {
        ListView::handle_event();
        return true;
    }
    if (mouseRow == screenRows && mouseCol == statusLine.width + 2) {
        sort_list(*this, 0);
        clickFeedback();
        return false;
    }
    readMouse();
    if (mouseRow == screenRows && mouseCol > screenCols - 12) std::exit(0);
    if (mouseRow == 1 && mouseCol >= 2 && mouseCol <= 4) {
        show_about();
        return false;
    }
    ListView::handle_event();
    return true;
}

bool LevelView::take_double_click() {
    // The double click's second press is still down, or was just let go.
    quick_search_length = 0;
    if (element_on_row(mouseCol, mouseRow)) {
        move_bar_to_row(mouseRow);
        draw_cursor_bar();
        clickFeedback();
        return true;
    }
    clickFeedback();
    last_event = EV_LEFT;
    LevelView::handle_event();
    return false;
}

void LevelView::handle_event() {
    switch (last_event) {
    case KB_F1:
    case KB_ALT_H: show_help(); break;
    case KB_F9:
    case KB_ALT_A: show_about(); break;
    case KB_ALT_G: show_memory_info(*this); break;
    case KB_F7:
    case KB_ALT_F:
        if (foundView.element_count == 0 && foundView.ask_search_text()) pushEvent(EV_START_FIND);
        break;
    case KB_INS:
    case KB_ALT_M:
        if (foundView.element_count == 0) {
            foundView.match_aka = true;
            pushEvent(EV_START_FIND);
        }
        break;
    case KB_ALT_S: sort_list(*this, 0); break;
    case KB_ALT_E: show_endpoint_window(*this); break;
    case KB_TAB:
    case KB_ALT_I:
    case EV_MIDDLE:
        // A held middle button gives a press at every poll: one toggle a press.
        if (last_event == EV_MIDDLE) clickFeedback();
        toggle_node_info();
        break;
    case KB_ALT_N:
        load_list_lines(as_section(), MARK_ACTIVE);
        go_to(current_index);
        break;
    case KB_BACKSPACE:
        if (quick_search_length != 0) {
            ListView::handle_event();
            return;
        }
        forceScreensaver();
        break;
    case KB_ENTER: select_and_exit(); break;
    case KB_ESC: std::exit(0);
    case KB_SHIFT_F7: break;
    case EV_LEFT:
    case EV_RIGHT:
        if (mouse_rules()) return;
        break;
    case EV_LEFT_DOUBLE: take_double_click(); return; // the lists that enter take it first
    default: ListView::handle_event(); return;
    }
    quick_search_length = 0;
}

void toggle_info_panel() {
    settings.info_panel_shown = !settings.info_panel_shown;
    const int bottom =
        zoneView.bottom_row + (settings.info_panel_shown ? -INFO_PANEL_ROWS : INFO_PANEL_ROWS);
    for (LevelView* view : {static_cast<LevelView*>(&zoneView), static_cast<LevelView*>(&netView),
                            static_cast<LevelView*>(&nodeView), static_cast<LevelView*>(&pointView),
                            static_cast<LevelView*>(&foundView)})
        view->set_area(zoneView.top_row, zoneView.left_col, bottom, zoneView.right_col);
}

void browse(Navigation& navigation) {
    LevelView* const views[] = {&zoneView, &netView, &nodeView, &pointView, &foundView};
    for (LevelView* view : views) view->navigation = &navigation;
    zoneView.run();
    for (LevelView* view : views) view->navigation = nullptr;
}
