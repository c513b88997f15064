// SPDX-License-Identifier: MIT
// The node information panel: the full entry of the current element in seven
// rows below the list, with its address code, route or region, phone, speed,
// flags and the mail hours in local time.
#pragma once

#include <string>

#include "nodelist/index_reader.h"

class LevelView;

// The address in base 32 (digits 0-9, a-v), each part zero-padded to 2, 3, 3
// and 2 characters: 2:5020/100.0 gives 024ss034.00.
std::string address_code(const NodeAddress& address);

// "(hh:mm-hh:mm)" of the first mail-hours flag (Tyz) of the flag part,
// shifted by utc_offset hours, or " " when there is none. A comma before the
// first flag is allowed.
std::string mail_hours_text(const char* flag_part, int utc_offset);

// The panel text of an element whose cleaned nodelist line is given, as shown
// in a list of the level and area width.
std::string info_panel_text(int level, int area_width, const ListElement& element, const char* line,
                            int utc_offset);

// The panel text with every line longer than width cut to width characters,
// its last one "»" (CP437 0xAF): the left part stays, and so does the
// centring of the other lines.
std::string clip_panel_lines(const std::string& text, int width);

// Draws the panel for the view's current element from its cleaned line.
void show_info_panel(LevelView& view, const char* line);
