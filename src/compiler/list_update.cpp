// SPDX-License-Identifier: MIT
#include "compiler/list_update.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "compiler/archive_reader.h"
#include "compiler/atomic_file.h"
#include "compiler/compile.h"
#include "compiler/directory_lock.h"
#include "compiler/list_changes.h"
#include "compiler/list_choice.h"
#include "compiler/list_crc.h"
#include "compiler/list_header.h"
#include "compiler/nodediff.h"
#include "compiler/private_dir.h"
#include "compiler/shown_text.h"
#include "compiler/signal_cleanup.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"
#include "nodelist/zone_directory.h"
#include "platform/files.h"

namespace {

// Enough of a file's start to tell a list, a diff and an archive apart.
constexpr std::size_t SNIFF_SIZE = 4096;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool same_name(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string canonical_path(const std::string& path) {
    char buffer[4096];
    return truename(path.c_str(), buffer, sizeof buffer) ? std::string(buffer) : path;
}

// The messages of one run: steps only without -q, warnings always.
class Report {
  public:
    Report(std::FILE* err, bool quiet) : err_(err), quiet_(quiet) {}

    void step(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (quiet_) return;
        va_list args;
        va_start(args, format);
        print("", format, args);
        va_end(args);
    }
    // "qvindex: NODEDIFF.003: warning: ...", as the compile's warnings read.
    void warning(const std::string& subject, const char* format, ...)
        __attribute__((format(printf, 3, 4))) {
        va_list args;
        va_start(args, format);
        print((subject + ": warning: ").c_str(), format, args);
        va_end(args);
    }

  private:
    // Names and lines of the files that arrive are in every message, shown as
    // the compile's warnings show a list's bytes.
    void print(const char* lead, const char* format, va_list args) {
        va_list again;
        va_copy(again, args);
        const int size = std::vsnprintf(nullptr, 0, format, args);
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
        va_end(again);
        std::fprintf(err_, "qvindex: %s\n", shown_text(lead + text).c_str());
    }
    std::FILE* err_;
    bool quiet_;
};

std::string sniff(const std::string& path, std::string* error = nullptr) {
    std::string bytes(SNIFF_SIZE, '\0');
    FileHandle file = open_read_only(path.c_str());
    if (!file.is_open()) {
        if (error) *error = std::strerror(errno);
        return {};
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        std::size_t n = file.read(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

enum class Kind { LIST_TEXT, DIFF, OTHER };

// A list starts with a comment or an entry: an empty or known keyword, then
// a comma.
bool looks_like_list(std::string_view first_line) {
    if (!first_line.empty() && first_line.front() == ';') return true;
    std::size_t comma = first_line.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string keyword = upper(std::string(first_line.substr(0, comma)));
    for (const char* known :
         {"", "ZONE", "REGION", "HOST", "HUB", "PVT", "HOLD", "DOWN", "POINT", "BOSS"})
        if (keyword == known) return true;
    return false;
}

// A byte-order mark and blank lines before the first line are passed over,
// as the compile passes over them.
Kind kind_of(std::string_view start) {
    if (start.empty() || start.find('\0') != std::string_view::npos) return Kind::OTHER;
    if (looks_like_nodediff(start)) return Kind::DIFF;
    return looks_like_list(first_line_of(start.substr(list_header_start(start)))) ? Kind::LIST_TEXT
                                                                                  : Kind::OTHER;
}

struct ListFile {
    std::string name;
    std::string path;
    std::string source; // the archive it came from; empty for a file of the directory
    std::string header;
    ListAge age;
    std::time_t modified = 0;
    bool removed = false; // replaced by a newer file of the same name, or left out
    CrcResult crc;
    bool in_index = false; // the index of the last run names it
    ListVerdict verdict = ListVerdict::SUPERSEDED;
    const ListFile* current = nullptr; // the current list of its family

    bool in_directory() const { return source.empty(); }
    std::string shown() const { return source.empty() ? name : name + " (from " + source + ")"; }
    ListCandidate candidate() const {
        return {name,    parse_list_header(header), age, modified, !in_directory(), crc.check,
                in_index};
    }
};

struct DiffFile {
    enum State { PENDING, APPLIED, ALREADY_APPLIED, NOT_NEEDED, FAILED };
    std::string name;
    std::string path;
    std::string source;
    std::string header;     // its first line: the first line of the list it is for
    std::string new_header; // the first line of the list it makes
    std::time_t modified = 0;
    State state = PENDING;

    bool in_directory() const { return source.empty(); }
    std::string shown() const { return source.empty() ? name : name + " (from " + source + ")"; }
};

// "NODEDIFF.003:12", or the name alone when no single line is at fault.
std::string describe_location(const NodediffFailure& failure, const std::string& diff_name) {
    return failure.diff_line ? diff_name + ":" + std::to_string(failure.diff_line) : diff_name;
}

// The name of the list a diff makes of old_name: the day number from the
// diff's name, else from the new header.
std::string result_name(const std::string& old_name, const std::string& diff_name,
                        const std::string& new_header) {
    int day = day_number_of_name(diff_name);
    if (day == 0) day = parse_list_header(new_header).day_number;
    return day ? new_list_name(old_name, day) : std::string();
}

class Update {
  public:
    Update(const CompilerOptions& options, std::FILE* err)
        : options_(options), err_(err), report_(err, options.quiet) {}
    int run();

  private:
    void scan_directory();
    // False when the file is neither a list nor a diff.
    bool take_file(const std::string& name, const std::string& path, const std::string& source,
                   std::time_t modified);
    bool occupied(const std::string& name) const; // the directory has a file of that name
    void unpack(const std::string& name, const std::string& path, std::time_t modified);
    void apply_diffs();
    bool apply_one(DiffFile& diff, ListFile& base);
    void settle_unapplied();
    ListFile* find_list_by_header(const std::string& header);
    ListFile* find_list_by_name(const std::string& name);
    bool acceptable_result(const DiffFile& diff, const ListFile& base, const std::string& header,
                           const ListAge& age);
    void read_index_names();
    std::vector<ListFile*> choose_lists(bool report);
    std::vector<ListFile*> current_lists();
    void report_refusal(const ListFile& list);
    bool install(ListFile& list);
    void report_changes_of_installed(const ListFile& list, std::string_view bytes);
    void prune(const std::vector<ListFile*>& current);

    const CompilerOptions& options_;
    std::FILE* err_;
    Report report_;
    std::string directory_;
    PrivateDirectory unpacked_;
    int archives_ = 0;
    int skipped_ = 0;
    std::deque<ListFile> lists_; // a deque: applying a diff adds lists while others are held
    std::vector<DiffFile> diffs_;
    std::vector<std::string> index_names_; // the files of the index of the last run
    long today_ = today_serial_day(std::time(nullptr));
};

void Update::scan_directory() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.empty() || name.front() == '.' || same_name(name, INDEX_FILE_NAME) ||
                same_name(name, ZONE_DIRECTORY_NAME))
                continue;
            names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    // The directory's own lists and diffs first, so that a packed copy of a
    // list that is here already stays out.
    std::vector<std::pair<std::string, std::time_t>> others;
    for (const std::string& name : names) {
        const std::string path = directory_ + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (info.st_size == 0) {
            if (archive_like_name(name)) {
                report_.warning(name, "an empty file, no archive: skipped");
                ++skipped_;
            }
            continue;
        }
        std::string error;
        if (list_name(name) && sniff(path, &error).empty()) {
            report_.warning(name, "cannot read it: %s: left out", error.c_str());
            ++skipped_;
            continue;
        }
        if (!take_file(name, path, "", info.st_mtime)) others.push_back({name, info.st_mtime});
    }
    for (const auto& [name, modified] : others) unpack(name, directory_ + "/" + name, modified);
}

bool Update::occupied(const std::string& name) const {
    struct stat info {};
    return ::lstat((directory_ + "/" + name).c_str(), &info) == 0;
}

bool Update::take_file(const std::string& name, const std::string& path, const std::string& source,
                       std::time_t modified) {
    const std::string start = sniff(path);
    const Kind kind = kind_of(start);
    if (kind == Kind::DIFF) {
        std::string bytes, error;
        if (!read_regular_file(path, bytes, error)) {
            report_.warning(path, "cannot read it: %s", error.c_str());
            ++skipped_;
            return true;
        }
        DiffFile diff{
            name,    path, source, std::string(first_line_of(bytes)), nodediff_new_header(bytes),
            modified};
        diffs_.push_back(std::move(diff));
        return true;
    }
    if (kind == Kind::LIST_TEXT && list_name(name)) {
        if (!source.empty() && find_list_by_name(name)) return true; // the directory's copy stands
        std::string bytes, error;
        if (!read_regular_file(path, bytes, error)) {
            report_.warning(source.empty() ? name : name + " (from " + source + ")",
                            "cannot read it: %s: left out", error.c_str());
            ++skipped_;
            return true;
        }
        std::string header(first_line_of(std::string_view(start).substr(list_header_start(start))));
        ListHeader parsed = parse_list_header(header);
        ListFile list;
        list.name = name;
        list.path = path;
        list.source = source;
        list.header = header;
        list.age = list_age(parsed, name, modified);
        list.modified = modified;
        list.crc = check_list_crc(bytes);
        lists_.push_back(std::move(list));
        return true;
    }
    return false;
}

// What one archive brings is told in a few lines, however many members it has.
constexpr std::size_t SHOWN_MEMBERS = 20; // names on the line of what was unpacked
constexpr std::size_t SHOWN_NOTES = 50;   // warnings and notes about its members

void Update::unpack(const std::string& name, const std::string& path, std::time_t modified) {
    std::string into;
    UnpackReport unpacked = unpack_archive(path, [&](std::string& error) -> std::string {
        const std::string& base = unpacked_.path(error);
        if (base.empty()) return {};
        into = base + "/" + std::to_string(++archives_);
        if (::mkdir(into.c_str(), 0700) != 0) {
            error = into + ": " + std::strerror(errno);
            into.clear();
        }
        return into;
    });
    if (unpacked.outcome != UnpackReport::UNPACKED) {
        if (!into.empty()) remove_tree(into);
        if (unpacked.outcome == UnpackReport::NOT_AN_ARCHIVE && list_name(name) &&
            !archive_like_name(name)) {
            // Named as a list, but neither a list, a diff nor an archive.
            report_.warning(name, "not a nodelist, a nodediff or an archive: left out");
            ++skipped_;
            return;
        }
        if (unpacked.outcome == UnpackReport::NO_LIBRARY) {
            // Only what looks like an archive is missed; other files are no news.
            if (archive_like_name(name) || archive_like_content(sniff(path))) {
                report_.warning(name, "not unpacked: %s; skipped", unpacked.error.c_str());
                ++skipped_;
            }
        } else if (unpacked.outcome == UnpackReport::NO_DIRECTORY) {
            report_.warning(name, "cannot make a private directory to unpack it in (%s): skipped",
                            unpacked.error.c_str());
            ++skipped_;
        } else if (unpacked.outcome == UnpackReport::EMPTY) {
            report_.warning(name, "an archive without a file in it: skipped");
            ++skipped_;
        } else if (unpacked.outcome == UnpackReport::DAMAGED || archive_like_name(name)) {
            report_.warning(name, "cannot read it as an archive (%s): skipped",
                            unpacked.error.c_str());
            ++skipped_;
        }
        return;
    }
    for (std::size_t i = 0; i < unpacked.refused.size() && i < SHOWN_NOTES; ++i)
        report_.warning(name, "%s", unpacked.refused[i].c_str());
    if (unpacked.refused.size() > SHOWN_NOTES)
        report_.warning(name, "%zu more members not unpacked",
                        unpacked.refused.size() - SHOWN_NOTES);
    skipped_ += static_cast<int>(unpacked.refused.size());
    for (std::size_t i = 0; i < unpacked.flattened.size() && i < SHOWN_NOTES; ++i)
        report_.step("%s: member %s", name.c_str(), unpacked.flattened[i].c_str());
    if (unpacked.flattened.size() > SHOWN_NOTES)
        report_.step("%s: %zu more members unpacked under their base names", name.c_str(),
                     unpacked.flattened.size() - SHOWN_NOTES);
    std::string members;
    for (std::size_t i = 0; i < unpacked.members.size(); ++i) {
        const UnpackedMember& member = unpacked.members[i];
        if (i < SHOWN_MEMBERS) members += (members.empty() ? "" : ", ") + member.name;
        if (take_file(member.name, member.path, name, modified)) continue;
        // Archives are unpacked one deep: one inside another is no list and
        // no diff, but it might hold one.
        if (archive_like_name(member.name) || archive_like_content(sniff(member.path))) {
            report_.warning(name, "member %s is an archive itself, which is not unpacked: skipped",
                            member.name.c_str());
            ++skipped_;
        }
        // What is no list and no diff is not kept.
        ::unlink(member.path.c_str());
    }
    if (unpacked.members.size() > SHOWN_MEMBERS)
        members += " and " + std::to_string(unpacked.members.size() - SHOWN_MEMBERS) + " more";
    report_.step("%s: unpacked %s", name.c_str(), members.empty() ? "nothing" : members.c_str());
}

ListFile* Update::find_list_by_header(const std::string& header) {
    for (ListFile& list : lists_)
        if (!list.removed && list.header == header) return &list;
    return nullptr;
}

ListFile* Update::find_list_by_name(const std::string& name) {
    for (ListFile& list : lists_)
        if (!list.removed && same_name(list.name, name)) return &list;
    return nullptr;
}

// The list a diff makes must be one that could take over from its base: of
// the same network, for a later day, and not dated ahead.
bool Update::acceptable_result(const DiffFile& diff, const ListFile& base,
                               const std::string& header, const ListAge& age) {
    const std::string network = parse_list_header(header).network;
    const std::string base_network = parse_list_header(base.header).network;
    if (network != base_network) {
        report_.warning(diff.shown(),
                        "makes a list of another network (\"%s\") of %s (\"%s\"): nothing "
                        "written",
                        network.c_str(), base.shown().c_str(), base_network.c_str());
        return false;
    }
    if (!(age > base.age)) {
        report_.warning(diff.shown(), "makes a list for %s, not after %s's %s: nothing written",
                        age_text(age).c_str(), base.shown().c_str(), age_text(base.age).c_str());
        return false;
    }
    if (serial_day(age) > today_ + MAX_DAYS_AHEAD) {
        report_.warning(diff.shown(),
                        "makes a list for %s, more than %ld days after today: nothing written",
                        age_text(age).c_str(), MAX_DAYS_AHEAD);
        return false;
    }
    return true;
}

bool Update::apply_one(DiffFile& diff, ListFile& base) {
    std::string old_bytes, diff_bytes, error;
    if (!read_regular_file(base.path, old_bytes, error) ||
        !read_regular_file(diff.path, diff_bytes, error)) {
        report_.warning(diff.shown(), "cannot read it or %s: %s: skipped", base.shown().c_str(),
                        error.c_str());
        return false;
    }
    NodediffResult result;
    NodediffFailure failure;
    if (!apply_nodediff(old_bytes, diff_bytes, result, failure)) {
        report_.warning(describe_location(failure, diff.shown()),
                        "does not apply to %s: %s; nothing written, %s stays current",
                        base.shown().c_str(), failure.reason.c_str(), base.name.c_str());
        return false;
    }
    std::string name = result_name(base.name, diff.name, result.header);
    if (name.empty()) {
        report_.warning(diff.shown(),
                        "neither its name nor the new header gives a day number: skipped");
        return false;
    }
    const ListAge age = list_age(parse_list_header(result.header), name, std::time(nullptr));
    if (!acceptable_result(diff, base, result.header, age)) return false;
    ListFile* existing = find_list_by_name(name);
    if (existing && existing->age >= age) {
        report_.warning(diff.shown(), "would replace %s, which is not older: skipped",
                        existing->shown().c_str());
        return false;
    }
    const bool replacing = existing && existing->in_directory();
    if (!replacing && occupied(name)) {
        report_.warning(diff.shown(), "%s is already a file here that is not a list: skipped",
                        name.c_str());
        return false;
    }
    const std::string path = replacing ? existing->path : directory_ + "/" + name;
    if (!write_file_atomically(path, result.list, error)) {
        report_.warning(diff.shown(), "%s: skipped", error.c_str());
        return false;
    }
    if (existing) existing->removed = true;
    ListFile made;
    made.name = base_name(path);
    made.path = path;
    made.header = result.header;
    made.age = age;
    made.modified = std::time(nullptr);
    made.crc.check = result.has_crc ? CrcCheck::MATCHES : CrcCheck::NONE;
    made.crc.announced = made.crc.found = result.crc;
    lists_.push_back(std::move(made));
    if (options_.changes) { // --changes: what the new list changed
        auto before = list_in_memory(base.name, old_bytes);
        auto after = list_in_memory(base_name(path), result.list);
        report_replaced_list(options_, *before, *after, stdout, err_);
    }
    if (result.has_crc)
        report_.step("%s: applied to %s: wrote %s (CRC %s verified)", diff.shown().c_str(),
                     base.shown().c_str(), base_name(path).c_str(),
                     list_crc_text(result.crc).c_str());
    else
        report_.warning(diff.shown(),
                        "applied to %s: wrote %s, unverified: its header carries no CRC",
                        base.shown().c_str(), base_name(path).c_str());
    return true;
}

// Diffs chain: each pass applies the diffs whose list is there, which may be
// the list an earlier diff of the pass made. A diff is applied already when
// the list it makes is here: the list with its new first line or, for a diff
// that keeps the first line, that line under the name it makes.
void Update::apply_diffs() {
    for (bool progress = true; progress;) {
        progress = false;
        for (DiffFile& diff : diffs_) {
            if (diff.state != DiffFile::PENDING) continue;
            const ListFile* made = nullptr;
            const bool keeps_header = diff.new_header == diff.header;
            const int made_day = day_number_of_name(diff.name)
                                     ? day_number_of_name(diff.name)
                                     : parse_list_header(diff.new_header).day_number;
            if (!diff.new_header.empty())
                for (const ListFile& list : lists_)
                    if (!list.removed && list.header == diff.new_header &&
                        (!keeps_header || (made_day && day_number_of_name(list.name) == made_day)))
                        made = &list;
            if (made) {
                diff.state = DiffFile::ALREADY_APPLIED;
                report_.step("%s: already applied (%s)", diff.shown().c_str(),
                             made->shown().c_str());
                continue;
            }
            ListFile* base = find_list_by_header(diff.header);
            if (!base) continue;
            if (apply_one(diff, *base)) {
                diff.state = DiffFile::APPLIED;
                progress = true;
            } else {
                diff.state = DiffFile::FAILED;
                ++skipped_;
            }
        }
    }
}

// A diff whose list is not here is harmless when its result is older than a
// list of the same network that is; otherwise a link of the chain is missing.
void Update::settle_unapplied() {
    for (DiffFile& diff : diffs_) {
        if (diff.state != DiffFile::PENDING) continue;
        const ListHeader result = parse_list_header(diff.new_header);
        const std::string network = parse_list_header(diff.header).network;
        const ListFile* newer = nullptr;
        if (!network.empty() && (result.has_date() || result.day_number))
            for (const ListFile& list : lists_)
                if (!list.removed && parse_list_header(list.header).network == network &&
                    list.age >= list_age(result, diff.name, diff.modified) &&
                    (!newer || list.age > newer->age))
                    newer = &list;
        if (newer) {
            diff.state = DiffFile::NOT_NEEDED;
            report_.step("%s: not needed: %s is newer", diff.shown().c_str(),
                         newer->shown().c_str());
            continue;
        }
        diff.state = DiffFile::FAILED;
        ++skipped_;
        report_.warning(diff.shown(),
                        "no list here that it applies to (it is for the list whose first line is "
                        "\"%s\"): skipped",
                        diff.header.c_str());
    }
}

// The names in the file table of the index that the last run wrote: the
// lists that were current then.
void Update::read_index_names() {
    const std::string start = sniff(directory_ + "/" + INDEX_FILE_NAME);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(start.data());
    if (start.size() < INDEX_FILE_TABLE_OFFSET ||
        !index_header_valid(bytes, std::min(start.size(), INDEX_HEADER_SIZE)))
        return;
    for (std::size_t i = 0; i < bytes[INDEX_FILE_TABLE_OFFSET - 1]; ++i) {
        NodelistFileEntry entry =
            decode_file_entry(bytes + INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * i);
        index_names_.emplace_back(entry.name, entry.name_length);
    }
}

// Chooses the current list of each family; with report, says why each list
// that would take over from a current one may not.
std::vector<ListFile*> Update::choose_lists(bool report) {
    std::vector<std::string> families;
    for (const ListFile& list : lists_)
        if (!list.removed &&
            std::find(families.begin(), families.end(), family_of(list.name)) == families.end())
            families.push_back(family_of(list.name));
    std::vector<ListFile*> current;
    for (const std::string& family : families) {
        std::vector<ListFile*> members;
        std::vector<ListCandidate> candidates;
        for (ListFile& list : lists_)
            if (!list.removed && family_of(list.name) == family) {
                list.in_index =
                    list.in_directory() &&
                    std::any_of(index_names_.begin(), index_names_.end(),
                                [&](const std::string& n) { return same_name(n, list.name); });
                members.push_back(&list);
                candidates.push_back(list.candidate());
            }
        const std::vector<ListVerdict> verdicts = choose_family(candidates, today_);
        ListFile* chosen = nullptr;
        for (std::size_t i = 0; i < members.size(); ++i) {
            members[i]->verdict = verdicts[i];
            if (verdicts[i] == ListVerdict::CURRENT) chosen = members[i];
        }
        for (ListFile* member : members) {
            member->current = chosen;
            if (report) report_refusal(*member);
        }
        if (chosen) current.push_back(chosen);
    }
    std::sort(current.begin(), current.end(),
              [](const ListFile* a, const ListFile* b) { return upper(a->name) < upper(b->name); });
    return current;
}

void Update::report_refusal(const ListFile& list) {
    const std::string current = list.current ? list.current->shown() : std::string("none");
    switch (list.verdict) {
    case ListVerdict::CURRENT:
    case ListVerdict::SUPERSEDED: return;
    case ListVerdict::OTHER_NETWORK:
        report_.warning(
            list.shown(), "a list of another network (\"%s\") than %s (\"%s\"): left alone",
            parse_list_header(list.header).network.c_str(), current.c_str(),
            list.current ? parse_list_header(list.current->header).network.c_str() : "");
        break;
    case ListVerdict::TOO_NEW:
        report_.warning(list.shown(), "it is for %s, more than %ld days after today: left alone",
                        age_text(list.age).c_str(), MAX_DAYS_AHEAD);
        break;
    case ListVerdict::UNVERIFIED:
        switch (list.crc.check) {
        case CrcCheck::MISMATCH:
            report_.warning(list.shown(), "its CRC is %s, its header announces %s: skipped",
                            list_crc_text(list.crc.found).c_str(),
                            list_crc_text(list.crc.announced).c_str());
            break;
        case CrcCheck::OUT_OF_RANGE:
            report_.warning(list.shown(),
                            "its header announces a CRC out of range, so it cannot be verified: "
                            "left in the archive");
            break;
        default:
            report_.warning(list.shown(),
                            "its header carries no CRC, so it cannot be verified: left in the "
                            "archive");
            break;
        }
        break;
    }
    ++skipped_;
}

// The current lists, with the lists of an archive that would give the index
// more files than it holds left out whole, archive by archive.
std::vector<ListFile*> Update::current_lists() {
    std::vector<ListFile*> current = choose_lists(true);
    while (current.size() > MAX_NODELIST_FILES) {
        std::size_t kept = 0;
        for (const ListFile* list : current) kept += list->in_directory();
        std::vector<std::string> archives;
        for (const ListFile* list : current)
            if (!list->in_directory() &&
                std::find(archives.begin(), archives.end(), list->source) == archives.end())
                archives.push_back(list->source);
        std::sort(archives.begin(), archives.end());
        std::string over;
        std::size_t over_count = 0;
        for (const std::string& archive : archives) {
            std::size_t count = 0;
            for (const ListFile* list : current) count += list->source == archive;
            if (kept + count <= MAX_NODELIST_FILES) {
                kept += count;
                continue;
            }
            over = archive;
            over_count = count;
            break;
        }
        if (over.empty()) break; // the directory's own lists are too many: the compile says so
        report_.warning(over,
                        "its %zu lists would give the index %zu files, more than the %zu it "
                        "holds: nothing installed from it",
                        over_count, kept + over_count, MAX_NODELIST_FILES);
        ++skipped_;
        for (ListFile& list : lists_)
            if (list.source == over) list.removed = true;
        current = choose_lists(false);
    }
    return current;
}

// A current list that came in an archive is written into the directory.
bool Update::install(ListFile& list) {
    std::string bytes, error;
    const std::string path = directory_ + "/" + list.name;
    if (occupied(list.name)) {
        report_.warning(list.shown(), "%s is already a file here that is not a list: skipped",
                        list.name.c_str());
        return false;
    }
    if (!read_regular_file(list.path, bytes, error) || !write_file_atomically(path, bytes, error)) {
        report_.warning(list.shown(), "%s: skipped", error.c_str());
        return false;
    }
    report_.step("%s: installed %s", list.source.c_str(), list.name.c_str());
    if (options_.changes) report_changes_of_installed(list, bytes);
    list.path = path;
    list.source.clear();
    return true;
}

// --changes: a full list from an archive, against the newest list of its
// family that the directory had.
void Update::report_changes_of_installed(const ListFile& list, std::string_view bytes) {
    const ListFile* before = nullptr;
    for (const ListFile& other : lists_)
        if (&other != &list && !other.removed && other.in_directory() &&
            family_of(other.name) == family_of(list.name) &&
            (!before ||
             std::tie(other.age, other.modified) > std::tie(before->age, before->modified)))
            before = &other;
    if (!before) return;
    std::string error;
    auto old_list = open_list_file(before->path, error, before->name);
    auto new_list = list_in_memory(list.name, bytes);
    if (old_list)
        report_replaced_list(options_, *old_list, *new_list, stdout, err_);
    else
        report_.warning(before->name, "cannot read it for the report of changes: %s",
                        error.c_str());
}

// Only what a verified current list supersedes goes, and the diffs that
// made a list that is here or that a newer list makes needless.
void Update::prune(const std::vector<ListFile*>& current) {
    auto remove = [&](const std::string& path, const std::string& name) {
        if (::unlink(path.c_str()) == 0)
            report_.step("pruned %s", name.c_str());
        else
            report_.warning(path, "cannot remove it: %s", std::strerror(errno));
    };
    for (const ListFile& list : lists_) {
        if (list.removed || !list.in_directory() || list.verdict != ListVerdict::SUPERSEDED ||
            !list.current ||
            std::find(current.begin(), current.end(), list.current) == current.end())
            continue;
        if (may_prune(list.candidate(), list.current->candidate())) remove(list.path, list.name);
    }
    for (const DiffFile& diff : diffs_)
        if (diff.in_directory() && diff.state != DiffFile::FAILED &&
            diff.state != DiffFile::PENDING)
            remove(diff.path, diff.name);
}

int Update::run() {
    struct stat info {};
    if (::stat(options_.update_directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(err_, "qvindex: %s is not a directory\n", options_.update_directory.c_str());
        return COMPILE_USAGE;
    }
    directory_ = canonical_path(options_.update_directory);
    DirectoryLock lock;
    if (int status = lock_directory_for_run(lock, directory_, options_.wait, options_.quiet, err_);
        status >= 0)
        return status;
    remove_stale_private_directories(temporary_directory());
    remove_stale_list_temporaries(directory_);
    read_index_names();
    scan_directory();
    apply_diffs();
    settle_unapplied();

    std::vector<ListFile*> current = current_lists();
    for (;;) {
        auto from_archive = std::find_if(current.begin(), current.end(),
                                         [](const ListFile* l) { return !l->in_directory(); });
        if (from_archive == current.end()) break;
        if (!install(**from_archive)) {
            (*from_archive)->removed = true;
            ++skipped_;
            current = choose_lists(false);
        }
    }
    if (current.empty()) {
        std::fprintf(err_, "qvindex: no nodelists in %s, index not written\n", directory_.c_str());
        return COMPILE_FAILED;
    }
    CompileRequest compile;
    compile.output_directory = directory_;
    compile.default_zone = options_.default_zone;
    compile.quiet = options_.quiet;
    for (const ListFile* list : current) compile.files.push_back(list->path);
    int status = compile_locked(compile, err_);
    if (status != COMPILE_OK) return status;
    if (options_.prune) prune(current);
    return skipped_ > 0 ? COMPILE_SKIPPED : COMPILE_OK;
}

} // namespace

std::string new_list_name(const std::string& old_name, int day_number) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03d", day_number);
    std::size_t dot = old_name.rfind('.');
    return (dot == std::string::npos ? old_name : old_name.substr(0, dot)) + extension;
}

int run_apply(const CompilerOptions& options, std::FILE* err) {
    const std::string& diff_path = options.diff;
    const std::string& list_path = options.files.front();
    const std::string directory =
        options.output_directory.empty() ? directory_of(list_path) : options.output_directory;
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(err, "qvindex: %s is not a directory\n", directory.c_str());
        return COMPILE_USAGE;
    }
    DirectoryLock lock;
    if (int status = lock_directory_for_run(lock, directory, options.wait, options.quiet, err);
        status >= 0)
        return status;
    std::string diff_bytes, list_bytes, error;
    if (!read_regular_file(diff_path, diff_bytes, error)) {
        std::fprintf(err, "qvindex: cannot read %s: %s\n", diff_path.c_str(), error.c_str());
        return COMPILE_FAILED;
    }
    if (!read_regular_file(list_path, list_bytes, error)) {
        std::fprintf(err, "qvindex: cannot read %s: %s\n", list_path.c_str(), error.c_str());
        return COMPILE_FAILED;
    }
    NodediffResult result;
    NodediffFailure failure;
    if (!apply_nodediff(list_bytes, diff_bytes, result, failure)) {
        std::fprintf(err, "qvindex: %s: does not apply to %s: %s; nothing written\n",
                     describe_location(failure, diff_path).c_str(), list_path.c_str(),
                     shown_text(failure.reason).c_str());
        return COMPILE_FAILED;
    }
    const std::string name = result_name(base_name(list_path), base_name(diff_path), result.header);
    if (name.empty()) {
        std::fprintf(err,
                     "qvindex: %s: neither its name nor the new header gives a day number; "
                     "nothing written\n",
                     diff_path.c_str());
        return COMPILE_FAILED;
    }
    const std::string target = directory + "/" + name;
    if (canonical_path(target) == canonical_path(list_path)) {
        std::fprintf(err, "qvindex: %s would replace %s itself; nothing written\n",
                     diff_path.c_str(), list_path.c_str());
        return COMPILE_FAILED;
    }
    if (!write_file_atomically(target, result.list, error)) {
        std::fprintf(err, "qvindex: %s\n", error.c_str());
        return COMPILE_FAILED;
    }
    if (!result.has_crc)
        std::fprintf(err, "qvindex: %s: warning: its header carries no CRC, not verified\n",
                     target.c_str());
    else if (!options.quiet)
        std::fprintf(err, "qvindex: %s applied to %s: wrote %s (CRC %s verified)\n",
                     diff_path.c_str(), list_path.c_str(), target.c_str(),
                     list_crc_text(result.crc).c_str());
    return COMPILE_OK;
}

int run_update(const CompilerOptions& options, std::FILE* err) {
    Update update(options, err);
    return update.run();
}
