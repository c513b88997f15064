// SPDX-License-Identifier: MIT
// What comes from outside (the names of files and archive members, the lines
// of lists and diffs) made safe to print on a terminal, as the compile's
// warnings print the fields of a list: bytes read as the code page 437 text a
// nodelist is and written as UTF-8, control characters as \xNN, so that
// nothing in a file that arrives can steer the terminal a message goes to.
#pragma once

#include <string>
#include <string_view>

std::string shown_text(std::string_view bytes);
