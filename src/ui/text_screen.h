// SPDX-License-Identifier: MIT
// Text-mode output: the video geometry, the drawing objects (TextScreen and
// its global mainScreen, the StatusLine statusLine of the bottom row), whole
// screen saves, the hardware cursor and its shapes, attribute painting, the
// blink switch and the bookkeeping of the mouse pointer. Everything draws into
// video memory; the platform shows it on the terminal before each wait.
//
// Nothing writes outside video memory: putChar past the last cell, rectangles
// beyond an edge and too-large windows are clipped. The geometry and video
// memory exist from the first TextScreen construction or saveScreen call on,
// whichever static constructor comes first; the terminal may start later.
//
// The geometry follows the terminal's size (adoptScreenSize, called by the
// event wait). The screen is then built again at the new size: the screen
// builder that the program sets draws what lies under every window, then each
// open ScreenLayer draws its window again, oldest first. A window's saved
// screen taken at the old size is never copied back: popScreen builds the
// screen again instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Screen geometry, set by detectVideo (every TextScreen construction).
extern std::uint8_t videoMode;    // 3 colour, 7 monochrome
extern bool colourDisplay;        // false in modes 2 and 7
extern std::uint8_t* videoMemory; // screenCols × screenRows cells of two bytes
extern bool egaActive;
extern std::uint16_t screenCols;
extern std::uint16_t screenRows;

// Reads the mode and geometry from the adapter into the globals above.
void detectVideo();

// The character and attribute bytes of the cell at the 1-based column and
// row; null off the screen.
std::uint8_t* videoCell(int col, int row);

// The attribute byte of a colour pair.
inline std::uint8_t attributeOf(std::uint16_t background, std::uint16_t foreground) {
    return std::uint8_t(((background & 0x0F) << 4) | (foreground & 0x0F));
}

// The whole screen and the cursor, as saveScreen took them.
struct ScreenSave {
    std::vector<std::uint8_t> cells;
    std::uint16_t cols = 0; // the geometry it was taken at
    std::uint16_t rows = 0;
    std::uint32_t geometry = 0;  // videoGeometryChanges() then
    std::uint16_t cursorRow = 0; // 0-based, as INT 10h AH=03h gives them
    std::uint16_t cursorCol = 0;
    std::uint16_t cursorShape = 0; // start scan line high byte, end low byte
};

class TextScreen {
  public:
    TextScreen();
    virtual ~TextScreen() = default;
    TextScreen(const TextScreen&) = delete;
    TextScreen& operator=(const TextScreen&) = delete;

    void gotoXY(int col, int row);
    void putChar(std::uint8_t ch);
    void putString(const char* s);
    void printFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void fillRect(int x1, int y1, int x2, int y2, std::uint8_t ch);
    void clearScreen(std::uint8_t ch);
    void scrollRect(int direction, int x1, int y1, int x2, int y2, std::uint16_t background,
                    std::uint16_t foreground);
    void setFollowCursor(bool on);
    void pushScreen();
    void popScreen();

    std::uint8_t attribute() const { return attributeOf(background, foreground); }

    std::int16_t col = 1; // output position, 1-based
    std::int16_t row = 1;
    std::uint16_t background = 15;
    std::uint16_t foreground = 0;
    bool followCursor = false;
    // The cell at (col, row) as an index into video memory; it advances
    // linearly, so writing past the last column goes on in the next row.
    std::ptrdiff_t cell = 0;
    // This object's saved screens, newest last.
    std::vector<std::unique_ptr<ScreenSave>> savedScreens;

  protected:
    // The cell at index, or null outside video memory.
    std::uint8_t* cellAt(std::ptrdiff_t index) const;
};

class StatusLine : public TextScreen {
  public:
    StatusLine();
    void setWidth(int w);
    void clear();
    void redraw();
    void show(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string text; // at most width + 1 characters
    std::uint16_t width = 0;
};

extern TextScreen mainScreen;
extern StatusLine statusLine;

// Whole-screen save and restore, cursor included. restoreScreen leaves
// cursorShapeState alone; a save of another geometry is put back clipped to
// its top-left part, the rest blank.
std::unique_ptr<ScreenSave> saveScreen();
void saveScreen(ScreenSave& buffer);
void restoreScreen(const ScreenSave& buffer);
void restoreScreen(std::unique_ptr<ScreenSave>& buffer, bool release);

// The hardware cursor, 1-based.
void setCursorPos(int col, int row);
void setCursorShape(std::uint8_t start, std::uint8_t end);

enum CursorShapeState : std::uint8_t { CURSOR_NONE, CURSOR_HIDDEN, CURSOR_NORMAL, CURSOR_BLOCK };
extern CursorShapeState cursorShapeState;
void cursorBlock();
void cursorNormal();
void cursorHidden();

// Sets the attributes of the cells x1 … x2 − 1 of row (x2 exclusive).
void paintAttributes(int x1, int row, int x2, std::uint16_t background, std::uint16_t foreground);
// b becomes a & 7, a becomes (old b & 7) | (a & 8).
void swapColours(std::uint16_t& a, std::uint16_t& b);
// Attribute bit 7: blink (on) or bright background.
void setBlink(bool on);

// The mouse pointer's visibility (the terminal draws its own pointer).
extern bool mouseLocked;
void showMouse();
void hideMouse();
void lockMouse();
void unlockMouse();

// ---------------------------------------------------------------- screen size

// A window open over the screen: while it lives, building the screen again
// (at a new size) calls redraw after the screen under it is drawn.
class ScreenLayer {
  public:
    explicit ScreenLayer(std::function<void()> redraw);
    ~ScreenLayer();
    ScreenLayer(const ScreenLayer&) = delete;
    ScreenLayer& operator=(const ScreenLayer&) = delete;

  private:
    friend void rebuildScreen();
    std::function<void()> redraw_;
};

// Draws the whole screen under the windows at the present geometry (the
// program's layout); none: the screen is left as it is.
using ScreenBuilder = void (*)();
void setScreenBuilder(ScreenBuilder builder);

// The screen builder, then every open layer's redraw.
void rebuildScreen();

// When the terminal's size asks for another geometry: takes it (the globals
// above, video memory) and builds the screen again. True when it did.
bool adoptScreenSize();
