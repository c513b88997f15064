// SPDX-License-Identifier: MIT
#include "lookup/lookup.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "config/grammar.h"
#include "config/program_grammars.h"
#include "config/startup_input.h"
#include "core/fatal_exit.h"
#include "core/settings.h"
#include "core/upper_case.h"
#include "lookup/binkd_lines.h"
#include "lookup/entry_json.h"
#include "nodelist/find_filter.h"
#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "nodelist/whole_line.h"
#include "platform/cp437.h"

namespace {

// A failure as one line of standard error, after what was printed so far.
void report(const Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error_line(failure).c_str());
}

// The stops of the lower layers, as lookups report them.
[[noreturn]] void report_fatal(const Failure& failure) {
    report(failure);
    std::exit(LOOKUP_ERROR);
}

Failure address_failure(const std::string& address) {
    return failure_of(LOOKUP_ERROR, {"Error in address", address});
}

constexpr const char* USAGE =
    "Usage: qvnode --lookup ADDRESS... [--json | --raw]\n"
    "       qvnode --find TEXT [--zone N | --net ZONE:NET] [--json | --raw]\n"
    "       qvnode --binkd ADDRESS... [--domain NAME]\n";

int usage_error(const char* what, const char* argument = nullptr) {
    if (argument)
        std::fprintf(stderr, "qvnode: %s: %s\n", what, argument);
    else
        std::fprintf(stderr, "qvnode: %s\n", what);
    std::fputs(USAGE, stderr);
    return LOOKUP_ERROR;
}

// What an address argument asks for: the entry itself, or the entries of the
// zone's or net's list.
enum class Reach { ENTRY, NETS_OF_ZONE, NODES_OF_NET, ZONES };

struct Request {
    NodeAddress address;
    Reach reach = Reach::ENTRY;
};

// An address argument refines the address before it, as on the browser's
// command line; the last part written says what it reaches.
std::optional<Failure> parse_address(const char* text, NodeAddress& address, Reach& reach) {
    if (std::strcmp(text, ".") == 0) {
        address = {};
        reach = Reach::ZONES;
        return std::nullopt;
    }
    NodeAddress refined = address;
    if (std::optional<Failure> error = refine_address(text, refined)) {
        error->exit_code = LOOKUP_ERROR;
        return error;
    }
    address = refined;
    if (address.zone == 0) return address_failure(text);
    reach = std::strpbrk(text, "/.") ? Reach::ENTRY
            : std::strchr(text, ':') ? Reach::NODES_OF_NET
                                     : Reach::NETS_OF_ZONE;
    return std::nullopt;
}

using NodelistFiles = std::array<FileHandle, MAX_NODELIST_FILES + 1>;

// Opens nodelist file number, checking its time stamp, unless it is open
// already; true when it was opened now. A fault, a number outside the table
// included, stops.
bool newly_opened(NodelistFiles& files, int number) {
    if (number >= 1 && number <= index_file_count && files[std::size_t(number)].is_open())
        return false;
    FileHandle file = open_nodelist_file(number);
    files[std::size_t(number)] = std::move(file);
    return true;
}

// Prints entries as lines or as one JSON array, reading each line whole.
class Printer {
  public:
    // utf8: the text lines in UTF-8 (else their bytes as they are); binkd:
    // binkd node lines in place of the entries.
    Printer(bool json, bool utf8, BinkdLines* binkd = nullptr)
        : json_(json), utf8_(utf8), binkd_(binkd) {}

    void print(const IndexRecord& record) {
        ++found_;
        const int number = record.file_number();
        if (newly_opened(files_, number))
            readers_[std::size_t(number)].emplace(files_[std::size_t(number)]);
        if (!readers_[std::size_t(number)]->read(record.line_offset, line_)) {
            char fault[96];
            std::snprintf(fault, sizeof fault, "the record of %s points past the end of its file",
                          format_address(record.address, STYLE_AUTO));
            report_fatal(index_damaged(fault));
        }
        if (binkd_) {
            const std::string node = binkd_->node_line(record.address, line_);
            if (node.empty()) return;
            std::fwrite(node.data(), 1, node.size(), stdout);
            std::fputc('\n', stdout);
        } else if (json_) {
            const NodelistFileEntry entry = nodelist_file_entry(number);
            std::fputs(count_ ? ",\n" : "[\n", stdout);
            fill_entry_json(object_, record.address, line_,
                            std::string_view(entry.name, entry.name_length));
            const std::string object =
                object_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            std::fwrite(object.data(), 1, object.size(), stdout);
        } else {
            std::fputs(format_address(record.address, STYLE_AUTO), stdout);
            std::fputc('\t', stdout);
            const std::string& text = utf8_ ? line_in_utf8(line_) : line_;
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
        }
        ++count_;
    }

    // Ends the output; the exit status of what was printed.
    int finish() {
        if (binkd_) binkd_->report_left_out(stderr);
        if (json_) std::fputs(count_ ? "\n]\n" : "[]\n", stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "qvnode: cannot write the output\n");
            return LOOKUP_ERROR;
        }
        return count_ ? LOOKUP_FOUND : LOOKUP_NOTHING;
    }

    long count() const { return count_; }
    // Entries handed to print, also those --binkd leaves out.
    long found() const { return found_; }

  private:
    // The line's bytes from 0x80 on as their code page 437 characters; the
    // ASCII bytes below, control characters included, stay as they are.
    const std::string& line_in_utf8(const std::string& line) {
        utf8_line_.clear();
        for (const char c : line) {
            if (static_cast<unsigned char>(c) < 0x80)
                utf8_line_ += c;
            else
                utf8_line_ += cp437_to_utf8(std::string_view(&c, 1));
        }
        return utf8_line_;
    }

    bool json_;
    bool utf8_;
    std::string utf8_line_;
    BinkdLines* binkd_;
    long count_ = 0;
    long found_ = 0;
    std::string line_;
    nlohmann::ordered_json object_;
    NodelistFiles files_;
    std::array<std::optional<WholeLineReader>, MAX_NODELIST_FILES + 1> readers_;
};

// Walks the records from offset on while keep says so, handing each to take.
template <typename Keep, typename Take>
void walk_records(std::uint32_t offset, Keep keep, Take take) {
    seek_index(offset);
    IndexChunk chunk;
    do {
        read_chunk(chunk);
        for (int i = 0; i < chunk.count; ++i) {
            const IndexRecord& record = chunk.records[std::size_t(i)];
            if (!keep(record.address)) return;
            take(record);
        }
    } while (chunk.count == INDEX_CHUNK_RECORDS);
}

void look_up(const Request& request, Printer& printer) {
    const NodeAddress& a = request.address;
    const long before = printer.found();
    switch (request.reach) {
    case Reach::ENTRY:
        walk_records(
            lower_bound_record(a), [&](const NodeAddress& r) { return r == a; },
            [&](const IndexRecord& r) { printer.print(r); });
        break;
    case Reach::NODES_OF_NET:
        walk_records(
            lower_bound_record({a.zone, a.net, 0, 0}),
            [&](const NodeAddress& r) { return r.zone == a.zone && r.net == a.net; },
            [&](const IndexRecord& r) {
                if (r.address.point == 0) printer.print(r);
            });
        break;
    case Reach::NETS_OF_ZONE:
        walk_records(
            lower_bound_record({a.zone, 0, 0, 0}),
            [&](const NodeAddress& r) { return r.zone == a.zone; },
            [&](const IndexRecord& r) {
                if (r.address.node == 0 && r.address.point == 0) printer.print(r);
            });
        break;
    case Reach::ZONES:
        walk_records(
            first_record_offset, [](const NodeAddress&) { return true; },
            [&](const IndexRecord& r) {
                const NodeAddress& e = r.address;
                if (e.net == e.zone && e.node == 0 && e.point == 0) printer.print(r);
            });
        break;
    }
    if (printer.found() == before)
        std::fprintf(stderr, "qvnode: no entry for %s\n",
                     request.reach == Reach::ZONES ? "the zones" : format_address(a, STYLE_AUTO));
}

// Every entry whose whole line holds the text, in index order, inside the
// zone or net when one is given (zone 0: everywhere). The text is in UTF-8
// when utf8 is set, else in the nodelist's own bytes; a blank in it stands
// for the underscore that the nodelist has in place of blanks.
void find(const std::string& text, bool utf8, const NodeAddress& within, Printer& printer) {
    std::string needle = utf8 ? utf8_to_cp437(text) : text;
    for (char& c : needle)
        if (c == ' ') c = '_';
    to_upper_text(needle.data());
    FindFilter filter(needle);
    // A net is read entry by entry; anything larger is searched file by file.
    const bool per_line = within.net != 0;
    NodelistFiles files;
    std::array<std::optional<WholeLineReader>, MAX_NODELIST_FILES + 1> readers;
    std::string line;
    const auto& upper = upper_case_bytes();
    const std::uint32_t start = within.zone ? lower_bound_record(within) : first_record_offset;
    walk_records(
        start,
        [&](const NodeAddress& r) {
            return (within.zone == 0 || r.zone == within.zone) &&
                   (within.net == 0 || r.net == within.net);
        },
        [&](const IndexRecord& r) {
            const int number = r.file_number();
            if (newly_opened(files, number)) {
                if (per_line)
                    readers[std::size_t(number)].emplace(files[std::size_t(number)]);
                else
                    filter.load(number, files[std::size_t(number)]);
            }
            if (per_line) {
                readers[std::size_t(number)]->read(r.line_offset, line);
                for (char& c : line) c = upper[static_cast<unsigned char>(c)];
                if (!filter.matches_line(line)) return;
            } else if (!filter.matches(r)) {
                return;
            }
            printer.print(r);
        });
}

} // namespace

bool is_lookup_command(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option :
             {"--lookup", "--find", "--json", "--raw", "--zone", "--net", "--binkd"})
            if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

int lookup_main(int argc, char** argv, const std::string& configuration_path,
                const Failure& missing_configuration) {
    bool json = false, raw = false, lookup = false, finding = false;
    std::vector<const char*> addresses;
    const char* text = nullptr;
    const char* zone_text = nullptr;
    const char* net_text = nullptr;
    bool binkd = false;
    const char* domain = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (std::strcmp(a, "--json") == 0) {
            json = true;
        } else if (std::strcmp(a, "--raw") == 0) {
            raw = true;
        } else if (std::strcmp(a, "--lookup") == 0) {
            lookup = true;
        } else if (std::strcmp(a, "--binkd") == 0) {
            lookup = binkd = true;
        } else if (std::strcmp(a, "--domain") == 0) {
            if (!(domain = value()) || !is_binkd_domain(domain))
                return usage_error("--domain needs a NAME of letters, digits, -, _ and .");
        } else if (std::strcmp(a, "--find") == 0) {
            finding = true;
            if (text || !(text = value())) return usage_error("--find needs one TEXT");
        } else if (std::strcmp(a, "--zone") == 0) {
            if (!(zone_text = value())) return usage_error("--zone needs a zone number");
        } else if (std::strcmp(a, "--net") == 0) {
            if (!(net_text = value())) return usage_error("--net needs ZONE:NET");
        } else if (a[0] == '-' && a[1] == '-') {
            return usage_error("unknown option", a);
        } else if (lookup) {
            addresses.push_back(a);
        } else {
            return usage_error("unexpected argument", a);
        }
    }
    if (lookup == finding) return usage_error("give either --lookup or --find");
    if (binkd && json) return usage_error("--binkd writes node lines, not JSON");
    if (domain && !binkd) return usage_error("--domain goes with --binkd");
    if (lookup && addresses.empty()) return usage_error("--lookup needs an ADDRESS");
    if (lookup && (zone_text || net_text)) return usage_error("--zone and --net go with --find");
    if (zone_text && net_text) return usage_error("give --zone or --net, not both");
    if (json && raw) return usage_error("give --json or --raw, not both");

    // A lookup is ended by the break keys, whatever its caller left them to.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
    fatal_display = report_fatal;
    if (configuration_path.empty()) {
        report(missing_configuration);
        return LOOKUP_ERROR;
    }
    if (auto failure = read_configuration_file(configuration_path.c_str())) {
        report(*failure);
        return LOOKUP_ERROR;
    }
    const NodeAddress configured = start_address;

    // Every argument is checked before anything is printed.
    std::vector<Request> requests;
    NodeAddress address = configured;
    for (const char* argument : addresses) {
        Request request;
        if (auto error = parse_address(argument, address, request.reach)) {
            report(*error);
            return LOOKUP_ERROR;
        }
        request.address = address;
        requests.push_back(request);
    }
    NodeAddress within{};
    for (auto [argument, wanted] :
         {std::pair{zone_text, Reach::NETS_OF_ZONE}, std::pair{net_text, Reach::NODES_OF_NET}}) {
        if (!argument) continue;
        NodeAddress parsed{};
        Reach reach = Reach::ENTRY;
        auto error = parse_address(argument, parsed, reach);
        if (!error && reach != wanted) error = address_failure(argument);
        if (error) {
            report(*error);
            return LOOKUP_ERROR;
        }
        within = parsed;
    }

    if (const std::optional<Failure> problem = open_index_file()) {
        report(*problem);
        return LOOKUP_ERROR;
    }
    if (index_record_count() == 0) {
        report(failure_of(LOOKUP_ERROR, {EMPTY_INDEX_NOTICE}));
        return LOOKUP_ERROR;
    }
    // An answer from an index whose lists changed since may be wrong in any
    // way, "no entry" included: every list is checked before the first.
    if (const std::optional<Failure> stale = check_nodelist_files()) {
        report(*stale);
        return LOOKUP_ERROR;
    }

    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    // The terminal's character set: the lines in UTF-8 where the locale's is,
    // their bytes otherwise and with --raw.
    const bool utf8 = locale_charset_is_utf8();
    BinkdLines binkd_lines(domain ? domain : "");
    Printer printer(json, utf8 && !raw, binkd ? &binkd_lines : nullptr);
    if (lookup)
        for (const Request& request : requests) look_up(request, printer);
    else
        find(text, utf8, within, printer);
    return printer.finish();
}
