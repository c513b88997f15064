// SPDX-License-Identifier: MIT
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
#include "lookup/lookup.h"
#include "nodelist/index_reader.h"
#include "platform/console.h"
#include "platform/process.h"
#include "startup/colour_file.h"
#include "startup/config_location.h"
#include "startup/run_guard.h"
#include "startup/screen_hooks.h"
#include "ui/events.h"
#include "ui/text_screen.h"
#include "ui/windows.h"

namespace {
// Exit code of a run without a terminal to draw on (outside the codes of
// the browser's own stops).
constexpr int NO_TERMINAL = 6;

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: qvnode [/F:resultfile] [/A:segment:offset] [.] [address...]\n"
                 "       qvnode --lookup ADDRESS... [--json | --raw]\n"
                 "       qvnode --find TEXT [--zone N | --net ZONE:NET] [--json | --raw]\n"
                 "       qvnode --binkd ADDRESS... [--domain NAME]\n"
                 "Browse the FidoNet nodelists compiled into VIZIR.IDX by qvindex.\n"
                 "  /F:name     write the chosen address to the file name\n"
                 "  /A:seg:off  hand the eight result bytes to that location\n"
                 "  .           start at the zone list\n"
                 "  address     start at zone, zone:net, zone:net/node or zone:net/node.point\n"
                 "  --lookup ADDRESS...  print the entries of the addresses, for scripts\n"
                 "  --find TEXT          print every entry whose line holds TEXT, any case\n"
                 "  --zone N             with --find: only zone N\n"
                 "  --net ZONE:NET       with --find: only that net\n"
                 "  --json               with either: one JSON array of the entries\n"
                 "  --raw                with either: the nodelist's bytes, not UTF-8 text\n"
                 "  --binkd ADDRESS... [--domain NAME]  binkd node lines of the binkp hosts\n"
                 "  --help, --version    this text; the version and the configuration file used\n"
                 "With standard output not a terminal (to=$(qvnode)), the browser draws on the\n"
                 "controlling terminal and prints the chosen address on standard output.\n"
                 "The configuration file: $QVNODE_CONFIG, else qvnode.cfg beside the program,\n"
                 "else ~/.config/qvnode/qvnode.cfg, else /etc/qvnode/qvnode.cfg; the colour\n"
                 "file is its name with .clr. qvnode --version names the one in use.\n"
                 "QVNODE_HANDOFF=file receives the eight result bytes.\n"
                 "--lookup, --find and --binkd exit with 0 found, 1 nothing found, 2 an error.\n");
}

// The configuration file that a run would read, so that a user whose file is
// shadowed by another one sees which.
void print_configuration_in_use(std::FILE* out, const char* argument0) {
    const ConfigurationFiles files =
        locate_configuration(configuration_places_for(program_path(argument0)));
    if (files.found) {
        std::fprintf(out, "Configuration file: %s\n", files.config.c_str());
        return;
    }
    std::fprintf(out, "Configuration file: none found; looked for");
    for (const std::string& place : files.tried) std::fprintf(out, " %s", place.c_str());
    std::fprintf(out, "\n");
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
        print_configuration_in_use(stdout, argv[0]);
        std::fflush(stdout);
        ::_exit(0);
    }
    // The lookups for scripts need no terminal and draw nothing.
    if (is_lookup_command(argc, argv)) {
        const ConfigurationFiles files =
            locate_configuration(configuration_places_for(program_path(argv[0])));
        return lookup_main(argc, argv, files.found ? files.config : std::string(),
                           cannot_open_configuration(files.tried));
    }
    // Standard input or output elsewhere (a picker in a shell script): the
    // browser runs on the controlling terminal, and the choice goes to
    // standard output.
    const bool standard_terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    if (!standard_terminal && !controllingTerminalAvailable()) {
        std::fprintf(stderr, "qvnode: standard input and output must be a terminal, "
                             "or the process must have a controlling terminal\n");
        std::exit(NO_TERMINAL);
    }
    run_guard.print_choice = !::isatty(STDOUT_FILENO);
    remember_command_line(argc, argv);
    // From here on the break keys arrive as Esc and a fatal stop shows its window.
    connect_screen_hooks();
    if (!startTerminal()) {
        std::fprintf(stderr, "qvnode: cannot use the terminal (TERM=%s)\n",
                     std::getenv("TERM") ? std::getenv("TERM") : "");
        std::exit(NO_TERMINAL);
    }
    // Registered after the terminal's own end, so that it runs before it:
    // the hand-off, a last message box and the screen come first.
    std::atexit([] { run_guard.shutdown(); });

    busy = 1;
    mainScreen.background = accent_bg;
    mainScreen.foreground = accent_fg;
    if (!colourDisplay) {
        mainScreen.foreground = 0;
        set_global_colours(MONOCHROME_COLOURS);
    }
    const ConfigurationFiles files =
        locate_configuration(configuration_places_for(program_path(argv[0])));
    load_colour_file(files.colours.c_str());
    cursorHidden();
    initInput();
    draw_screen_furniture();
    zoneView.clear_area();

    statusLine.show("Reading configuration file...");
    if (!files.found) fatal_exit(cannot_open_configuration(files.tried));
    if (auto failure = read_configuration_file(files.config.c_str())) fatal_exit(*failure);
    // The lists' areas as the configuration leaves them: shorter when
    // STARTINFO shows the information panel from the start.
    lay_out_views();

    statusLine.show("Reading index...");
    open_index();
    if (auto failure = apply_command_line(argc, argv)) fatal_exit(*failure);

    if (index_record_count() == 0) {
        messageBox(window_text(failure_of(0, {EMPTY_INDEX_NOTICE})).c_str(), info_bg, info_fg);
        return 0;
    }
    zoneView.clear_area();
    setMouseCell(3, 1);
    Navigation navigation;
    navigation.target = start_address;
    browse(navigation);
    return 0;
}
