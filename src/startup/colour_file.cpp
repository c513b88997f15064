// SPDX-License-Identifier: MIT
#include "startup/colour_file.h"

#include <cstdint>

#include "browser/level_view.h"
#include "core/settings.h"
#include "platform/files.h"
#include "ui/text_screen.h"

namespace {
std::uint16_t word_at(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void apply_list_colours(ListView& view, const std::uint8_t* b) {
    view.normal_fg = word_at(b, CLR_NORMAL_FG);
    view.normal_bg = word_at(b, CLR_NORMAL_BG);
    view.cursor_fg = word_at(b, CLR_CURSOR_FG);
    view.cursor_bg = word_at(b, CLR_CURSOR_BG);
    view.marked_fg = word_at(b, CLR_MARKED_FG);
    view.marked_bg = word_at(b, CLR_MARKED_BG);
    view.marked_cursor_fg = word_at(b, CLR_MARKED_CURSOR_FG);
    view.marked_cursor_bg = word_at(b, CLR_MARKED_CURSOR_BG);
    view.track_fg = word_at(b, CLR_TRACK_FG);
    view.track_bg = word_at(b, CLR_TRACK_BG);
    view.thumb_fg = word_at(b, CLR_THUMB_FG);
    view.thumb_bg = word_at(b, CLR_THUMB_BG);
    view.search_fg = word_at(b, CLR_SEARCH_FG);
    view.search_bg = word_at(b, CLR_SEARCH_BG);
    view.input_fg = word_at(b, CLR_INPUT_FG);
    view.input_bg = word_at(b, CLR_INPUT_BG);
}
} // namespace

bool load_colour_file(const char* path) {
    FileHandle file = open_read_only(path);
    if (!file.is_open()) return false;
    if (file.length() != static_cast<std::int64_t>(COLOUR_FILE_SIZE)) return false;
    std::uint8_t bytes[COLOUR_FILE_SIZE];
    // A file that shrinks between the length check and the read is ignored as a whole.
    if (file.read(bytes, sizeof bytes) != sizeof bytes) return false;

    setBlink(bytes[CLR_BLINK] != 0);
    for (ListView* view : {static_cast<ListView*>(&zoneView), static_cast<ListView*>(&netView),
                           static_cast<ListView*>(&nodeView), static_cast<ListView*>(&pointView),
                           static_cast<ListView*>(&foundView)})
        apply_list_colours(*view, bytes);
    mainScreen.foreground = word_at(bytes, CLR_SCREEN_FG);
    mainScreen.background = word_at(bytes, CLR_SCREEN_BG);
    statusLine.foreground = word_at(bytes, CLR_STATUS_FG);
    statusLine.background = word_at(bytes, CLR_STATUS_BG);
    info_fg = word_at(bytes, CLR_INFO_FG);
    info_bg = word_at(bytes, CLR_INFO_BG);
    error_fg = word_at(bytes, CLR_ERROR_FG);
    error_bg = word_at(bytes, CLR_ERROR_BG);
    accent_fg = word_at(bytes, CLR_ACCENT_FG);
    accent_bg = word_at(bytes, CLR_ACCENT_BG);
    panel_fg = word_at(bytes, CLR_PANEL_FG);
    panel_bg = word_at(bytes, CLR_PANEL_BG);
    colour_file_loaded = true;
    return true;
}
