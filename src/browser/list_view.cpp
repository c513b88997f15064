// SPDX-License-Identifier: MIT
#include "browser/list_view.h"

#include <algorithm>
#include <cstring>

#include "browser/navigation.h"
#include "ui/events.h"

char search_text[QUICK_SEARCH_BUFFER] = "";
int quick_search_length = 0;
int match_column = 0;
ListView* shown_list = nullptr;

namespace {
constexpr std::uint8_t SCROLL_BAR_CHAR = 0xB2; // ▓
constexpr int BUTTON_BITS = 7;
} // namespace

ListView::ListView() {
    top_row = 2;
    bottom_row = screenRows - 1;
    left_col = 1;
    right_col = screenCols;
    visible_rows = screenRows - 2;
    area_width = screenCols;
    if (colourDisplay) {
        normal_bg = 1, normal_fg = 7, marked_fg = 7, marked_bg = 2;
        cursor_fg = 0, cursor_bg = 7, marked_cursor_fg = 2, marked_cursor_bg = 7;
        search_bg = 7, search_fg = 0, input_bg = 3, input_fg = 0;
        track_fg = 0, track_bg = 6, thumb_fg = 15, thumb_bg = 6;
    } else {
        normal_bg = 0, normal_fg = 7, marked_fg = 1, marked_bg = 0;
        cursor_fg = 15, cursor_bg = 0, marked_cursor_fg = 9, marked_cursor_bg = 0;
        search_bg = 7, search_fg = 0, input_bg = 0, input_fg = 7;
        track_fg = 7, track_bg = 7, thumb_fg = 15, thumb_bg = 0;
    }
    search_text[0] = '\0';
    quick_search_length = 0;
}

void ListView::run() {
    quick_search_length = 0;
    fill();
    if (element_count == 0) return;
    cursorHidden();
    area_width = right_col - left_col + 1;
    visible_rows = bottom_row - top_row + 1;
    go_to(current_index);
    running = true;
    while (running) {
        std::uint16_t bar_bg = cursor_bg;
        std::uint16_t bar_fg = cursor_fg;
        const int bar_row = top_row + cursor_row;
        // A list that a jump passes through is not drawn, and its current
        // element is not looked at: the found list has refilled the store.
        if (!drawing_suppressed()) {
            if (is_marked()) {
                bar_bg = marked_cursor_bg;
                bar_fg = marked_cursor_fg;
            }
            draw_cursor_bar();
        }
        if (match_column != 0) {
            --match_column;
            swapColours(bar_bg, bar_fg);
            const int first = left_col + match_column;
            paintAttributes(first, bar_row, first + static_cast<int>(std::strlen(search_text)),
                            bar_bg, bar_fg);
            match_column = 0;
        }
        show_entry_status();
        cursorHidden();
        draw_scroll_bar();
        while (peekEvent() == 0) {
            move_dir = 0;
            busy = 0;
            on_idle();
            waitForEvent();
        }
        last_event = getEvent();
        cursorHidden();
        before_event();
        cursorHidden();
        handle_event();
    }
    on_leave();
    cursorNormal();
}

bool ListView::drawing_suppressed() const {
    return navigation && navigation->drawing_suppressed;
}

void ListView::draw_cursor_bar() {
    if (is_marked())
        paintAttributes(left_col, top_row + cursor_row, right_col, marked_cursor_bg,
                        marked_cursor_fg);
    else
        paintAttributes(left_col, top_row + cursor_row, right_col, cursor_bg, cursor_fg);
}

void ListView::draw_page(int top) {
    if (drawing_suppressed()) return;
    shown_list = this;
    top = std::max(std::min(top, element_count - visible_rows), 0);
    current_element = first_element;
    for (int i = 0; i < top; ++i) next_element();
    current_index = top;

    lockMouse();
    background = track_bg;
    foreground = track_fg;
    fillRect(right_col, top_row, right_col, bottom_row, SCROLL_BAR_CHAR);
    gotoXY(left_col, top_row);
    const int width = area_width - 1;
    int drawn = 0;
    while (current_element && drawn < visible_rows && current_index + drawn < element_count) {
        if (drawn > 0) gotoXY(left_col, row + 1);
        set_row_colours();
        paintAttributes(left_col, top_row + drawn, right_col, background, foreground);
        printFormatted("%-*.*s", width, width, list_line());
        next_element();
        ++drawn;
    }
    if (drawn < visible_rows) {
        background = normal_bg;
        foreground = normal_fg;
        fillRect(left_col, top_row + drawn, right_col - 1, bottom_row, ' ');
    }
    // next_element stays on the last element, so the end of the list took one step fewer.
    const int steps_back = top + drawn >= element_count ? drawn - 1 : drawn;
    for (int i = 0; i < steps_back; ++i) prev_element();
    gotoXY(right_col, top_row + cursor_row);
    unlockMouse();
    for (int i = 0; i < cursor_row && current_index + 1 < element_count; ++i) {
        next_element();
        ++current_index;
    }
}

void ListView::go_to(int index) {
    if (cursor_row >= visible_rows) cursor_row = 0;
    if (index < cursor_row)
        cursor_row = index;
    else if (index > cursor_row && index < visible_rows - 1)
        cursor_row = index;
    if (element_count > visible_rows && index - cursor_row > element_count - visible_rows)
        cursor_row = visible_rows - (element_count - index);
    draw_page(index - cursor_row);
}

void ListView::go_first() {
    if (current_index == 0) return;
    cursor_row = 0;
    current_index = 0;
    draw_page(0);
}

void ListView::go_last() {
    if (current_index >= element_count - 1) return;
    draw_page(element_count);
    while (cursor_row < visible_rows - 1 && current_element && current_index + 1 < element_count) {
        ++current_index;
        gotoXY(right_col, row + 1);
        next_element();
        ++cursor_row;
    }
}

void ListView::page_up() {
    if (current_index > visible_rows)
        draw_page(current_index - visible_rows - cursor_row);
    else
        go_first();
}

void ListView::page_down() {
    if (element_count - current_index > visible_rows)
        draw_page(current_index + visible_rows - cursor_row);
    else
        go_last();
}

// Writes the current element's text into a row that scrolling has just blanked.
void ListView::write_scrolled_row(int screen_row) {
    gotoXY(left_col, screen_row);
    printFormatted("%.*s", area_width - 1, list_line());
    while (col < right_col) putChar(' ');
    gotoXY(right_col, screen_row);
}

void ListView::line_up() {
    move_dir = -1;
    if (current_index < 1) return;
    set_row_colours();
    paintAttributes(left_col, top_row + cursor_row, right_col, background, foreground);
    prev_element();
    if (cursor_row > 0) {
        gotoXY(right_col, row - 1);
        --cursor_row;
    } else {
        set_row_colours();
        hideMouse();
        scrollRect(-1, left_col, top_row, right_col - 1, bottom_row, normal_bg, normal_fg);
        write_scrolled_row(top_row);
        showMouse();
    }
    --current_index;
}

void ListView::line_down() {
    move_dir = 1;
    if (current_index >= element_count - 1) return;
    lockMouse();
    set_row_colours();
    paintAttributes(left_col, top_row + cursor_row, right_col, background, foreground);
    next_element();
    if (cursor_row < visible_rows - 1) {
        gotoXY(right_col, row + 1);
        ++cursor_row;
    } else {
        set_row_colours();
        scrollRect(1, left_col, top_row, right_col - 1, bottom_row, normal_bg, normal_fg);
        write_scrolled_row(top_row + cursor_row);
    }
    unlockMouse();
    ++current_index;
}

void ListView::draw_scroll_bar() {
    // The lists passed on the way to a found entry are not drawn, their
    // scroll bars included.
    if (element_count <= 0 || drawing_suppressed()) return;
    const int first = current_index - cursor_row;
    const int thumb_top = top_row + first * visible_rows / element_count;
    const int thumb_bottom =
        std::max(thumb_top, thumb_top + visible_rows * visible_rows / element_count);
    const int old_col = col, old_row = row;
    const std::uint16_t old_bg = background, old_fg = foreground;
    lockMouse();
    for (int r = top_row; r <= bottom_row; ++r) {
        const bool thumb = r >= thumb_top && r <= thumb_bottom;
        background = thumb ? thumb_bg : track_bg;
        foreground = thumb ? thumb_fg : track_fg;
        gotoXY(right_col, r);
        putChar(SCROLL_BAR_CHAR);
    }
    unlockMouse();
    background = old_bg;
    foreground = old_fg;
    gotoXY(old_col, old_row);
}

void ListView::clear_area() {
    shown_list = nullptr;
    background = track_bg;
    foreground = track_fg;
    fillRect(right_col, top_row, right_col, bottom_row, SCROLL_BAR_CHAR);
    background = normal_bg;
    foreground = normal_fg;
    fillRect(left_col, top_row, right_col - 1, bottom_row, ' ');
}

void ListView::set_area(int top, int left, int bottom, int right) {
    top_row = top;
    left_col = left;
    bottom_row = bottom;
    right_col = right;
    visible_rows = bottom_row - top_row + 1;
    area_width = right_col - left_col + 1;
}

void ListView::resize_area(int top, int left, int bottom, int right) {
    // The row the bar had before the resizes made since it last moved: a
    // smaller area moves it up, the next larger one gives it back.
    if (current_index != resized_index || cursor_row != resized_row ||
        element_count != resized_count)
        wanted_row = cursor_row;
    set_area(top, left, bottom, right);
    if (element_count <= 0 || current_index < 0 || current_index >= element_count) {
        cursor_row = std::clamp(cursor_row, 0, std::max(0, visible_rows - 1));
        return; // no list to keep a place in
    }
    int first = current_index - std::min(wanted_row, visible_rows - 1);
    first = std::max(std::min(first, element_count - visible_rows), 0);
    cursor_row = current_index - first;
    resized_index = current_index;
    resized_row = cursor_row;
    resized_count = element_count;
}

void ListView::refresh() {
    go_to(current_index);
    draw_scroll_bar();
}

std::uint16_t ListView::set_row_colours() {
    if (is_marked()) {
        background = marked_bg;
        foreground = marked_fg;
    } else {
        background = normal_bg;
        foreground = normal_fg;
    }
    return background;
}

void ListView::quick_search_character() {
    show_status("Searching...");
    // The buffer holds 63 characters; a further one is ignored.
    if (quick_search_length >= QUICK_SEARCH_BUFFER - 1) return;
    search_text[quick_search_length++] = static_cast<char>(last_event);
    search_text[quick_search_length] = '\0';
    search_from_next = false;
    if (search_list(true)) return;

    const int old_index = current_index;
    const int old_cursor_row = cursor_row;
    search_from_next = false;
    current_index = 0;
    current_element = first_element;
    if (search_list(true)) return;

    search_text[--quick_search_length] = '\0';
    cursor_row = old_cursor_row;
    go_to(old_index);
    search_from_next = false;
    search_list(true);
}

void ListView::handle_event() {
    if (quick_search_enabled) {
        if (last_event >= 0x20 && last_event <= 0xFF) {
            quick_search_character();
            return;
        }
        if (quick_search_length != 0) {
            if (last_event == KB_BACKSPACE) {
                show_status("Searching...");
                search_text[--quick_search_length] = '\0';
                if (quick_search_length != 0) {
                    search_from_next = false;
                    search_list(true);
                }
                return;
            }
            if (last_event == KB_CTRL_ENTER) {
                show_status("Searching...");
                search_from_next = true;
                if (!search_list(true)) {
                    search_from_next = false;
                    current_index = 0;
                    current_element = first_element;
                    search_list(true);
                }
                return;
            }
            quick_search_length = 0;
        }
    }

    switch (last_event) {
    case KB_ESC:
    case EV_LEAVE_LEVEL: running = false; break;
    case KB_HOME:
    case KB_CTRL_HOME:
    case KB_CTRL_PGUP: go_first(); break;
    case KB_END:
    case KB_CTRL_END:
    case KB_CTRL_PGDN: go_last(); break;
    case KB_UP: line_up(); break;
    case KB_DOWN: line_down(); break;
    case KB_PGUP: page_up(); break;
    case KB_PGDN: page_down(); break;
    case KB_F7:
        if (ask_search_text()) search_list(false);
        break;
    case KB_SHIFT_F7:
    case KB_CTRL_F7: search_list(false); break;
    case EV_REFRESH: go_to(current_index); break;
    case EV_LEFT: mouse_click(); break;
    case EV_MIDDLE:
    case EV_RIGHT: clickFeedback(); break;
    default: break;
    }
}

bool ListView::move_bar_to_row(int screen_row) {
    while (top_row + cursor_row != screen_row) {
        const int before = current_index;
        if (screen_row > top_row + cursor_row)
            line_down();
        else
            line_up();
        if (current_index == before) return false;
    }
    return true;
}

bool ListView::element_on_row(int screen_col, int screen_row) const {
    return left_col <= screen_col && screen_col < right_col && top_row <= screen_row &&
           screen_row <= bottom_row &&
           current_index - cursor_row + (screen_row - top_row) < element_count;
}

// Shows the part of the list that puts the thumb's middle on the given row.
void ListView::scroll_bar_click(int clicked_row) {
    const int thumb = visible_rows * visible_rows / element_count;
    draw_page(((clicked_row - top_row) - thumb / 2) * element_count /
              std::max(1, visible_rows - 1));
    draw_scroll_bar();
}

void ListView::mouse_click() {
    if (mouseCol == right_col && mouseRow >= top_row && mouseRow <= bottom_row) {
        scroll_bar_click(mouseRow);
        int last_col = mouseCol, last_row = mouseRow;
        while (readMouse() & BUTTON_BITS) {
            if (mouseCol == last_col && mouseRow == last_row) {
                waitForMouse(); // for the next report, busy or not: no spinning
                continue;
            }
            if (mouseCol != right_col) {
                setMouseCell(right_col, mouseRow);
                readMouse();
            }
            if (mouseRow < top_row) {
                setMouseCell(mouseCol, top_row);
                readMouse();
            }
            if (mouseRow > bottom_row) {
                setMouseCell(mouseCol, bottom_row);
                readMouse();
            }
            last_col = mouseCol;
            last_row = mouseRow;
            scroll_bar_click(mouseRow);
        }
        return;
    }

    const bool at_top = cursor_row == 0 && mouseRow <= top_row;
    const bool at_bottom = cursor_row == visible_rows - 1 && mouseRow >= bottom_row;
    if (at_top || at_bottom) {
        if (move_dir == 0 && (mouseRow < top_row || mouseRow > bottom_row)) {
            clickFeedback();
            return;
        }
        if (at_top)
            line_up();
        else
            line_down();
    } else if (left_col <= mouseCol && mouseCol <= right_col && top_row <= mouseRow &&
               mouseRow <= bottom_row) {
        if (!move_bar_to_row(mouseRow)) return;
    } else {
        clickFeedback();
        return;
    }

    if (move_dir != 0) {
        if (mouseCol < left_col) setMouseCell(left_col, mouseRow);
        readMouse();
        if (mouseCol > right_col - 1) setMouseCell(right_col - 1, mouseRow);
        readMouse();
        if (mouseRow < top_row) setMouseCell(mouseCol, top_row);
        readMouse();
        if (mouseRow > bottom_row) setMouseCell(mouseCol, bottom_row);
        readMouse();
    }
}
