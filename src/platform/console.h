// SPDX-License-Identifier: MIT
// The real terminal: ncurses output on the controlling terminal, raw input
// read and decoded by the platform, xterm mouse reports, and the terminal put
// back however the run ends (normal exit, std::exit, end of input, SIGTERM,
// SIGHUP, a fatal signal).
//
// Order of a run: the video geometry and memory exist from static
// construction on (any static object may save and draw the screen), taken
// from the terminal's size at that moment. startTerminal() comes afterwards,
// in main, before initInput(); it registers its own end with std::atexit, so
// the terminal is given back after main returns or std::exit is called and
// before static objects constructed earlier are destroyed (their destructors
// then write to the normal screen and standard error). stopTerminal() may be
// called earlier; both are idempotent.
#pragma once

// Starts the terminal; false when there is none (input then reads as closed).
// It is standard input and output when both are a terminal, else the
// controlling terminal (/dev/tty), for input and output alike.
bool startTerminal();
// The process has a controlling terminal that it can open for reading and
// writing.
bool controllingTerminalAvailable();
// Gives the terminal back: mouse reports and modified keys off, cursor shape
// and visibility back, the alternate screen left, the modes restored.
void stopTerminal();
// The terminal runs.
bool terminalStarted();

// Runs the terminal for its lifetime.
class TerminalSession {
  public:
    TerminalSession() : started_(startTerminal()) {}
    ~TerminalSession() { stopTerminal(); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    bool started() const { return started_; }

  private:
    bool started_;
};
