// SPDX-License-Identifier: MIT
#include "platform/video.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/immortal.h"
#include "platform/terminal.h"

namespace {

// Larger terminals show the top-left part of the screen.
constexpr int MAX_SCREEN_COLS = 1024;
constexpr int MAX_SCREEN_ROWS = 512;

struct Adapter {
    bool decided = false;
    std::uint8_t mode = 3;
    int cols = MIN_SCREEN_COLS;
    int rows = 25;
    std::vector<std::uint8_t> memory;
    int cursorRow = 0;
    int cursorCol = 0;
    std::uint8_t shapeStart = 6;
    std::uint8_t shapeEnd = 7;
    bool blink = false;
};

Adapter& adapter() {
    static Immortal<Adapter> a;
    return a.get();
}

bool monoForced() {
    const char* mono = std::getenv("QVNODE_MONO");
    return mono && std::strcmp(mono, "1") == 0;
}

// The screen geometry for a terminal size.
TerminalSize screenSizeFor(TerminalSize size) {
    return {std::clamp(size.cols, MIN_SCREEN_COLS, MAX_SCREEN_COLS),
            std::clamp(size.rows, MIN_SCREEN_ROWS, MAX_SCREEN_ROWS)};
}

void blankMemory(Adapter& a) {
    a.memory.assign(std::size_t(a.cols) * std::size_t(a.rows) * 2, 0);
    for (std::size_t i = 0; i < a.memory.size(); i += 2) {
        a.memory[i] = ' ';
        a.memory[i + 1] = 0x07;
    }
}

std::uint32_t geometryChanges = 0;

void decide(Adapter& a) {
    Terminal& t = terminal();
    TerminalSize size = screenSizeFor(t.size());
    a.cols = size.cols;
    a.rows = size.rows;
    a.mode = (monoForced() || t.colours() < 8) ? 7 : 3;
    blankMemory(a);
    a.cursorRow = a.cursorCol = 0;
    a.shapeStart = a.mode == 7 ? 11 : 6;
    a.shapeEnd = a.mode == 7 ? 12 : 7;
    a.decided = true;
}

Adapter& decided() {
    Adapter& a = adapter();
    if (!a.decided) decide(a);
    return a;
}

} // namespace

std::uint8_t biosVideoMode() {
    return decided().mode;
}
// Non-zero with bit 3 clear: an active EGA/VGA, so the row count is read from
// the data area.
std::uint8_t biosEgaInfo() {
    return 0x60;
}
std::uint16_t biosScreenColumns() {
    return std::uint16_t(decided().cols);
}
std::uint16_t biosLastRow() {
    return std::uint16_t(decided().rows - 1);
}
std::uint8_t* biosVideoMemory() {
    return decided().memory.data();
}
std::size_t biosVideoBytes() {
    return decided().memory.size();
}

void biosSetCursorPosition(int row, int col) {
    Adapter& a = decided();
    a.cursorRow = row;
    a.cursorCol = col;
}

void biosCursorPosition(int& row, int& col) {
    Adapter& a = decided();
    row = a.cursorRow;
    col = a.cursorCol;
}

void biosSetCursorShape(std::uint8_t start, std::uint8_t end) {
    Adapter& a = decided();
    a.shapeStart = start;
    a.shapeEnd = end;
}

std::uint16_t biosCursorShape() {
    Adapter& a = decided();
    return std::uint16_t(a.shapeStart << 8 | a.shapeEnd);
}

void biosSetBlink(bool on) {
    decided().blink = on;
}

void flushVideo() {
    Adapter& a = decided();
    VideoFrame frame;
    frame.cells = a.memory.data();
    frame.cols = a.cols;
    frame.rows = a.rows;
    frame.cursorRow = a.cursorRow;
    frame.cursorCol = a.cursorCol;
    // Scan lines 0-7 (colour) or 0-13 (monochrome): a shape that starts in the
    // upper half of the cell is a block, one lower down an underline.
    if (a.shapeStart & 0x20)
        frame.shape = CursorShape::HIDDEN;
    else if (a.shapeStart * 2 <= a.shapeEnd)
        frame.shape = CursorShape::BLOCK;
    else
        frame.shape = CursorShape::UNDERLINE;
    frame.blink = a.blink;
    frame.mono = a.mode == 7;
    terminal().render(frame);
}

void resetVideoGeometry() {
    decide(adapter());
    ++geometryChanges;
}

bool videoSizeChanged() {
    Adapter& a = decided();
    TerminalSize size = screenSizeFor(terminal().size());
    return size.cols != a.cols || size.rows != a.rows;
}

bool videoFollowTerminal() {
    Adapter& a = decided();
    TerminalSize size = screenSizeFor(terminal().size());
    if (size.cols == a.cols && size.rows == a.rows) return false;
    std::vector<std::uint8_t> old = std::move(a.memory);
    const int oldCols = a.cols, oldRows = a.rows;
    a.cols = size.cols;
    a.rows = size.rows;
    blankMemory(a);
    const std::size_t rowBytes = std::size_t(std::min(oldCols, a.cols)) * 2;
    for (int r = 0; r < std::min(oldRows, a.rows); ++r)
        std::memcpy(&a.memory[std::size_t(r) * a.cols * 2], &old[std::size_t(r) * oldCols * 2],
                    rowBytes);
    a.cursorRow = std::min(a.cursorRow, a.rows - 1);
    a.cursorCol = std::min(a.cursorCol, a.cols - 1);
    ++geometryChanges;
    return true;
}

std::uint32_t videoGeometryChanges() {
    return geometryChanges;
}
