// SPDX-License-Identifier: MIT
#include "core/failure.h"

#include <utility>

namespace {
constexpr const char* PROGRAM = "qvnode";
constexpr const char* MARGIN = "  ";
} // namespace

Failure failure_of(int exit_code, std::vector<std::string> lines) {
    Failure failure;
    failure.exit_code = exit_code;
    failure.lines = std::move(lines);
    return failure;
}

std::string window_text(const Failure& failure) {
    std::string text = MARGIN;
    text += '\r';
    for (const std::string& line : failure.lines) {
        text += MARGIN;
        text += line;
        text += MARGIN;
        text += '\r';
    }
    return text + MARGIN;
}

std::string error_line(const Failure& failure) {
    std::string text = PROGRAM;
    text += ": ";
    if (!failure.file.empty()) {
        text += failure.file;
        if (failure.line > 0) {
            text += ':';
            text += std::to_string(failure.line);
        }
        text += ": ";
    }
    if (!failure.what.empty()) return text + failure.what;
    bool first = true;
    for (const std::string& line : failure.lines) {
        if (!first) text += text.back() == ':' ? " " : ": ";
        text += line;
        first = false;
    }
    return text;
}
