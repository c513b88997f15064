// SPDX-License-Identifier: MIT
#include "compiler/qvindex.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>

#include "compiler/atomic_file.h"
#include "compiler/directory_lock.h"
#include "compiler/index_writer.h"
#include "compiler/input_file.h"
#include "compiler/list_changes.h"
#include "compiler/list_check.h"
#include "compiler/list_choice.h"
#include "compiler/list_crc.h"
#include "compiler/list_update.h"
#include "compiler/nodelist_parser.h"
#include "compiler/shown_text.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"
#include "platform/files.h"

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

// Warnings shown per file; the rest are counted in the summary.
constexpr std::size_t WARNINGS_SHOWN = 50;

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

bool canonical(const std::string& path, std::string& out) {
    char buffer[4096];
    if (!truename(path.c_str(), buffer, sizeof buffer)) return false;
    out = buffer;
    return true;
}

// A list that the browser would refuse to open, named by its zone, net or node
// and the file of its first entry.
void warn_oversized(const OversizedList& list, const std::vector<std::string>& names,
                    std::FILE* err) {
    const auto zone = static_cast<unsigned>(list.parent >> 48);
    const auto net = static_cast<unsigned>((list.parent >> 32) & 0xFFFF);
    const auto node = static_cast<unsigned>((list.parent >> 16) & 0xFFFF);
    char what[80];
    switch (list.kind) {
    case OversizedList::ZONES:
        std::snprintf(what, sizeof what, "the index has %zu zones", list.elements);
        break;
    case OversizedList::NETS_OF_ZONE:
        std::snprintf(what, sizeof what, "zone %u has %zu nets", zone, list.elements);
        break;
    case OversizedList::NODES_OF_NET:
        std::snprintf(what, sizeof what, "net %u:%u has %zu nodes", zone, net, list.elements);
        break;
    case OversizedList::POINTS_OF_NODE:
        std::snprintf(what, sizeof what, "node %u:%u/%u has %zu entries with its points", zone, net,
                      node, list.elements);
        break;
    }
    const std::string& file = list.file_number >= 1 && list.file_number <= names.size()
                                  ? names[list.file_number - 1]
                                  : "";
    std::fprintf(err,
                 "qvindex: %s%swarning: %s, more than the %d of one list of the browser, "
                 "which stops there with \"Segment too large\"\n",
                 list.kind == OversizedList::ZONES ? "" : file.c_str(),
                 list.kind == OversizedList::ZONES ? "" : ": ", what, MAX_LIST_ELEMENTS);
}

// What the start of a list says of it, for the choice among a family's lists;
// false when it cannot be read (the compile then says so).
bool list_start(const std::string& path, ListHeader& header, std::time_t& modified) {
    FileHandle file = open_read_only(path.c_str());
    struct stat info {};
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return false;
    std::string start(4096, '\0');
    start.resize(file.read(start.data(), start.size()));
    std::string_view text(start);
    header = parse_list_header(first_line_of(text.substr(list_header_start(text))));
    modified = info.st_mtime;
    return true;
}

// Of several lists of one family and network only the newest is compiled:
// the others are older copies of it, whose entries would all be listed twice.
void leave_out_older_lists(std::vector<std::string>& inputs, std::vector<std::string>& names,
                           std::size_t& warning_count, std::FILE* err) {
    struct Newest {
        std::string family, network;
        ListAge age;
        std::time_t modified;
        std::size_t input;
    };
    std::vector<Newest> newest;
    std::vector<std::size_t> group(inputs.size(), SIZE_MAX); // its entry in newest
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string family = family_of(names[i]);
        ListHeader header;
        std::time_t modified = 0;
        if (family.empty() || pointlist_name(names[i]) || !list_start(inputs[i], header, modified))
            continue;
        const ListAge age = list_age(header, names[i], modified);
        auto same = std::find_if(newest.begin(), newest.end(), [&](const Newest& n) {
            return n.family == family && n.network == header.network;
        });
        if (same == newest.end()) {
            group[i] = newest.size();
            newest.push_back({family, header.network, age, modified, i});
            continue;
        }
        group[i] = static_cast<std::size_t>(same - newest.begin());
        if (std::tie(age, modified) > std::tie(same->age, same->modified))
            *same = {family, header.network, age, modified, i};
    }
    std::vector<std::string> kept_inputs, kept_names;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (group[i] == SIZE_MAX || newest[group[i]].input == i) {
            kept_inputs.push_back(inputs[i]);
            kept_names.push_back(names[i]);
            continue;
        }
        std::fprintf(err,
                     "qvindex: %s: warning: left out: %s is a newer list of the same family and "
                     "network\n",
                     shown_text(inputs[i]).c_str(),
                     shown_text(inputs[newest[group[i]].input]).c_str());
        ++warning_count;
    }
    inputs = std::move(kept_inputs);
    names = std::move(kept_names);
}

std::string address_text(std::uint64_t key) {
    const auto part = [key](int shift) { return static_cast<unsigned>((key >> shift) & 0xFFFF); };
    char text[32];
    if (part(0))
        std::snprintf(text, sizeof text, "%u:%u/%u.%u", part(48), part(32), part(16), part(0));
    else
        std::snprintf(text, sizeof text, "%u:%u/%u", part(48), part(32), part(16));
    return text;
}

// The addresses that two files both list (the browser would show them
// twice), found as the entries go by in address order.
class Duplicates {
  public:
    struct Place {
        std::uint8_t file;
        std::uint32_t offset;
    };
    struct Duplicate {
        std::uint64_t key;
        Place first, second;
    };
    void add(const CompiledEntry& e) {
        if (any_ && previous_.key == e.key && previous_.file_number != e.file_number &&
            count_++ < WARNINGS_SHOWN)
            shown_.push_back({e.key,
                              {previous_.file_number, previous_.line_offset},
                              {e.file_number, e.line_offset}});
        previous_ = e;
        any_ = true;
    }
    std::size_t count() const { return count_; }
    const std::vector<Duplicate>& shown() const { return shown_; }

  private:
    std::vector<Duplicate> shown_;
    std::size_t count_ = 0;
    bool any_ = false;
    CompiledEntry previous_{};
};

void warn_duplicates(const Duplicates& found, const std::vector<std::string>& inputs,
                     std::size_t& warning_count, std::FILE* err) {
    using Place = Duplicates::Place;
    using Duplicate = Duplicates::Duplicate;
    const std::vector<Duplicate>& shown = found.shown();
    const std::size_t count = found.count();
    if (count == 0) return;
    // The line numbers, counted in each file that has a place to name.
    std::vector<std::vector<std::pair<std::uint32_t, std::size_t>>> lines(inputs.size() + 1);
    for (const Duplicate& d : shown)
        for (const Place& p : {d.first, d.second}) lines[p.file].push_back({p.offset, 0});
    for (std::size_t f = 1; f < lines.size(); ++f) {
        if (lines[f].empty()) continue;
        std::string bytes, error;
        if (!read_regular_file(inputs[f - 1], bytes, error)) continue;
        for (auto& [offset, line] : lines[f])
            line = 1 + static_cast<std::size_t>(std::count(
                           bytes.begin(),
                           bytes.begin() + std::min<std::size_t>(offset, bytes.size()), '\n'));
    }
    auto line_of = [&](const Place& p) {
        for (const auto& [offset, line] : lines[p.file])
            if (offset == p.offset) return line;
        return std::size_t{0};
    };
    for (const Duplicate& d : shown)
        std::fprintf(err, "qvindex: %s:%zu: warning: %s is listed here and in %s:%zu too\n",
                     shown_text(inputs[d.second.file - 1]).c_str(), line_of(d.second),
                     address_text(d.key).c_str(), shown_text(inputs[d.first.file - 1]).c_str(),
                     line_of(d.first));
    if (count > shown.size())
        std::fprintf(err, "qvindex: %zu more addresses listed in two files\n",
                     count - shown.size());
    warning_count += count;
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

namespace {

int compile(const CompilerOptions& options, bool take_lock, std::FILE* err) {
    std::size_t warning_count = 0;

    // Every list must lie in the index's directory under a DOS-sized name:
    // the browser opens them there by the names in the file table.
    std::string directory = options.output_directory.empty() ? directory_of(options.files.front())
                                                             : options.output_directory;
    std::string canonical_directory;
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        !canonical(directory, canonical_directory)) {
        std::fprintf(err, "qvindex: %s is not a directory\n", directory.c_str());
        return COMPILE_USAGE;
    }
    DirectoryLock lock;
    if (take_lock) {
        int status =
            lock_directory_for_run(lock, canonical_directory, options.wait, options.quiet, err);
        if (status >= 0) return status;
    }

    std::vector<std::string> inputs;
    std::vector<std::string> names;
    for (const std::string& path : options.files) {
        std::string name = base_name(path);
        if (::strcasecmp(name.c_str(), INDEX_FILE_NAME) == 0) {
            std::fprintf(err, "qvindex: %s: warning: the index itself, skipped\n", path.c_str());
            ++warning_count;
            continue;
        }
        if (name.empty() || name.size() > MAX_FILE_NAME_LENGTH) {
            std::fprintf(err, "qvindex: %s: the name must have 1 to %zu bytes (a DOS file name)\n",
                         path.c_str(), MAX_FILE_NAME_LENGTH);
            return COMPILE_USAGE;
        }
        std::string file_directory;
        if (!canonical(directory_of(path), file_directory) ||
            file_directory != canonical_directory) {
            std::fprintf(err,
                         "qvindex: %s is not in %s: the index and its lists must share one "
                         "directory\n",
                         path.c_str(), directory.c_str());
            return COMPILE_USAGE;
        }
        for (const std::string& other : names)
            if (other == name) {
                std::fprintf(err, "qvindex: %s is given twice\n", name.c_str());
                return COMPILE_USAGE;
            }
        inputs.push_back(path);
        names.push_back(name);
    }
    if (inputs.empty()) {
        std::fprintf(err, "qvindex: no nodelist files given\n%s", USAGE);
        return COMPILE_USAGE;
    }
    leave_out_older_lists(inputs, names, warning_count, err);
    if (inputs.size() > MAX_NODELIST_FILES) {
        std::fprintf(err, "qvindex: %zu files given, an index holds at most %zu\n", inputs.size(),
                     MAX_NODELIST_FILES);
        return COMPILE_USAGE;
    }

    std::vector<IndexSource> sources;
    // The entries go to runs as each block is read: only the nets still
    // being read wait in the store.
    EntryStore entries;
    EntryRuns runs(canonical_directory);
    std::string run_error;
    ParseWarnings warnings(WARNINGS_SHOWN);
    std::size_t points = 0;
    bool read_failed = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Names come from an inbound too: printed as the lines are, escaped.
        const std::string shown_path = shown_text(inputs[i]);
        const char* path = shown_path.c_str();
        InputFile file;
        std::string error;
        if (!file.open(inputs[i], error)) {
            std::fprintf(err, "qvindex: cannot read %s: %s\n", path, error.c_str());
            read_failed = true;
            continue;
        }
        warnings.clear();
        NodelistParser parser(static_cast<int>(i + 1), options.default_zone, entries, warnings);
        bool runs_taken = true;
        if (!file.read_blocks(
                [&](const char* data, std::size_t size) {
                    parser.feed(data, size);
                    runs_taken = runs_taken && runs.take(entries, false, run_error);
                },
                error)) {
            std::fprintf(err, "qvindex: cannot read %s: %s\n", path, error.c_str());
            read_failed = true;
            continue;
        }
        points += parser.finish().points;
        if (parser.has_point_lines()) runs.set_point_lines(static_cast<std::uint8_t>(i + 1));
        if (!runs_taken || !runs.take(entries, true, run_error)) {
            std::fprintf(err, "qvindex: %s, index not written\n", run_error.c_str());
            return COMPILE_FAILED;
        }
        warning_count += warnings.count();
        for (const ParseWarning& w : warnings.kept())
            std::fprintf(err, "qvindex: %s:%u: warning: %s, line skipped\n", path, w.line,
                         w.text.c_str());
        if (warnings.count() > warnings.kept().size())
            std::fprintf(err, "qvindex: %s: %zu more warnings\n", path,
                         warnings.count() - warnings.kept().size());
        if (const ListCrc& crc = parser.crc(); crc.mismatch()) {
            std::fprintf(err,
                         "qvindex: %s: warning: CRC mismatch: the first line gives %05u, the "
                         "contents have %05u; compiled as they are\n",
                         path, unsigned{*crc.announced}, unsigned{crc.found});
            ++warning_count;
        }
        sources.push_back({names[i], file.stamp()});
    }
    if (read_failed) {
        std::fprintf(err, "qvindex: index not written\n");
        return COMPILE_FAILED;
    }
    if (runs.size() == 0) {
        std::fprintf(err, "qvindex: no entries found in the files, index not written\n");
        return COMPILE_FAILED;
    }

    // The records are written as the runs are merged; the addresses listed
    // twice and the lists the browser would refuse are found on the way.
    Duplicates duplicates;
    OversizedCounter oversized(MAX_LIST_ELEMENTS);
    std::size_t written = 0;
    std::string error;
    const bool ok = write_index_file(
        canonical_directory, sources,
        [&](const EntryPieces& put, std::string& merge_error) {
            return runs.merge(
                [&](std::span<const CompiledEntry> piece) {
                    for (const CompiledEntry& entry : piece) {
                        duplicates.add(entry);
                        oversized.add(entry);
                    }
                    written += piece.size();
                    put(piece);
                },
                merge_error);
        },
        error);
    if (!ok) {
        std::fprintf(err, "qvindex: %s\n", error.c_str());
        return COMPILE_FAILED;
    }
    warn_duplicates(duplicates, inputs, warning_count, err);
    for (const OversizedList& list : oversized.finish()) {
        warn_oversized(list, names, err);
        ++warning_count;
    }
    if (!options.quiet)
        std::fprintf(err, "qvindex: %zu files, %zu entries (%zu points), %zu warnings: %s/%s\n",
                     sources.size(), written, points, warning_count,
                     canonical_directory == "/" ? "" : canonical_directory.c_str(),
                     INDEX_FILE_NAME);
    return COMPILE_OK;
}

} // namespace

int run_compiler(const CompilerOptions& options, std::FILE* err) {
    return compile(options, true, err);
}

int compile_locked(const CompilerOptions& options, std::FILE* err) {
    return compile(options, false, err);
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
        return run_compiler(options, err);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "qvindex: not enough memory, index not written\n");
        return COMPILE_NO_MEMORY;
    }
}
