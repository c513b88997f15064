// SPDX-License-Identifier: MIT
#include "startup/run_guard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "browser/level_view.h"
#include "core/fatal_exit.h"
#include "core/program_text.h"
#include "core/settings.h"
#include "nodelist/index_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "ui/events.h"
#include "ui/windows.h"

namespace {
constexpr int RESULT_BYTES = 8;
constexpr int CANNOT_OPEN_RESULT_FILE = 19;

void encode_result(std::uint8_t (&bytes)[RESULT_BYTES]) {
    NodeAddress a{};
    if (selected_element) a = selected_element->address;
    const std::uint16_t parts[] = {a.zone, a.net, a.node, a.point};
    for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(parts[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(parts[i] >> 8);
    }
}

// The caller that named QVNODE_HANDOFF reads the eight bytes from that file.
int write_handoff_file(const std::uint8_t (&bytes)[RESULT_BYTES]) {
    const char* name = std::getenv("QVNODE_HANDOFF");
    if (!name || !*name) return 0;
    return write_whole_file(name, bytes, RESULT_BYTES);
}

// The chosen address for the shell script: zone:net/node, and .point when
// there is one. False when standard output cannot take it.
bool print_chosen_address(const NodeAddress& a) {
    std::printf("%s\n", format_address(a, STYLE_AUTO));
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
} // namespace

void on_break() {
    pushEvent(KB_ESC);
}

ResultFailures write_result() {
    ResultFailures failures;
    std::uint8_t result[RESULT_BYTES];
    encode_result(result);
    if (settings.result_file_name) settings.handoff_area = {PSP_SEGMENT, PSP_FCB_OFFSET};
    // handoff_area keeps the place the bytes go to; here they reach the caller
    // through the QVNODE_HANDOFF file.
    failures.handoff_error = write_handoff_file(result);
    if (!settings.result_file_name) return failures;

    remove_file(settings.result_file_name->c_str());
    bool chosen = false;
    for (std::uint8_t byte : result) chosen = chosen || byte != 0;
    if (!chosen) return failures;

    std::FILE* file = std::fopen(settings.result_file_name->c_str(), "w");
    if (!file) {
        failures.result_file = true;
        return failures;
    }
    const NodeAddress& a = selected_element->address;
    std::fprintf(file, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
    failures.result_file = std::fclose(file) != 0;
    return failures;
}

RunGuard::RunGuard() {
    saved_screen = saveScreen();
    started_by_mailer = parent_program_name() == "QV-MAIL" ? 1 : 0;
    settings.handoff_area = started_by_mailer ? HandoffLocation{BIOS_IPC_SEGMENT, BIOS_IPC_OFFSET}
                                              : HandoffLocation{PSP_SEGMENT, PSP_FCB_OFFSET};
}

RunGuard run_guard;

void show_fatal_message(const Failure& failure) {
    errorBox(window_text(failure).c_str());
    run_guard.report_after_restore(error_line(failure));
}

void RunGuard::report_after_restore(std::string line) {
    after_restore.push_back(std::move(line));
}

void RunGuard::shutdown() {
    if (shut_down) return;
    shut_down = true;
    close_index();
    int exit_code = -1;
    const ResultFailures failures = write_result();
    if (failures.result_file) {
        // Raised while the process is already ending: the message box is
        // shown here and the exit code set once the screen is given back.
        std::string name = settings.result_file_name ? *settings.result_file_name : "";
        settings.result_file_name.reset();
        show_fatal_message(failure_of(CANNOT_OPEN_RESULT_FILE, {"Cannot open result file", name}));
        exit_code = CANNOT_OPEN_RESULT_FILE;
    }
    cursorNormal();
    restoreScreen(saved_screen, true);
    hideMouse();
    const bool had_terminal = terminalStarted();
    stopTerminal();
    // Reported once the screen is back, where the user and the caller see it.
    if (failures.handoff_error != 0) {
        std::fprintf(stderr, "qvnode: cannot write the hand-off file %s: %s\n",
                     std::getenv("QVNODE_HANDOFF"), std::strerror(failures.handoff_error));
        exit_code = CANNOT_OPEN_RESULT_FILE;
    }
    if (print_choice && selected_element && !print_chosen_address(selected_element->address)) {
        std::fprintf(stderr, "qvnode: cannot write the chosen address to standard output: %s\n",
                     std::strerror(errno));
        exit_code = CANNOT_OPEN_RESULT_FILE;
    }
    if (!started_by_mailer && had_terminal) {
        std::fprintf(stderr, "\r%s, %s, %s\n", PROGRAM_NAME, PROGRAM_SUBTITLE, build_stamp());
        std::fprintf(stderr, "%s\n", CREDIT_LINE);
    }
    // The window of a fatal stop is gone with the screen: its message stays
    // on standard error.
    for (const std::string& line : after_restore) std::fprintf(stderr, "%s\n", line.c_str());
    if (exit_code >= 0) {
        std::fflush(nullptr);
        ::_exit(exit_code);
    }
}
