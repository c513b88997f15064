// The main program: colours, the screen furniture, the configuration file,
// the index and the command line, then the zone list until the user quits or
// picks an address.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "browser/level_view.h"
#include "browser/screen_layout.h"
#include "config/startup_input.h"
#include "core/fatal_exit.h"
#include "core/program_text.h"
#include "core/settings.h"
#include "nodelist/index_reader.h"
#include "platform/console.h"
#include "platform/process.h"
#include "startup/colour_file.h"
#include "startup/run_guard.h"
#include "startup/screen_hooks.h"
#include "ui/events.h"
#include "ui/text_screen.h"

namespace {
// Exit code of a run without a terminal to draw on (outside the codes of
// the browser's own stops).
constexpr int NO_TERMINAL = 6;

// The program path with its file name's extension replaced, or appended
// when the name has none.
std::string with_extension(const std::string& path, const char* extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "." + extension;
    return path.substr(0, dot + 1) + extension;
}

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: qvnode [/F:resultfile] [/A:segment:offset] [.] [address...]\n"
                 "Browse the FidoNet nodelists compiled into VIZIR.IDX by qvindex.\n"
                 "  /F:name     write the chosen address to the file name\n"
                 "  /A:seg:off  hand the eight result bytes to that location\n"
                 "  .           start at the zone list\n"
                 "  address     start at zone, zone:net, zone:net/node or zone:net/node.point\n"
                 "The configuration file is the program's name with .cfg, the colour file .clr.\n"
                 "QVNODE_HANDOFF=file receives the eight result bytes.\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        std::fflush(stdout);
        ::_exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s, %s, %s\n", PROGRAM_NAME, PROGRAM_SUBTITLE, build_stamp());
        std::fflush(stdout);
        ::_exit(0);
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "qvnode: standard input and output must be a terminal\n");
        std::exit(NO_TERMINAL);
    }
    remember_command_line(argc, argv);
    if (!startTerminal()) {
        std::fprintf(stderr, "qvnode: cannot use the terminal (TERM=%s)\n",
                     std::getenv("TERM") ? std::getenv("TERM") : "");
        std::exit(NO_TERMINAL);
    }
    // Registered after the terminal's own end, so that it runs before it:
    // the hand-off, a last message box and the screen come first.
    std::atexit([] { run_guard.shutdown(); });
    connect_screen_hooks();

    busy = 1;
    mainScreen.background = accent_bg;
    mainScreen.foreground = accent_fg;
    if (!colourDisplay) {
        mainScreen.foreground = 0;
        info_fg = 0, info_bg = 7;
        error_fg = 0, error_bg = 7;
        panel_fg = 0, panel_bg = 7;
    }
    const std::string program = program_path(argv[0]);
    load_colour_file(with_extension(program, "clr").c_str());
    cursorHidden();
    initInput();
    draw_screen_furniture();
    setScreenBuilder(rebuild_browser_screen);
    zoneView.clear_area();

    statusLine.show("Reading configuration file...");
    if (auto failure = read_configuration_file(with_extension(program, "cfg").c_str()))
        fatal_exit(failure->exit_code, "%s", failure->message.c_str());

    statusLine.show("Reading index...");
    open_index();
    if (auto failure = apply_command_line(argc, argv))
        fatal_exit(failure->exit_code, "%s", failure->message.c_str());

    zoneView.clear_area();
    setMouseCell(3, 1);
    zoneView.run();
    return 0;
}
