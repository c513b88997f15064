// SPDX-License-Identifier: MIT
#include "browser/info_windows.h"

#include <cstdio>
#include <cstring>

#include "browser/level_view.h"
#include "core/program_text.h"
#include "core/settings.h"
#include "platform/process.h"
#include "ui/events.h"
#include "ui/windows.h"

namespace {
struct HelpEntry {
    const char* key;
    const char* description; // null: the row continues the group of the next one
};

// One row a line, as the window shows them.
// clang-format off
const HelpEntry help_table[] = {
    {"Alt/H, F1", "This help"},
    {"ALt/A, F9", "About"},
    {"Alt/F, F7", "Global Find"},
    {"Alt/M, Ins", "Match AKA"},
    {"Alt/S", "Sort nodelist"},
    {"Alt/I, TAB", "Toggle node info"},
    {"Alt/N", "Select active"},
    {"Alt/E", "Flags, endpoints"},
    {"Any Letter", "Quick search on"},
    {"Ctrl/Enter", "Quick search next"},
    {"BackSpace", "Force screensaver"},
    {"Home, End, Up, Dn", nullptr},
    {"PgUp, PgDn", "Navigate"},
    {"Left, RMB", "Leave level"},
    {"Right, Double LMB", "Enter level"},
    {"Esc", "Abort"},
    {"Enter", "Select'n'Exit"},
};
// clang-format on

template <typename... Args>
void append(std::string& text, const char* format, Args... args) {
    char piece[512];
    std::snprintf(piece, sizeof piece, format, args...);
    text += piece;
}
} // namespace

std::string help_text() {
    std::string text = "  ";
    for (const HelpEntry& entry : help_table) {
        append(text, "\r  %-19s", entry.key);
        if (entry.description)
            append(text, "- %-19s", entry.description);
        else
            append(text, "%21s", "");
    }
    text += "\r  ";
    return text;
}

std::string about_text() {
    const char* comma = std::strchr(CREDIT_LINE, ',');
    const int n =
        comma ? static_cast<int>(comma - CREDIT_LINE) : static_cast<int>(std::strlen(CREDIT_LINE));
    const char* second = comma && comma[1] ? comma + 2 : "";
    std::string text;
    append(text, "  \r  %s, %-35s\r  %-49.*s\r  %-49.49s\r  ", PROGRAM_NAME, PROGRAM_SUBTITLE, n,
           CREDIT_LINE, second);
    append(text, "(%s)  ", MAKER_ADDRESSES);
    append(text, "\r  %-49s\r  ", build_stamp());
    return text;
}

std::string memory_info_text(const LevelView& view) {
    const MemoryFigures figures = memory_figures();
    const std::string tail = command_tail_text();
    char command[23];
    std::snprintf(command, sizeof command, "%.22s", tail.c_str());
    std::string text;
    append(text,
           "  \r  Free stack size:%19u  \r  Free near memory:%18u  \r  Largest near memory:%15u  "
           "\r  Largest far memory:%16lu  \r  Transfer address:         %04X:%04X  \r  PSP "
           "segment:                   %04X  \r  Result file:%23.23s  \r  Command line:%22.22s  "
           "\r  Totals:%23d/%4d  \r  ",
           figures.free_stack, figures.free_near, figures.largest_near, figures.largest_far,
           settings.handoff_area.segment, settings.handoff_area.offset, PSP_SEGMENT,
           settings.result_file_name ? settings.result_file_name->c_str() : "", command,
           view.current_index + 1, view.element_count);
    return text;
}

void show_help() {
    messageBox(help_text().c_str(), info_bg, info_fg);
}

void show_about() {
    clickFeedback();
    messageBox(about_text().c_str(), info_bg, info_fg);
}

void show_memory_info(const LevelView& view) {
    messageBox(memory_info_text(view).c_str(), info_bg, info_fg);
}
