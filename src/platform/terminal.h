// SPDX-License-Identifier: MIT
// The terminal behind the emulated PC: where video memory is shown, where the
// key and mouse bytes come from, and the clock that paces every wait. The real
// one runs ncurses on the controlling terminal (console.h); tests install an
// in-memory one (memory_terminal.h). Until either is installed a detached
// terminal stands in: it knows the terminal size, shows nothing, and its input
// is closed, so that nothing can wait for a key that never comes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct TerminalSize {
    int cols = 80;
    int rows = 25;
};

enum class CursorShape : std::uint8_t { HIDDEN, UNDERLINE, BLOCK };

// What the renderer shows: video memory (two bytes a cell, character and
// attribute) and the cursor.
struct VideoFrame {
    const std::uint8_t* cells = nullptr;
    int cols = 0;
    int rows = 0;
    int cursorCol = 0; // 0-based
    int cursorRow = 0;
    CursorShape shape = CursorShape::UNDERLINE;
    bool blink = false; // attribute bit 7 blinks; otherwise it brightens the background
    bool mono = false;  // monochrome attributes (video mode 7)
};

// Which mouse reports the terminal sends beside presses and releases.
enum class MouseReporting : std::uint8_t { OFF, BUTTON_MOTION, ANY_MOTION };

class Terminal {
  public:
    virtual ~Terminal() = default;

    virtual TerminalSize size() = 0;
    virtual int colours() = 0;

    // Shows the frame; only cells that changed since the last frame need output.
    virtual void render(const VideoFrame& frame) = 0;

    // Appends the input bytes available now, without waiting. False once the
    // input is closed for good (end of input, hang-up).
    virtual bool readBytes(std::string& out) = 0;

    // Blocks until input may be available, a wake-up was asked for
    // (inputWakeFd, keyboard.h) or ms milliseconds have passed (ms < 0: no
    // limit).
    virtual void waitInput(int ms) = 0;

    virtual void setMouseReporting(MouseReporting reporting) = 0;

    // Milliseconds on a monotonic clock, a pause that keeps no input back, and
    // the wall-clock time.
    virtual std::uint64_t nowMs() = 0;
    virtual void delayMs(int ms) = 0;
    virtual std::time_t wallTime() = 0;
};

// The terminal in use; never null.
Terminal& terminal();

// Makes t the terminal in use (null: the detached one again). With
// adoptGeometry the video geometry is taken anew from t (tests); the real
// terminal keeps the geometry found at start-up.
void installTerminal(Terminal* t, bool adoptGeometry);

// The system's clocks, for the terminals that run in real time.
class SystemClockTerminal : public Terminal {
  public:
    std::uint64_t nowMs() override;
    void delayMs(int ms) override;
    std::time_t wallTime() override;
};

// The size of the terminal on fd (0 × 0 when unknown) and the colour count of
// the terminal type named by TERM.
TerminalSize probeTerminalSize(int fd);
int probeTerminalColours();
