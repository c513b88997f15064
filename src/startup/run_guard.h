// SPDX-License-Identifier: MIT
// The run guard: the static object whose construction comes before the main
// program and whose destruction ends every run, however it ends. It keeps the
// screen from before the start, hands the chosen address to the caller and
// prints the closing banner; its on_break, connected at start-up, turns the
// break keys into Esc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"

#include "ui/text_screen.h"

class RunGuard {
  public:
    RunGuard();
    ~RunGuard() { shutdown(); }

    // The end of the run: close the index, hand the result over, give the
    // screen back, print the banner. Runs once; start-up registers it to run
    // at the process exit before any static object is destroyed.
    void shutdown();
    // A line for standard error once the screen is given back, after the
    // banner: a window's message would be gone with the screen.
    void report_after_restore(std::string line);
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    std::uint8_t started_by_mailer = 0;
    // Standard output is not the terminal the browser draws on: a chosen
    // address is printed there at the end, for the shell script that asked.
    bool print_choice = false;

  private:
    std::unique_ptr<ScreenSave> saved_screen;
    bool shut_down = false;
    std::vector<std::string> after_restore;
};

extern RunGuard run_guard;

// What write_result could not do.
struct ResultFailures {
    bool result_file = false; // the result file cannot be created
    int handoff_error = 0;    // errno of the QVNODE_HANDOFF file; 0 when written or not named
};

// The eight result bytes to handoff_area (and the QVNODE_HANDOFF file, whole
// or not at all), then the result file.
ResultFailures write_result();

// Ctrl-C and the other break keys: one Esc event each.
void on_break();

// The fatal message window: the failure's window in the error colours,
// closed by a key or a click; its line goes to standard error once the
// screen is back.
void show_fatal_message(const Failure& failure);
