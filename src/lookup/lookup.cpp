// SPDX-License-Identifier: MIT
#include "lookup/lookup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/grammar.h"
#include "config/program_grammars.h"
#include "config/startup_input.h"
#include "core/fatal_exit.h"
#include "core/settings.h"
#include "lookup/binkd_lines.h"
#include "lookup/entry_printer.h"
#include "lookup/find_entries.h"
#include "nodelist/index_reader.h"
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

// A pipe on standard output is widened to what an unprivileged process may
// give it (1 MiB unless the system says otherwise): --find writes hundreds of
// megabytes into it, and with the 64 KiB of a new pipe it waits for its
// reader at every 64 KiB.
void widen_output_pipe() {
    constexpr int WIDE_PIPE = 1 << 20;
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0 || !S_ISFIFO(output.st_mode)) return;
    const int size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (size >= 0 && size < WIDE_PIPE) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, WIDE_PIPE);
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

void look_up(const Request& request, EntryPrinter& printer) {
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
    widen_output_pipe();
    // The terminal's character set: the lines in UTF-8 where the locale's is,
    // their bytes otherwise and with --raw.
    const bool utf8 = locale_charset_is_utf8();
    BinkdLines binkd_lines(domain ? domain : "");
    EntryPrinter printer(json, utf8 && !raw, binkd ? &binkd_lines : nullptr);
    if (lookup)
        for (const Request& request : requests) look_up(request, printer);
    else
        find_entries(find_needle(text, utf8), within, printer);
    return printer.finish();
}
