// SPDX-License-Identifier: MIT
#include "compiler/qvindex.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <getopt.h>
#include <new>
#include <string>
#include <vector>

#include "compiler/list_changes.h"
#include "compiler/list_check.h"
#include "compiler/list_update.h"

namespace {

const char* const USAGE = "usage: qvindex [-o DIR] [-z ZONE] [-q] [--no-wait] FILE...\n"
                          "       qvindex --apply DIFF LIST [-o DIR] [-q] [--no-wait]\n"
                          "       qvindex --update DIR [--prune] [-z ZONE] [-q] [--no-wait]"
                          " [--changes [--json]]\n"
                          "       qvindex --check LIST...\n"
                          "       qvindex --changes OLD NEW [-z ZONE | --net ZONE:NET]"
                          " [--json]\n";

const char* const HELP =
    "Compiles FidoNet nodelists and pointlists into the index VIZIR.IDX that the\n"
    "nodelist browser qvnode reads.\n"
    "\n"
    "  -o, --output DIR  write the index into DIR (default: the directory of the\n"
    "                    files); every FILE must lie in that directory\n"
    "  -z, --zone ZONE   zone of a regional segment that has no Zone line; with\n"
    "                    --changes also the zone the report keeps to\n"
    "  -q, --quiet       no summary line; with --apply and --update only warnings\n"
    "                    and errors\n"
    "  --apply DIFF      apply the nodediff DIFF to LIST and write the new list\n"
    "                    (LIST's base name, the diff's day number as extension)\n"
    "                    beside LIST or into DIR, once its CRC is verified\n"
    "  --update DIR      unpack the archives in DIR, apply every nodediff that\n"
    "                    applies, then compile DIR/VIZIR.IDX from the current list\n"
    "                    of each family (NODELIST.*, POINTS24.*, ...) and the\n"
    "                    *.PNT pointlists; a list takes over only when it is of\n"
    "                    the same network, later, at most 3 days ahead and, from\n"
    "                    an archive, verified by its CRC\n"
    "  --prune           with --update: remove superseded lists and applied diffs\n"
    "                    (archives stay)\n"
    "  --no-wait         when another run is working in the directory, end at once\n"
    "                    with status 3 instead of waiting for it\n"
    "  --check           report each line of the LISTs that breaks the nodelist\n"
    "                    format (FILE:LINE: error|warning: ...), then a summary;\n"
    "                    writes nothing. Exit status 0 clean, 1 problems found,\n"
    "                    2 a wrong command line or a LIST that cannot be read\n"
    "  --changes         with OLD NEW: print what changed between the two lists,\n"
    "                    entry by entry (+ new, - gone, ~ changed field, ! address\n"
    "                    listed twice), and a summary; with --update: the same for\n"
    "                    every list that was replaced. Exit status alone: 0\n"
    "                    changes, 1 none, 2 an error\n"
    "  --net ZONE:NET    with --changes: only the entries of that net\n"
    "  --json            with --changes: one JSON object an entry, in UTF-8\n"
    "  -h, --help        this text\n"
    "  -V, --version     the version\n"
    "\n"
    "At most 25 files with names of at most 12 bytes; of several lists of one\n"
    "family and network (NODELIST.362, NODELIST.003) only the newest. Nodelists\n"
    "in the distribution format; pointlists in the Boss form (a Boss,zone:net/node\n"
    "line, then that node's points) or the Point24 form (Point lines after their\n"
    "node). Every run holds a lock on DIR/.qvindex.lock while it works there.\n"
    "Malformed lines are skipped with a warning; a list whose contents do not\n"
    "match the CRC in its first line, and a list too long for the browser, are\n"
    "compiled with a warning. Run it again whenever a list changes: the browser\n"
    "refuses lists that are newer than their index.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, nothing usable\n"
    "was read, or the diff does not apply, 2 a wrong option, file name or\n"
    "directory, 3 (--update) something was skipped: a diff that does not apply or\n"
    "verify, an archive that cannot be read, a refused archive member or list; the\n"
    "index was compiled from the rest; or, with --no-wait, another run is working\n"
    "in the directory. 4 not enough memory.\n";

bool parse_zone(const char* text, int& zone) {
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    // Zone 0 is no zone: no address of the browser or the lookups reaches it.
    if (errno != 0 || end == text || *end != '\0' || *text == '-' || *text == '+' || value == 0 ||
        value > 65535)
        return false;
    zone = static_cast<int>(value);
    return true;
}

int check_mode_arguments(CompilerOptions& options, std::vector<std::string>& positional,
                         std::FILE* err) {
    if (options.prune && options.mode != CompilerMode::UPDATE) {
        std::fprintf(err, "qvindex: --prune goes with --update\n%s", USAGE);
        return COMPILE_USAGE;
    }
    if (options.mode == CompilerMode::CHANGES) options.files = std::move(positional);
    if (int status = check_changes_arguments(options, err); status >= 0) {
        std::fputs(USAGE, err);
        return status;
    }
    if (options.mode == CompilerMode::CHANGES) return -1;
    if (options.mode == CompilerMode::APPLY && positional.size() != 1) {
        std::fprintf(err, "qvindex: --apply needs one LIST after DIFF\n%s", USAGE);
        return COMPILE_USAGE;
    }
    if (options.mode == CompilerMode::UPDATE) {
        if (!positional.empty() || !options.output_directory.empty()) {
            std::fprintf(err,
                         "qvindex: --update takes only its DIR: it compiles the lists there\n%s",
                         USAGE);
            return COMPILE_USAGE;
        }
        return -1;
    }
    options.files = std::move(positional);
    if (options.mode == CompilerMode::CHECK) {
        if (options.files.empty() || !options.output_directory.empty() ||
            options.default_zone >= 0) {
            std::fprintf(err, "qvindex: --check takes only its LISTs\n%s", USAGE);
            return COMPILE_USAGE;
        }
        return -1;
    }
    if (options.files.empty()) {
        std::fprintf(err, "qvindex: no nodelist files given\n%s", USAGE);
        return COMPILE_USAGE;
    }
    return -1;
}

} // namespace

int parse_compiler_arguments(int argc, char** argv, CompilerOptions& options, std::FILE* out,
                             std::FILE* err) {
    // One option a line.
    // clang-format off
    static const option long_options[] = {
        {"output", required_argument, nullptr, 'o'},
        {"zone", required_argument, nullptr, 'z'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"apply", required_argument, nullptr, 'A'},
        {"update", required_argument, nullptr, 'U'},
        {"prune", no_argument, nullptr, 'P'},
        {"no-wait", no_argument, nullptr, 'W'},
        {"check", no_argument, nullptr, 'K'},
        {"changes", no_argument, nullptr, 'C'},
        {"json", no_argument, nullptr, 'J'},
        {"net", required_argument, nullptr, 'N'},
        {nullptr, 0, nullptr, 0},
    };
    // clang-format on
    optind = 0; // a fresh scan on every call
    opterr = 0;
    std::vector<std::string> positional;
    for (;;) {
        int option = getopt_long(argc, argv, "+:o:z:qhV", long_options, nullptr);
        if (option == -1) {
            // A plain compile takes everything after the first file as files;
            // --apply and --update read options after their file too.
            if (optind >= argc) break;
            if (options.mode == CompilerMode::COMPILE || options.mode == CompilerMode::CHECK) {
                for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
                break;
            }
            positional.emplace_back(argv[optind++]);
            continue;
        }
        switch (option) {
        // --changes, alone with two lists or after --update.
        case 'C':
            options.changes = true;
            if (options.mode == CompilerMode::COMPILE) options.mode = CompilerMode::CHANGES;
            break;
        case 'J': options.json = true; break;
        case 'N': {
            std::uint16_t zone = 0, net = 0;
            if (!parse_changes_net(optarg, zone, net)) {
                std::fprintf(err, "qvindex: bad net \"%s\": ZONE:NET, numbers up to 65535\n%s",
                             optarg, USAGE);
                return COMPILE_USAGE;
            }
            options.net_zone = zone;
            options.net = net;
            break;
        }
        case 'A':
        case 'U':
            if (options.mode == CompilerMode::CHANGES) {
                if (option == 'A') {
                    std::fprintf(err, "qvindex: --changes goes with --update, not --apply\n%s",
                                 USAGE);
                    return COMPILE_USAGE;
                }
                options.mode = CompilerMode::COMPILE; // --changes --update DIR
            }
            if (options.mode != CompilerMode::COMPILE) {
                std::fprintf(err, "qvindex: --apply and --update go alone\n%s", USAGE);
                return COMPILE_USAGE;
            }
            options.mode = option == 'A' ? CompilerMode::APPLY : CompilerMode::UPDATE;
            (option == 'A' ? options.diff : options.update_directory) = optarg;
            break;
        case 'P': options.prune = true; break;
        case 'W': options.wait = false; break;
        case 'K':
            if (options.mode != CompilerMode::COMPILE) {
                std::fprintf(err, "qvindex: --check goes alone\n%s", USAGE);
                return COMPILE_USAGE;
            }
            options.mode = CompilerMode::CHECK;
            break;
        case 'o': options.output_directory = optarg; break;
        case 'z':
            if (!parse_zone(optarg, options.default_zone)) {
                std::fprintf(err, "qvindex: bad zone \"%s\": a number from 1 to 65535\n%s", optarg,
                             USAGE);
                return COMPILE_USAGE;
            }
            break;
        case 'q': options.quiet = true; break;
        case 'h': std::fprintf(out, "%s\n%s", USAGE, HELP); return COMPILE_OK;
        case 'V': std::fprintf(out, "qvindex " QV_VERSION "\n"); return COMPILE_OK;
        case ':':
            std::fprintf(err, "qvindex: option %s needs a value\n%s", argv[optind - 1], USAGE);
            return COMPILE_USAGE;
        default:
            if (optopt)
                std::fprintf(err, "qvindex: unknown option -%c\n%s", optopt, USAGE);
            else
                std::fprintf(err, "qvindex: unknown option %s\n%s", argv[optind - 1], USAGE);
            return COMPILE_USAGE;
        }
    }
    return check_mode_arguments(options, positional, err);
}

CompileRequest compile_request(const CompilerOptions& options) {
    CompileRequest request;
    request.files = options.files;
    request.output_directory = options.output_directory;
    request.default_zone = options.default_zone;
    request.quiet = options.quiet;
    request.wait = options.wait;
    request.usage = USAGE;
    return request;
}

int qvindex_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    try {
        CompilerOptions options;
        int status = parse_compiler_arguments(argc, argv, options, out, err);
        if (status >= 0) return status;
        switch (options.mode) {
        case CompilerMode::APPLY: return run_apply(options, err);
        case CompilerMode::UPDATE: return run_update(options, err);
        case CompilerMode::CHECK: return run_list_check(options.files, out, err);
        case CompilerMode::CHANGES: return run_changes(options, out, err);
        case CompilerMode::COMPILE: break;
        }
        return run_compiler(compile_request(options), err);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "qvindex: not enough memory, index not written\n");
        return COMPILE_NO_MEMORY;
    }
}
