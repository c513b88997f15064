#include "core/settings.h"

char nodelist_directory[NODELIST_DIRECTORY_SIZE] = "";
std::uint16_t parse_flags = 0;
std::int16_t utc_offset = 0;
NodeAddress start_address{};
bool info_panel_shown = false;
std::optional<std::string> result_file_name;
HandoffLocation handoff_area;
std::uint16_t handoff_segment = 0;

std::uint16_t info_fg = 0, info_bg = 3;
std::uint16_t error_fg = 15, error_bg = 4;
std::uint16_t accent_fg = 4, accent_bg = 7;
std::uint16_t panel_fg = 0, panel_bg = 2;
bool colour_file_loaded = false;
