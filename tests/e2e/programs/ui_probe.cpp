// SPDX-License-Identifier: MIT
// A small program of the UI layer for the end-to-end scenarios: it starts the
// real terminal and, by its first argument,
//   events                  logs every event code it gets
//   message TEXT            shows TEXT ("\r" written as "|") in a message box
//   edit TEXT MAXLEN        edits TEXT in an input line
//   saver TYPE TIMEOUT [force]  screensaver S, C or R after TIMEOUT seconds
//   exit CODE               ends with std::exit(CODE) on the first key
//   crash                   aborts on the first key (mouse events are logged)
// then logs events until Esc, and ends with exit code 0.
//
// Like the program's run guard, a static object saves the screen before main
// and, at the very end, restores it, shows a message box when
// QVPROBE_EXIT_MESSAGE is set (the terminal is gone by then: it closes at
// once) and writes "probe ended" to standard error, on the normal screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "ui/events.h"
#include "ui/screensaver.h"
#include "ui/text_screen.h"
#include "ui/windows.h"

namespace {

struct ExitGuard {
    std::unique_ptr<ScreenSave> saved = saveScreen();
    ~ExitGuard() {
        restoreScreen(saved, true);
        cursorNormal();
        if (std::getenv("QVPROBE_EXIT_MESSAGE")) messageBox("  \r  bye  \r  ", 4, 15);
        std::fprintf(stderr, "probe ended\n");
    }
} exitGuard;

constexpr int LOG_TOP = 5;
unsigned logged = 0;

void logLine(const char* text) {
    int bottom = screenRows - 2;
    int row = LOG_TOP + int(logged % unsigned(bottom - LOG_TOP + 1));
    if (logged > 0 && row == LOG_TOP) mainScreen.fillRect(1, LOG_TOP, screenCols, bottom, ' ');
    mainScreen.gotoXY(1, row);
    mainScreen.printFormatted("%-60s", text);
    ++logged;
}

void logEvent(std::uint16_t code) {
    char line[80];
    std::snprintf(line, sizeof line, "#%04u %04X @%u,%u", logged + 1, code, mouseCol, mouseRow);
    logLine(line);
    statusLine.show("events %u last %04X", logged, code);
}

void status(const char* text) {
    mainScreen.gotoXY(1, 3);
    mainScreen.printFormatted("%-70s", text);
}

// After a press: while the left button stays down, log each cell it is dragged to.
void trackDrag() {
    std::uint16_t col = mouseCol, row = mouseRow;
    while (readMouse() & 1) {
        if (mouseCol == col && mouseRow == row) {
            waitForMouse();
            continue;
        }
        col = mouseCol;
        row = mouseRow;
        char line[80];
        std::snprintf(line, sizeof line, "drag %u,%u", col, row);
        logLine(line);
    }
    mouseCol = col;
    mouseRow = row;
}

// The title and the status row, drawn at start and at every new screen size
// (what lies between keeps its top-left part).
void drawFurniture(const char* mode) {
    static std::string shown;
    if (mode) shown = mode;
    const std::uint16_t bg = mainScreen.background, fg = mainScreen.foreground;
    mainScreen.background = 1;
    mainScreen.foreground = 15;
    mainScreen.gotoXY(1, 1);
    mainScreen.printFormatted("  \xF0  ui_probe %s %ux%u%*s", shown.c_str(), screenCols, screenRows,
                              8, "");
    mainScreen.background = bg;
    mainScreen.foreground = fg;
    statusLine.setWidth(0);
    statusLine.show("%*s", int(screenCols), "\xB3 Esc - Quit ");
    statusLine.setWidth(screenCols - 15);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "events";
    setBreakHandler([] { pushEvent(KB_ESC); });
    if (!startTerminal()) {
        std::fprintf(stderr, "ui_probe: no terminal\n");
        return 2;
    }
    cursorHidden();
    initInput();
    mainScreen.background = 1;
    mainScreen.foreground = 15;
    mainScreen.clearScreen(' ');
    drawFurniture(mode.c_str());
    setScreenBuilder([] { drawFurniture(nullptr); });

    if (mode == "message" && argc > 2) {
        std::string text = argv[2];
        for (char& c : text)
            if (c == '|') c = '\r';
        status("ready");
        messageBox(text.c_str(), 4, 15);
        status("message closed");
    } else if (mode == "edit" && argc > 3) {
        EditBuffer buffer;
        buffer.maxLen = std::uint8_t(std::atoi(argv[3]));
        std::snprintf(buffer.text.data(), buffer.text.size(), "%s", argv[2]);
        status("ready");
        mainScreen.background = 3;
        mainScreen.foreground = 0;
        mainScreen.gotoXY(5, 2);
        mainScreen.printFormatted("%-*s", int(buffer.maxLen), buffer.text.data());
        mainScreen.gotoXY(5, 2);
        int accepted = editLine(mainScreen, buffer);
        mainScreen.background = 1;
        mainScreen.foreground = 15;
        char line[300];
        std::snprintf(line, sizeof line, "edit %d len %u [%s]", accepted, buffer.len,
                      buffer.text.data());
        status(line);
    } else if (mode == "saver" && argc > 3) {
        settings.screensaverType = argv[2][0];
        settings.screensaverTimeout = std::uint16_t(std::atoi(argv[3]));
        if (argc > 4 && std::strcmp(argv[4], "force") == 0) forceScreensaver();
        status("ready");
    } else {
        status("ready");
    }

    for (;;) {
        std::uint16_t code = getEvent();
        if (mode == "exit" && code < EV_LEFT) std::exit(argc > 2 ? std::atoi(argv[2]) : 0);
        if (mode == "crash" && code < EV_LEFT) std::abort();
        logEvent(code);
        if (code == EV_LEFT) trackDrag();
        if (code == KB_ESC) break;
    }
    return 0;
}
