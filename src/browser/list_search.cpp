// SPDX-License-Identifier: MIT
// The list search of every list view and its prompt: a forward,
// case-insensitive substring search over the displayed list lines.
#include <cstdio>
#include <cstring>

#include "browser/list_view.h"
#include "core/upper_case.h"
#include "ui/text_screen.h"
#include "ui/windows.h"

namespace {
constexpr int SEARCH_FIELD_LENGTH = 62;
constexpr int LINE_COPY_SIZE = 256;

void copy_upper(char* out, std::size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
    to_upper_text(out);
}
} // namespace

bool ListView::ask_search_text() {
    pushScreen();
    // The prompt, its empty field in the input colours, and the position on
    // the field for editLine (which writes the text).
    auto draw_prompt = [this] {
        int box_row = 0, box_col = 0;
        drawCentredBox("Enter search string:                                          \r    ",
                       search_bg, search_fg, &box_row, &box_col);
        mainScreen.gotoXY(box_col + 1, box_row + 2);
        mainScreen.background = input_bg;
        mainScreen.foreground = input_fg;
        mainScreen.printFormatted("%-*s", SEARCH_FIELD_LENGTH, "");
        mainScreen.gotoXY(box_col + 1, box_row + 2);
    };
    draw_prompt();

    EditBuffer buffer;
    buffer.maxLen = SEARCH_FIELD_LENGTH;
    std::snprintf(buffer.text.data(), buffer.text.size(), "%.*s", SEARCH_FIELD_LENGTH, search_text);
    bool accepted = false;
    {
        ScreenLayer prompt(draw_prompt); // centred again at a new screen size
        accepted = editLine(mainScreen, buffer) != 0;
    }
    cursorHidden();
    std::snprintf(search_text, sizeof search_text, "%.*s", SEARCH_FIELD_LENGTH, buffer.text.data());
    popScreen();
    return accepted && search_text[0] != '\0';
}

bool ListView::search_list(bool quick) {
    pushScreen();
    if (search_text[0] == '\0') {
        if (!quick) messageBox("   \r   Nothing to find   \r   ", search_bg, search_fg);
        popScreen();
        return false;
    }
    if (!quick) {
        char notice[QUICK_SEARCH_BUFFER + 40];
        std::snprintf(notice, sizeof notice, "   \r   Searching for   \r   %s   \r   ",
                      search_text);
        drawCentredBox(notice, search_bg, search_fg);
    }
    char needle[QUICK_SEARCH_BUFFER];
    copy_upper(needle, sizeof needle, search_text);

    if (search_from_next) next_element();
    int i = current_index + (search_from_next ? 1 : 0);
    search_from_next = true;
    int match_offset = -1;
    while (current_element && i < element_count) {
        char line[LINE_COPY_SIZE];
        copy_upper(line, sizeof line, list_line());
        if (const char* hit = std::strstr(line, needle)) {
            match_offset = static_cast<int>(hit - line);
            break;
        }
        next_element();
        ++i;
    }

    if (match_offset < 0) {
        current_element = first_element;
        for (int k = 0; k < current_index; ++k) next_element();
        if (!quick) messageBox("   \r   String was not found   \r   ", search_bg, search_fg);
        popScreen();
        return false;
    }

    popScreen();
    if (current_index < cursor_row) current_index = cursor_row;
    int top = current_index - cursor_row;
    if (i < top + visible_rows)
        cursor_row += i - current_index;
    else
        top = i - cursor_row;
    if (top > element_count - visible_rows && element_count >= visible_rows) {
        top = element_count - visible_rows;
        cursor_row = i - top;
    }
    draw_page(top);
    match_column = match_offset + 1;
    return true;
}
