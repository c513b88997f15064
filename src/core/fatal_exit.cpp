#include "core/fatal_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FatalDisplay fatal_display = nullptr;

std::vector<std::string> window_text_lines(const char* text) {
    std::vector<std::string> lines;
    const char* line = text;
    while (*line) {
        const char* end = std::strchr(line, '\r');
        if (!end) end = line + std::strlen(line);
        const char* first = line;
        const char* last = end;
        while (first < last && *first == ' ') ++first;
        while (last > first && last[-1] == ' ') --last;
        if (last > first) lines.emplace_back(first, last);
        line = *end ? end + 1 : end;
    }
    return lines;
}

namespace {
char fatal_text[FATAL_TEXT_SIZE];

// Without a screen the window text becomes plain lines.
void write_plain(const char* text) {
    for (const std::string& line : window_text_lines(text))
        std::fprintf(stderr, "%s\n", line.c_str());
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
