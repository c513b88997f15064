// The run guard: the static object whose construction comes before the main
// program and whose destruction ends every run, however it ends. It turns the
// break keys into Esc, keeps the screen from before the start, hands the
// chosen address to the caller and prints the closing banner.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/text_screen.h"

class RunGuard {
  public:
    RunGuard();
    ~RunGuard() { shutdown(); }

    // The end of the run: close the index, hand the result over, give the
    // screen back, print the banner. Runs once; start-up registers it to run
    // at the process exit before any static object is destroyed.
    void shutdown();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    std::uint8_t started_by_mailer = 0;

  private:
    std::unique_ptr<ScreenSave> saved_screen;
    bool shut_down = false;
};

extern RunGuard run_guard;

// The eight result bytes to handoff_area (and QVNODE_HANDOFF), then the result
// file. False when the result file cannot be created; result_file_name is
// cleared then.
bool write_result();

// Ctrl-C and the other break keys: one Esc event each.
void on_break();

// The fatal message window: the text in the error colours, closed by a key
// or a click.
void show_fatal_message(const char* text);
