// SPDX-License-Identifier: MIT
#include "compiler/compile.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <strings.h>
#include <sys/stat.h>
#include <tuple>

#include "compiler/atomic_file.h"
#include "compiler/directory_lock.h"
#include "compiler/index_writer.h"
#include "compiler/input_file.h"
#include "compiler/list_choice.h"
#include "compiler/list_crc.h"
#include "compiler/list_header.h"
#include "compiler/nodelist_parser.h"
#include "compiler/shown_text.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"
#include "nodelist/zone_directory.h"
#include "platform/files.h"

namespace {

// Warnings shown per file; the rest are counted in the summary.
constexpr std::size_t WARNINGS_SHOWN = 50;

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

int compile(const CompileRequest& request, bool take_lock, std::FILE* err) {
    std::size_t warning_count = 0;

    // Every list must lie in the index's directory under a DOS-sized name:
    // the browser opens them there by the names in the file table.
    std::string directory = request.output_directory.empty() ? directory_of(request.files.front())
                                                             : request.output_directory;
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
            lock_directory_for_run(lock, canonical_directory, request.wait, request.quiet, err);
        if (status >= 0) return status;
    }

    std::vector<std::string> inputs;
    std::vector<std::string> names;
    for (const std::string& path : request.files) {
        std::string name = base_name(path);
        if (::strcasecmp(name.c_str(), INDEX_FILE_NAME) == 0 ||
            ::strcasecmp(name.c_str(), ZONE_DIRECTORY_NAME) == 0) {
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
        std::fprintf(err, "qvindex: no nodelist files given\n%s", request.usage);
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
        NodelistParser parser(static_cast<int>(i + 1), request.default_zone, entries, warnings);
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
    if (!request.quiet)
        std::fprintf(err, "qvindex: %zu files, %zu entries (%zu points), %zu warnings: %s/%s\n",
                     sources.size(), written, points, warning_count,
                     canonical_directory == "/" ? "" : canonical_directory.c_str(),
                     INDEX_FILE_NAME);
    return COMPILE_OK;
}

} // namespace

int run_compiler(const CompileRequest& request, std::FILE* err) {
    return compile(request, true, err);
}

int compile_locked(const CompileRequest& request, std::FILE* err) {
    return compile(request, false, err);
}
