// SPDX-License-Identifier: MIT
// The UI layer over an in-memory terminal: a fresh screen of the given size,
// an empty event queue and a virtual clock for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/keyboard.h"
#include "platform/memory_terminal.h"
#include "platform/mouse.h"
#include "ui/events.h"
#include "ui/screensaver.h"
#include "ui/text_screen.h"

// The frame shows the text somewhere in one row.
inline bool frameShows(const VideoFrame& f, const std::string& s) {
    for (int r = 0; r < f.rows; ++r) {
        std::string row;
        for (int c = 0; c < f.cols; ++c) row += char(f.cells[2 * (r * f.cols + c)]);
        if (row.find(s) != std::string::npos) return true;
    }
    return false;
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override { useTerminal(80, 25); }
    void TearDown() override { installTerminal(nullptr, false); }

    void useTerminal(int cols, int rows, int colours = 256) {
        term = std::make_unique<MemoryTerminal>(cols, rows, colours);
        resetKeyboard();
        installTerminal(term.get(), true);
        detectVideo();
        mainScreen.savedScreens.clear();
        setScreenBuilder(nullptr);
        mainScreen.gotoXY(1, 1);
        mainScreen.followCursor = false;
        mainScreen.background = 1;
        mainScreen.foreground = 7;
        statusLine.setWidth(0);
        cursorShapeState = CURSOR_NONE;
        mouseLocked = false;
        initInput();
        settings.screensaverTimeout = 0;
        settings.screensaverType = 'C';
    }

    static std::uint8_t charAt(int col, int row) { return videoCell(col, row)[0]; }
    static std::uint8_t attrAt(int col, int row) { return videoCell(col, row)[1]; }
    // The characters of a row from col, count of them.
    static std::string text(int col, int row, int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += char(charAt(col + i, row));
        return s;
    }
    static std::string screenCopy() {
        return std::string(reinterpret_cast<const char*>(videoMemory),
                           std::size_t(screenCols) * screenRows * 2);
    }

    std::unique_ptr<MemoryTerminal> term;
};
