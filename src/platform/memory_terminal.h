// SPDX-License-Identifier: MIT
// A terminal in memory for tests: scripted input bytes that arrive at given
// times of a virtual clock, scripted happenings (a signal) at given times, the
// frames it was shown, and a hang-up on demand. Waits and pauses advance the
// virtual clock instead of sleeping, and the waits are counted.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

class MemoryTerminal final : public Terminal {
  public:
    explicit MemoryTerminal(int cols = 80, int rows = 25, int colours = 256);

    // Input: bytes that arrive now, or at ms on the virtual clock.
    void type(std::string_view bytes) { typeAt(now_, bytes); }
    void typeAt(std::uint64_t ms, std::string_view bytes);
    // A mouse button (0 left, 1 middle, 2 right) pressed or released at a cell.
    void mouse(int button, int col, int row, bool press) { mouseAt(now_, button, col, row, press); }
    void mouseAt(std::uint64_t ms, int button, int col, int row, bool press);
    // The input ends (hang-up, end of file) once what was scripted is read.
    void closeInput() { closed_ = true; }
    // At ms on the virtual clock, what a signal handler does: it runs then,
    // during the wait or pause that spans that moment, and ends the wait.
    void at(std::uint64_t ms, std::function<void()> happening);
    // Called as each wait begins, before it looks for a wake-up: a signal
    // that comes just before the wait blocks.
    std::function<void()> onWait;

    // The window is resized (the next size() reports it).
    void resize(int cols, int rows) {
        cols_ = cols;
        rows_ = rows;
    }

    // The clock: virtual milliseconds and the wall-clock time at 0 ms.
    void advance(std::uint64_t ms) { now_ += ms; }
    void setWallTime(std::time_t at_zero) { wall_ = at_zero; }

    // What was shown: the cells of the last frame, its cursor, frame count.
    const std::vector<std::uint8_t>& shownCells() const { return shown_; }
    const VideoFrame& lastFrame() const { return frame_; }
    int frames() const { return frames_; }
    MouseReporting reporting() const { return reporting_; }
    // Bytes still waiting to be read.
    bool inputPending() const;
    // Waits so far; those that ended because their time ran out with nothing
    // come (wake-ups of an idle program); those that would have blocked for
    // ever with nothing scripted (they close the input instead, so that the
    // test ends).
    int waits() const { return waits_; }
    int timedOutWaits() const { return timedOut_; }
    int endlessWaits() const { return endless_; }
    // Loops that read on and on without waiting, while the clock stands and
    // nothing comes: after SPIN_READS such reads the input is closed, so that
    // a test of a spinning loop fails instead of hanging.
    static constexpr int SPIN_READS = 1000000;
    int spins() const { return spins_; }
    // Called with every frame shown, for tests that watch the screen over time.
    std::function<void(const VideoFrame&)> onRender;

    TerminalSize size() override { return {cols_, rows_}; }
    int colours() override { return colours_; }
    void render(const VideoFrame& frame) override;
    bool readBytes(std::string& out) override;
    void waitInput(int ms) override;
    void setMouseReporting(MouseReporting reporting) override { reporting_ = reporting; }
    std::uint64_t nowMs() override { return now_; }
    void delayMs(int ms) override;
    std::time_t wallTime() override { return wall_ + std::time_t(now_ / 1000); }

  private:
    struct Arrival {
        std::uint64_t at;
        std::string bytes;
    };
    int cols_, rows_, colours_;
    std::uint64_t now_ = 0;
    std::time_t wall_ = 0;
    struct Happening {
        std::uint64_t at;
        std::function<void()> run;
    };
    // Runs the happenings due by until, each at its moment.
    void runHappenings(std::uint64_t until);
    std::vector<Arrival> input_;
    std::vector<Happening> happenings_;
    int waits_ = 0, timedOut_ = 0, endless_ = 0, spins_ = 0;
    std::uint64_t lastReadAt_ = 0;
    int idleReads_ = 0; // reads at lastReadAt_ that found nothing
    bool closed_ = false;
    std::vector<std::uint8_t> shown_;
    VideoFrame frame_;
    int frames_ = 0;
    MouseReporting reporting_ = MouseReporting::OFF;
};
