// SPDX-License-Identifier: MIT
// The scrolling list window of the browser: rows of text with a cursor bar, a
// proportional scroll bar in the last column, keyboard and mouse navigation,
// the type-ahead quick search and the event loop that runs a list as a modal
// view. It knows nothing about nodelists; subclasses supply the elements.
#pragma once

#include <cstdint>

#include "ui/events.h"
#include "ui/text_screen.h"

struct ListElement;
struct Navigation;

// The search text shared by the quick search, the list search and the global
// find: 63 characters and the terminator.
inline constexpr int QUICK_SEARCH_BUFFER = 64;
extern char search_text[QUICK_SEARCH_BUFFER];
extern int quick_search_length; // characters typed by the quick search; 0 = none in progress
extern int match_column;        // 1 + offset of the last match in its list line; 0 = none

class ListView;
// The view whose page draw_page drew last, while its elements stay valid
// (clear_area and the start of a fill end that); null while none is shown.
// The screen is drawn again from it at a new size.
extern ListView* shown_list;

class ListView : public TextScreen {
  public:
    ListView();
    virtual ~ListView() = default;

    // The operations a view overrides, in their fixed order.
    virtual void fill() = 0;
    virtual void on_leave() {}
    virtual bool is_marked() { return false; }
    virtual void handle_event();
    virtual void spare_slot_4() {}
    virtual void spare_slot_5() {}
    virtual void show_status(const char* /*text*/) {}
    virtual void next_element() = 0;
    virtual void prev_element() = 0;
    virtual const char* list_line() = 0;
    virtual bool ask_search_text();
    virtual bool search_list(bool quick);
    virtual void show_entry_status() {}
    virtual void before_event() {}
    virtual void on_idle() {}

    void run();
    void draw_page(int top);
    void go_to(int index);
    void go_first();
    void go_last();
    void page_up();
    void page_down();
    void line_up();
    void line_down();
    void draw_scroll_bar();
    void clear_area();
    void set_area(int top, int left, int bottom, int right);
    // set_area for a screen of a new size: the current element stays current
    // and, where it still fits, on its row (the row it had before the
    // resizes since the bar last moved), the last page shown full. Draws
    // nothing: draw_page(current_index - cursor_row) shows it.
    void resize_area(int top, int left, int bottom, int right);
    void refresh();
    std::uint16_t set_row_colours();
    // Paints the cursor bar over the current row.
    void draw_cursor_bar();
    // Moves the bar with line_down or line_up until it is on the screen row;
    // false when the list ended first.
    bool move_bar_to_row(int screen_row);
    // The cell lies in the text of a list row that shows an element.
    bool element_on_row(int screen_col, int screen_row) const;
    // A jump is passing through the list: draw_page draws nothing.
    bool drawing_suppressed() const;

    int top_row;
    int bottom_row;
    int left_col;
    int right_col;
    int visible_rows;
    int area_width;
    std::uint16_t last_event = 0;
    int move_dir = 0;

    std::uint16_t normal_bg, normal_fg;
    std::uint16_t marked_fg, marked_bg;
    std::uint16_t cursor_fg, cursor_bg;
    std::uint16_t marked_cursor_fg, marked_cursor_bg;
    std::uint16_t search_bg, search_fg;
    std::uint16_t input_bg, input_fg;
    std::uint16_t track_fg, track_bg;
    std::uint16_t thumb_fg, thumb_bg;

    ListElement* first_element = nullptr;
    ListElement* current_element = nullptr;
    int element_count = 0;
    int current_index = 0;
    int cursor_row = 0;
    bool search_from_next = true;
    bool quick_search_enabled = false;
    bool running = false;
    // The navigation state the browser's views share; null in a list that
    // runs on its own.
    Navigation* navigation = nullptr;

  private:
    // Where the last resize_area left the bar, and the row it kept.
    int resized_index = -1, resized_row = -1, resized_count = -1;
    int wanted_row = 0;

    void quick_search_character();
    void mouse_click();
    void scroll_bar_click(int row);
    void write_scrolled_row(int screen_row);
};
