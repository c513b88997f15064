// SPDX-License-Identifier: MIT
#include "core/settings.h"

constinit Settings settings;

std::uint16_t info_fg = COLOUR_DISPLAY_COLOURS.info_fg, info_bg = COLOUR_DISPLAY_COLOURS.info_bg;
std::uint16_t error_fg = COLOUR_DISPLAY_COLOURS.error_fg,
              error_bg = COLOUR_DISPLAY_COLOURS.error_bg;
std::uint16_t accent_fg = COLOUR_DISPLAY_COLOURS.accent_fg,
              accent_bg = COLOUR_DISPLAY_COLOURS.accent_bg;
std::uint16_t panel_fg = COLOUR_DISPLAY_COLOURS.panel_fg,
              panel_bg = COLOUR_DISPLAY_COLOURS.panel_bg;
bool colour_file_loaded = false;

void set_global_colours(const GlobalColours& colours) {
    info_fg = colours.info_fg, info_bg = colours.info_bg;
    error_fg = colours.error_fg, error_bg = colours.error_bg;
    accent_fg = colours.accent_fg, accent_bg = colours.accent_bg;
    panel_fg = colours.panel_fg, panel_bg = colours.panel_bg;
}
