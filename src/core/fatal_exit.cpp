#include "core/fatal_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FatalDisplay fatal_display = nullptr;

namespace {
char fatal_text[FATAL_TEXT_SIZE];

// Without a screen the window text becomes plain lines: each "\r"-separated
// line with its margin blanks trimmed, empty lines left out.
void write_plain(const char* text) {
    const char* line = text;
    while (*line) {
        const char* end = std::strchr(line, '\r');
        if (!end) end = line + std::strlen(line);
        const char* first = line;
        const char* last = end;
        while (first < last && *first == ' ') ++first;
        while (last > first && last[-1] == ' ') --last;
        if (last > first) std::fprintf(stderr, "%.*s\n", static_cast<int>(last - first), first);
        line = *end ? end + 1 : end;
    }
}
} // namespace

void fatal_exit(int exit_code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(fatal_text, sizeof fatal_text, format, args);
    va_end(args);
    if (fatal_display)
        fatal_display(fatal_text);
    else
        write_plain(fatal_text);
    std::exit(exit_code);
}
