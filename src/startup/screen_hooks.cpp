// SPDX-License-Identifier: MIT
#include "startup/screen_hooks.h"

#include "browser/screen_layout.h"
#include "core/fatal_exit.h"
#include "nodelist/reading_hooks.h"
#include "platform/keyboard.h"
#include "startup/run_guard.h"
#include "ui/events.h"
#include "ui/text_screen.h"

namespace {
void show_status_text(const char* text) {
    statusLine.show("%s", text);
}

void clear_status_text() {
    statusLine.clear();
}

bool take_esc() {
    if (peekEvent() != KB_ESC) return false;
    getEvent();
    return true;
}
} // namespace

void connect_screen_hooks() {
    fatal_display = show_fatal_message;
    reading_hooks = {show_status_text, clear_status_text, take_esc};
    setBreakHandler(on_break);
    setScreenBuilder(rebuild_browser_screen);
}
