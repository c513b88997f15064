// SPDX-License-Identifier: MIT
// A stop of the program as a value: its exit code, the lines of its message
// window, and for an error in a file the file, the line and what is wrong
// there. The browser draws it as the window; the lookups, and the browser
// once the terminal is given back, write it as one line of standard error in
// the usual form, "qvnode: FILE:LINE: what is wrong" or "qvnode: what is
// wrong".
#pragma once

#include <string>
#include <vector>

struct Failure {
    int exit_code = 0;
    std::vector<std::string> lines; // the window's lines, without their margins
    std::string file;               // where the error lies, when it lies in a file
    int line = 0;                   // the line of file
    std::string what;               // for standard error in place of the window's lines, when set
};

// A failure whose window shows the lines.
Failure failure_of(int exit_code, std::vector<std::string> lines);

// The window text: each line between two blanks of margin on either side,
// with an empty line above and below, "\r" between them.
std::string window_text(const Failure& failure);

// The line for standard error, without its line end: "qvnode: ", then
// "FILE:LINE: " for an error in a file, then what, or else the window's
// lines joined with ": " (with a blank alone after a line that ends in a
// colon).
std::string error_line(const Failure& failure);
