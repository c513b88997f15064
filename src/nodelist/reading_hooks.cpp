// SPDX-License-Identifier: MIT
#include "nodelist/reading_hooks.h"

ReadingHooks reading_hooks;

void show_reading_status(const char* text) {
    if (reading_hooks.show_status) reading_hooks.show_status(text);
}

void clear_reading_status() {
    if (reading_hooks.clear_status) reading_hooks.clear_status();
}

bool reading_cancelled() {
    return reading_hooks.esc_pressed && reading_hooks.esc_pressed();
}
