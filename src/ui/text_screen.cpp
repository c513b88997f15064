// SPDX-License-Identifier: MIT
#include "ui/text_screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/mouse.h"
#include "platform/video.h"

std::uint8_t videoMode = 0;
bool colourDisplay = false;
std::uint8_t* videoMemory = nullptr;
bool egaActive = false;
std::uint16_t screenCols = 0;
std::uint16_t screenRows = 0;
CursorShapeState cursorShapeState = CURSOR_NONE;
bool mouseLocked = false;

namespace {

std::size_t cellCount() {
    return std::size_t(screenCols) * screenRows;
}

void ensureVideo() {
    if (!videoMemory) detectVideo();
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (std::size_t(n) < sizeof small) return std::string(small, std::size_t(n));
    std::string text(std::size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(n));
    return text;
}

} // namespace

void detectVideo() {
    videoMode = biosVideoMode();
    colourDisplay = videoMode != 7 && videoMode != 2;
    std::uint8_t ega = biosEgaInfo();
    egaActive = ega != 0 && (ega & 0x08) == 0;
    screenCols = biosScreenColumns();
    if (videoMode >= 2 && egaActive)
        screenRows = std::uint16_t(biosLastRow() + 1);
    else
        screenRows = 25;
    videoMemory = biosVideoMemory();
    // Video memory always holds the whole geometry.
    if (biosVideoBytes() < cellCount() * 2)
        screenRows = std::uint16_t(biosVideoBytes() / 2 / screenCols);
}

std::uint8_t* videoCell(int col, int row) {
    if (col < 1 || row < 1 || col > screenCols || row > screenRows) return nullptr;
    return videoMemory + 2 * (std::size_t(row - 1) * screenCols + std::size_t(col - 1));
}

// ---------------------------------------------------------------- TextScreen

TextScreen::TextScreen() {
    detectVideo();
}

std::uint8_t* TextScreen::cellAt(std::ptrdiff_t index) const {
    if (index < 0 || std::size_t(index) >= cellCount()) return nullptr;
    return videoMemory + 2 * std::size_t(index);
}

void TextScreen::gotoXY(int c, int r) {
    col = std::int16_t(c);
    row = std::int16_t(r);
    cell = std::ptrdiff_t(r - 1) * screenCols + (c - 1);
    if (followCursor) setCursorPos(col, row);
}

void TextScreen::putChar(std::uint8_t ch) {
    hideMouse();
    if (std::uint8_t* p = cellAt(cell)) {
        p[0] = ch;
        p[1] = attribute();
    }
    ++col;
    ++cell;
    if (followCursor) setCursorPos(col, row);
    showMouse();
}

void TextScreen::putString(const char* s) {
    lockMouse();
    while (*s) putChar(std::uint8_t(*s++));
    unlockMouse();
}

void TextScreen::printFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    putString(text.c_str());
}

void TextScreen::fillRect(int x1, int y1, int x2, int y2, std::uint8_t ch) {
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, int(screenCols));
    y2 = std::min(y2, int(screenRows));
    hideMouse();
    std::uint8_t attr = attribute();
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            std::uint8_t* p = videoCell(x, y);
            p[0] = ch;
            p[1] = attr;
        }
    showMouse();
}

void TextScreen::clearScreen(std::uint8_t ch) {
    fillRect(1, 1, screenCols, screenRows, ch);
}

void TextScreen::scrollRect(int direction, int x1, int y1, int x2, int y2, std::uint16_t bg,
                            std::uint16_t fg) {
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, int(screenCols));
    y2 = std::min(y2, int(screenRows));
    if (x1 > x2 || y1 > y2) return;
    std::size_t bytes = std::size_t(x2 - x1 + 1) * 2;
    if (direction > 0) {
        for (int r = y1; r < y2; ++r) std::memmove(videoCell(x1, r), videoCell(x1, r + 1), bytes);
    } else {
        for (int r = y2; r > y1; --r) std::memmove(videoCell(x1, r), videoCell(x1, r - 1), bytes);
    }
    std::uint16_t ownBg = background, ownFg = foreground;
    background = bg;
    foreground = fg;
    int blank = direction > 0 ? y2 : y1;
    fillRect(x1, blank, x2, blank, ' ');
    background = ownBg;
    foreground = ownFg;
}

void TextScreen::setFollowCursor(bool on) {
    followCursor = on;
    if (on) setCursorPos(col, row);
}

void TextScreen::pushScreen() {
    savedScreens.push_back(saveScreen());
}

void TextScreen::popScreen() {
    if (savedScreens.empty()) return;
    std::unique_ptr<ScreenSave> save = std::move(savedScreens.back());
    savedScreens.pop_back();
    if (save && save->geometry != videoGeometryChanges()) {
        // Taken before the screen changed its size: what lay under the window
        // is drawn anew at the new size instead.
        rebuildScreen();
        setCursorShape(std::uint8_t(save->cursorShape >> 8), std::uint8_t(save->cursorShape));
        return;
    }
    restoreScreen(save, true);
}

// ---------------------------------------------------------------- StatusLine

StatusLine::StatusLine() {
    background = 7;
    foreground = colourDisplay ? 4 : 0;
    setWidth(0);
    clear();
}

void StatusLine::setWidth(int w) {
    width = std::uint16_t(w > 0 ? w : screenCols);
    if (text.size() > std::size_t(width) + 1) text.resize(std::size_t(width) + 1);
}

void StatusLine::clear() {
    text.clear();
    redraw();
}

void StatusLine::redraw() {
    gotoXY(1, screenRows);
    printFormatted("%-*s", int(width), text.c_str());
}

void StatusLine::show(const char* format, ...) {
    text.clear();
    redraw();
    va_list args;
    va_start(args, format);
    text = vformat(format, args);
    va_end(args);
    // The buffer holds width + 1 characters; longer texts are cut there.
    if (text.size() > std::size_t(width) + 1) text.resize(std::size_t(width) + 1);
    redraw();
}

// Built before and destroyed after every other static object of the program
// (which may draw from its constructor or destructor): mainScreen first.
__attribute__((init_priority(1000))) TextScreen mainScreen;
__attribute__((init_priority(1001))) StatusLine statusLine;

// ---------------------------------------------------------------- screen saves

std::unique_ptr<ScreenSave> saveScreen() {
    auto buffer = std::make_unique<ScreenSave>();
    saveScreen(*buffer);
    return buffer;
}

void saveScreen(ScreenSave& buffer) {
    ensureVideo();
    hideMouse();
    buffer.cells.assign(videoMemory, videoMemory + cellCount() * 2);
    buffer.cols = screenCols;
    buffer.rows = screenRows;
    buffer.geometry = videoGeometryChanges();
    int r = 0, c = 0;
    biosCursorPosition(r, c);
    buffer.cursorRow = std::uint16_t(r);
    buffer.cursorCol = std::uint16_t(c);
    buffer.cursorShape = biosCursorShape();
    showMouse();
}

void restoreScreen(const ScreenSave& buffer) {
    ensureVideo();
    hideMouse();
    if (buffer.cols == screenCols && buffer.rows == screenRows) {
        std::memcpy(videoMemory, buffer.cells.data(),
                    std::min(buffer.cells.size(), cellCount() * 2));
    } else {
        for (std::size_t i = 0; i < cellCount() * 2; i += 2) {
            videoMemory[i] = ' ';
            videoMemory[i + 1] = 0x07;
        }
        const int cols = std::min<int>(buffer.cols, screenCols);
        const int rows = std::min<int>(buffer.rows, screenRows);
        for (int r = 0; r < rows; ++r) {
            const std::size_t from = std::size_t(r) * buffer.cols * 2;
            if (from + std::size_t(cols) * 2 > buffer.cells.size()) break;
            std::memcpy(videoCell(1, r + 1), &buffer.cells[from], std::size_t(cols) * 2);
        }
    }
    biosSetCursorShape(std::uint8_t(buffer.cursorShape >> 8), std::uint8_t(buffer.cursorShape));
    biosSetCursorPosition(std::min<int>(buffer.cursorRow, screenRows - 1),
                          std::min<int>(buffer.cursorCol, screenCols - 1));
    showMouse();
}

void restoreScreen(std::unique_ptr<ScreenSave>& buffer, bool release) {
    if (!buffer) return;
    restoreScreen(*buffer);
    if (release) buffer.reset();
}

// ---------------------------------------------------------------- cursor

void setCursorPos(int col, int row) {
    biosSetCursorPosition(row - 1, col - 1);
}

void setCursorShape(std::uint8_t start, std::uint8_t end) {
    biosSetCursorShape(start, end);
}

namespace {
void cursorShape(CursorShapeState state, std::uint8_t start, std::uint8_t end) {
    if (cursorShapeState == state) return;
    setCursorShape(start, end);
    cursorShapeState = state;
}
} // namespace

void cursorBlock() {
    if (colourDisplay)
        cursorShape(CURSOR_BLOCK, 0, 7);
    else
        cursorShape(CURSOR_BLOCK, 0, 13);
}

void cursorNormal() {
    if (colourDisplay)
        cursorShape(CURSOR_NORMAL, 7, 8);
    else
        cursorShape(CURSOR_NORMAL, 11, 13);
}

void cursorHidden() {
    cursorShape(CURSOR_HIDDEN, 0x20, 0x20);
}

// ---------------------------------------------------------------- attributes

void paintAttributes(int x1, int row, int x2, std::uint16_t background, std::uint16_t foreground) {
    ensureVideo();
    hideMouse();
    std::uint8_t attr = attributeOf(background, foreground);
    for (int x = std::max(x1, 1); x < x2 && x <= screenCols; ++x)
        if (std::uint8_t* p = videoCell(x, row)) p[1] = attr;
    showMouse();
}

void swapColours(std::uint16_t& a, std::uint16_t& b) {
    std::uint16_t oldB = b;
    b = a & 7;
    a = (oldB & 7) | (a & 8);
}

void setBlink(bool on) {
    biosSetBlink(on);
}

// ---------------------------------------------------------------- mouse pointer

void showMouse() {
    if (!mouseLocked) mouseShowPointer();
}

void hideMouse() {
    if (!mouseLocked) mouseHidePointer();
}

void lockMouse() {
    hideMouse();
    mouseLocked = true;
}

void unlockMouse() {
    mouseLocked = false;
    showMouse();
}

// ---------------------------------------------------------------- screen size

namespace {
std::vector<ScreenLayer*>& openLayers() {
    static std::vector<ScreenLayer*> layers;
    return layers;
}
ScreenBuilder screenBuilder = nullptr;
} // namespace

ScreenLayer::ScreenLayer(std::function<void()> redraw) : redraw_(std::move(redraw)) {
    openLayers().push_back(this);
}

ScreenLayer::~ScreenLayer() {
    auto& layers = openLayers();
    layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
}

void setScreenBuilder(ScreenBuilder builder) {
    screenBuilder = builder;
}

void rebuildScreen() {
    ensureVideo();
    if (screenBuilder) screenBuilder();
    // A redraw may open no layer, but copies guard against one that does.
    const std::vector<ScreenLayer*> layers = openLayers();
    for (ScreenLayer* layer : layers) layer->redraw_();
}

bool adoptScreenSize() {
    ensureVideo();
    if (!videoFollowTerminal()) return false;
    detectVideo();
    mouseSetHorizontalRange(0, (screenCols - 1) * MOUSE_PIXELS_PER_CELL);
    mouseSetVerticalRange(0, (screenRows - 1) * MOUSE_PIXELS_PER_CELL);
    rebuildScreen();
    return true;
}
