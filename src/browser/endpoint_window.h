// SPDX-License-Identifier: MIT
// The flags and endpoints window (Alt/E): every flag of the current entry
// with its meaning, one a row, then the internet endpoints as
// "binkp   host:port", framed in the information colours over the list. It
// scrolls when it is taller than the screen and follows a resize; Esc (or
// any key that does not scroll) closes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

class LevelView;

// The window's rows for an entry and its whole nodelist line.
std::vector<std::string> endpoint_window_lines(const NodeAddress& address, std::string_view line);

// The text of the window with rows first .. first + count - 1 of lines, every
// row as wide as the widest one, a row longer than max_width cut to it with
// "»" (CP437 0xAF) last, and a closing row that says where the view stands
// when it does not show them all.
std::string endpoint_window_text(const std::vector<std::string>& lines, int first, int count,
                                 int max_width);

// The most rows of lines a framed window shows on a screen of screen_rows.
int endpoint_window_rows(int screen_rows, int line_count);

// Opens the window over the view's current element, until it is closed.
void show_endpoint_window(const LevelView& view);
