// SPDX-License-Identifier: MIT
#include "browser/screen_layout.h"

#include <cstdint>

#include "browser/level_view.h"
#include "core/program_text.h"
#include "core/settings.h"
#include "ui/events.h"
#include "ui/text_screen.h"

namespace {
constexpr int QUIT_HINT_WIDTH = 13;
constexpr int STATUS_RESERVE = 15; // sort letter and quit hint

std::uint16_t title_bg = 15, title_fg = 0;

// mainScreen's output position and colours around a drawing.
struct MainScreenState {
    MainScreenState()
        : col(mainScreen.col), row(mainScreen.row), bg(mainScreen.background),
          fg(mainScreen.foreground) {}
    ~MainScreenState() {
        mainScreen.background = bg;
        mainScreen.foreground = fg;
        mainScreen.gotoXY(col, row);
    }
    int col, row;
    std::uint16_t bg, fg;
};

void draw_title_line() {
    MainScreenState kept;
    mainScreen.background = title_bg;
    mainScreen.foreground = title_fg;
    mainScreen.gotoXY(1, 1);
    mainScreen.printFormatted("  \xF0  %s, %-*s", PROGRAM_NAME, screenCols - 19, CREDIT_LINE);
    if (colour_file_loaded) {
        mainScreen.background = accent_bg;
        mainScreen.foreground = accent_fg;
        mainScreen.gotoXY(3, 1);
        mainScreen.putChar(0xF0);
    }
}

LevelView* const all_views[] = {&zoneView, &netView, &nodeView, &pointView, &foundView};
} // namespace

void draw_quit_hint() {
    if (!colour_file_loaded) {
        // In the status colours, as the start-up's full-width status text put it.
        const int old_col = statusLine.col, old_row = statusLine.row;
        statusLine.gotoXY(screenCols - QUIT_HINT_WIDTH + 1, screenRows);
        statusLine.putString(QUIT_HINT);
        statusLine.gotoXY(old_col, old_row);
        return;
    }
    MainScreenState kept;
    mainScreen.background = accent_bg;
    mainScreen.foreground = accent_fg;
    mainScreen.gotoXY(screenCols - QUIT_HINT_WIDTH + 1, screenRows);
    mainScreen.putString(QUIT_HINT);
}

void draw_screen_furniture() {
    title_bg = mainScreen.background;
    title_fg = mainScreen.foreground;
    draw_title_line();
    setMouseCell(3, 1);
    statusLine.show("%*s", static_cast<int>(screenCols), QUIT_HINT);
    statusLine.setWidth(screenCols - STATUS_RESERVE);
    if (colour_file_loaded) draw_quit_hint();
}

void lay_out_views() {
    const int bottom = screenRows - 1 - (settings.info_panel_shown ? INFO_PANEL_ROWS : 0);
    for (LevelView* view : all_views) view->resize_area(2, 1, bottom, screenCols);
}

void rebuild_browser_screen() {
    lay_out_views();
    ListView* shown = shown_list;
    {
        // Below the title: the list's blank colours, the panel's rows included.
        MainScreenState kept;
        mainScreen.background = zoneView.normal_bg;
        mainScreen.foreground = zoneView.normal_fg;
        mainScreen.fillRect(1, 2, screenCols, screenRows - 1, ' ');
    }
    draw_title_line();
    statusLine.setWidth(screenCols - STATUS_RESERVE);
    {
        // The whole bottom row in the status colours, then its text and the hint.
        const int old_col = statusLine.col, old_row = statusLine.row;
        statusLine.fillRect(1, screenRows, screenCols, screenRows, ' ');
        statusLine.redraw();
        statusLine.gotoXY(old_col, old_row);
    }
    draw_quit_hint();
    if (!shown) {
        zoneView.clear_area();
        return;
    }
    // Not go_to, which would choose the bar's row anew.
    shown->draw_page(shown->current_index - shown->cursor_row);
    shown->draw_cursor_bar();
    shown->draw_scroll_bar();
    if (auto* level = dynamic_cast<LevelView*>(shown)) level->last_shown = nullptr;
    shown->show_entry_status();
}
