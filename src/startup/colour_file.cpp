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
    view.normal_fg = word_at(b, 1);
    view.normal_bg = word_at(b, 3);
    view.cursor_fg = word_at(b, 5);
    view.cursor_bg = word_at(b, 7);
    view.marked_fg = word_at(b, 9);
    view.marked_bg = word_at(b, 11);
    view.marked_cursor_fg = word_at(b, 13);
    view.marked_cursor_bg = word_at(b, 15);
    view.track_fg = word_at(b, 25);
    view.track_bg = word_at(b, 27);
    view.thumb_fg = word_at(b, 29);
    view.thumb_bg = word_at(b, 31);
    view.search_fg = word_at(b, 33);
    view.search_bg = word_at(b, 35);
    view.input_fg = word_at(b, 37);
    view.input_bg = word_at(b, 39);
}
} // namespace

bool load_colour_file(const char* path) {
    FileHandle file = open_read_only(path);
    if (!file.is_open()) return false;
    if (file.length() != static_cast<std::int64_t>(COLOUR_FILE_SIZE)) return false;
    std::uint8_t bytes[COLOUR_FILE_SIZE];
    // A file that shrinks between the length check and the read is ignored as a whole.
    if (file.read(bytes, sizeof bytes) != sizeof bytes) return false;

    setBlink(bytes[0] != 0);
    for (ListView* view : {static_cast<ListView*>(&zoneView), static_cast<ListView*>(&netView),
                           static_cast<ListView*>(&nodeView), static_cast<ListView*>(&pointView),
                           static_cast<ListView*>(&foundView)})
        apply_list_colours(*view, bytes);
    mainScreen.foreground = word_at(bytes, 17);
    mainScreen.background = word_at(bytes, 19);
    statusLine.foreground = word_at(bytes, 21);
    statusLine.background = word_at(bytes, 23);
    info_fg = word_at(bytes, 41);
    info_bg = word_at(bytes, 43);
    error_fg = word_at(bytes, 45);
    error_bg = word_at(bytes, 47);
    accent_fg = word_at(bytes, 49);
    accent_bg = word_at(bytes, 51);
    panel_fg = word_at(bytes, 53);
    panel_bg = word_at(bytes, 55);
    colour_file_loaded = true;
    return true;
}
