// SPDX-License-Identifier: MIT
// The one way out for a condition the program cannot continue from: the
// failure is shown, then the process ends with its exit code, running the
// static destructors (hand-off, screen restore).
#pragma once

#include "core/failure.h"

// Shows a fatal failure: its window, which waits for a key, and its line for
// standard error once the screen is back. Set by start-up once the screen
// exists; while it is null the failure goes to standard error at once.
using FatalDisplay = void (*)(const Failure& failure);
extern FatalDisplay fatal_display;

[[noreturn]] void fatal_exit(const Failure& failure);
