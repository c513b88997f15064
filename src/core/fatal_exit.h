// The one way out for a condition the program cannot continue from: the
// message is shown, then the process ends with the exit code, running the
// static destructors (hand-off, screen restore).
#pragma once

#include <string>
#include <vector>

// Shows a fatal message and waits for a key. Set by start-up once the screen
// exists; while it is null the message goes to the standard error stream.
using FatalDisplay = void (*)(const char* text);
extern FatalDisplay fatal_display;

// Size of the scratch text shared by the fatal messages.
inline constexpr int FATAL_TEXT_SIZE = 430;

[[noreturn]] void fatal_exit(int exit_code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The lines of a window text as plain text: each "\r"-separated line with
// its margin blanks trimmed, empty lines left out.
std::vector<std::string> window_text_lines(const char* text);
