#include "startup/run_guard.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "browser/level_view.h"
#include "core/fatal_exit.h"
#include "core/program_text.h"
#include "core/settings.h"
#include "nodelist/index_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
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
void write_handoff_file(const std::uint8_t (&bytes)[RESULT_BYTES]) {
    const char* name = std::getenv("QVNODE_HANDOFF");
    if (!name || !*name) return;
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = ::write(fd, bytes, RESULT_BYTES);
    (void)written;
    ::close(fd);
}
} // namespace

void on_break() {
    pushEvent(KB_ESC);
}

int find_peer_marker() {
    return -1;
}

bool write_result() {
    std::uint8_t result[RESULT_BYTES];
    encode_result(result);
    if (result_file_name) handoff_area = {PSP_SEGMENT, PSP_FCB_OFFSET};
    // handoff_area keeps the place the bytes go to; here they reach the caller
    // through the QVNODE_HANDOFF file.
    write_handoff_file(result);
    if (!result_file_name) return true;

    remove_file(result_file_name->c_str());
    bool chosen = false;
    for (std::uint8_t byte : result) chosen = chosen || byte != 0;
    if (!chosen) return true;

    std::FILE* file = std::fopen(result_file_name->c_str(), "w");
    if (!file) return false;
    const NodeAddress& a = selected_element->address;
    std::fprintf(file, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
    return std::fclose(file) == 0;
}

RunGuard::RunGuard() {
    setBreakHandler(on_break);
    saved_screen = saveScreen();
    started_by_mailer = parent_program_name() == "QV-MAIL" ? 1 : 0;
    handoff_area = started_by_mailer ? HandoffLocation{BIOS_IPC_SEGMENT, BIOS_IPC_OFFSET}
                                     : HandoffLocation{PSP_SEGMENT, PSP_FCB_OFFSET};
}

RunGuard run_guard;

void show_fatal_message(const char* text) {
    messageBox(text, error_bg, error_fg);
}

void RunGuard::shutdown() {
    if (shut_down) return;
    shut_down = true;
    close_index();
    int exit_code = -1;
    if (!write_result()) {
        // Raised while the process is already ending: the message box is
        // shown here and the exit code set once the screen is given back.
        std::string name = result_file_name ? *result_file_name : "";
        result_file_name.reset();
        char text[FATAL_TEXT_SIZE];
        std::snprintf(text, sizeof text, "  \r  Cannot open result file  \r  %s  \r  ",
                      name.c_str());
        show_fatal_message(text);
        exit_code = CANNOT_OPEN_RESULT_FILE;
    }
    cursorNormal();
    restoreScreen(saved_screen, true);
    hideMouse();
    const bool had_terminal = terminalStarted();
    stopTerminal();
    if (!started_by_mailer && had_terminal) {
        std::fprintf(stderr, "\r%s, %s, %s\n", PROGRAM_NAME, PROGRAM_SUBTITLE, build_stamp());
        std::fprintf(stderr, "%s\n", CREDIT_LINE);
    }
    if (exit_code >= 0) {
        std::fflush(nullptr);
        ::_exit(exit_code);
    }
}
