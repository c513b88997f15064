// SPDX-License-Identifier: MIT
#include "core/fatal_exit.h"

#include <cstdio>
#include <cstdlib>

FatalDisplay fatal_display = nullptr;

void fatal_exit(const Failure& failure) {
    if (fatal_display)
        fatal_display(failure);
    else
        std::fprintf(stderr, "%s\n", error_line(failure).c_str());
    std::exit(failure.exit_code);
}
