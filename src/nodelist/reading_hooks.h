// SPDX-License-Identifier: MIT
// What the index and list readers ask of the screen above them: a text on the
// status line while they read, and whether the user pressed Esc to leave the
// program. qvnode sets the hooks at start-up; a program without a screen
// leaves them null and reads silently to the end.
#pragma once

struct ReadingHooks {
    void (*show_status)(const char* text) = nullptr;
    void (*clear_status)() = nullptr;
    // True when Esc is the next event; the Esc is taken from the queue.
    bool (*esc_pressed)() = nullptr;
};
extern ReadingHooks reading_hooks;

void show_reading_status(const char* text);
void clear_reading_status();
bool reading_cancelled();
