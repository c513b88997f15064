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
#include "compiler/list_changes.h"
#include "compiler/list_crc.h"
#include "compiler/list_header.h"
#include "compiler/nodediff.h"
#include "compiler/signal_cleanup.h"
#include "nodelist/index_format.h"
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
    void print(const char* lead, const char* format, va_list args) {
        std::fprintf(err_, "qvindex: %s", lead);
        std::vfprintf(err_, format, args);
        std::fputc('\n', err_);
    }
    std::FILE* err_;
    bool quiet_;
};

std::string sniff(const std::string& path) {
    std::string bytes(SNIFF_SIZE, '\0');
    FileHandle file = open_read_only(path.c_str());
    if (!file.is_open()) return {};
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

Kind kind_of(std::string_view start) {
    if (start.empty() || start.find('\0') != std::string_view::npos) return Kind::OTHER;
    if (looks_like_nodediff(start)) return Kind::DIFF;
    return looks_like_list(first_line_of(start)) ? Kind::LIST_TEXT : Kind::OTHER;
}

// Lists of a family are named BASE.NNN; *.PNT pointlists stand alone.
bool pointlist_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && same_name(name.substr(dot), ".PNT");
}

bool list_name(const std::string& name) {
    if (name.size() > MAX_FILE_NAME_LENGTH) return false;
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           (day_number_of_name(name) > 0 || pointlist_name(name));
}

std::string family_of(const std::string& name) {
    if (pointlist_name(name)) return upper(name);
    return upper(name.substr(0, name.rfind('.')));
}

// The day a list is for, with its year: from its header's date, else from its
// day number in the year nearest its file's time (lists come out a few days
// before their day, and a day 362 list may be read in January).
struct ListAge {
    int year = 0;
    int day = 0;
    auto operator<=>(const ListAge&) const = default;
};

std::optional<ListAge> age_from_header(const ListHeader& header) {
    if (header.has_date()) return ListAge{header.year, header.day_of_year()};
    return std::nullopt;
}

ListAge age_of(const ListHeader& header, const std::string& name, std::time_t modified) {
    if (auto age = age_from_header(header)) return *age;
    int day = header.day_number ? header.day_number : day_number_of_name(name);
    std::tm local{};
    ::localtime_r(&modified, &local);
    const int year = local.tm_year + 1900;
    const int today = year * 366 + local.tm_yday + 1;
    int best = year;
    for (int candidate : {year - 1, year + 1})
        if (std::abs(candidate * 366 + day - today) < std::abs(best * 366 + day - today))
            best = candidate;
    return {best, day};
}

// The part of a first line that names the network and the kind of list, before
// the date or the day number: ";A FidoNet Nodelist".
std::string header_network(const std::string& header) {
    for (const char* after : {" for ", " -- ", " Day number", " :"})
        if (std::size_t at = header.find(after); at != std::string::npos && at > 0)
            return header.substr(0, at);
    return {};
}

struct ListFile {
    std::string name;
    std::string path;
    std::string source; // the archive it came from; empty for a file of the directory
    std::string header;
    ListAge age;
    std::time_t modified = 0;
    bool removed = false; // replaced by a newer file of the same name

    bool in_directory() const { return source.empty(); }
    std::string shown() const { return source.empty() ? name : name + " (from " + source + ")"; }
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

// Where temporary files go: the first of TMPDIR, TMP, TEMP and TEMPDIR that
// is set, when it names a directory, else /tmp.
std::string temporary_directory() {
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* value = std::getenv(variable)) {
            struct stat info {};
            if (::stat(value, &info) == 0 && S_ISDIR(info.st_mode)) return value;
            break;
        }
    return "/tmp";
}

class PrivateDirectory {
  public:
    PrivateDirectory() {
        std::string pattern = temporary_directory();
        if (pattern.back() != '/') pattern += '/';
        pattern += "qvindex-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            cleanup_.emplace(path_, true);
        }
    }
    ~PrivateDirectory() {
        if (!path_.empty()) remove_tree(path_);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::optional<RemoveOnSignal> cleanup_;
};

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
    std::vector<ListFile*> current_lists();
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
};

void Update::scan_directory() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.empty() || name.front() == '.' || same_name(name, INDEX_FILE_NAME)) continue;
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
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
            continue;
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
        if (!source.empty()) {
            if (find_list_by_name(name)) return true; // the directory's copy stands
            // A list from an archive counts only when it is whole.
            std::string bytes, error;
            if (!read_regular_file(path, bytes, error)) return true;
            const std::uint16_t crc = list_body_crc(bytes);
            const auto announced = header_crc(first_line_of(bytes));
            if (announced && *announced != crc) {
                report_.warning(name + " (from " + source + ")",
                                "its CRC is %s, its header announces %s: skipped",
                                list_crc_text(crc).c_str(), list_crc_text(*announced).c_str());
                ++skipped_;
                return true;
            }
        }
        std::string header(first_line_of(start));
        ListHeader parsed = parse_list_header(header);
        lists_.push_back({name, path, source, header, age_of(parsed, name, modified), modified});
        return true;
    }
    return false;
}

void Update::unpack(const std::string& name, const std::string& path, std::time_t modified) {
    const std::string into = unpacked_.path() + "/" + std::to_string(++archives_);
    if (::mkdir(into.c_str(), 0700) != 0) {
        report_.warning(name, "cannot make a directory to unpack it: %s", std::strerror(errno));
        ++skipped_;
        return;
    }
    UnpackReport unpacked = unpack_archive(path, into);
    if (unpacked.outcome != UnpackReport::UNPACKED) {
        remove_tree(into);
        if (unpacked.outcome == UnpackReport::NO_LIBRARY) {
            // Only what looks like an archive is missed; other files are no news.
            if (archive_like_name(name) || archive_like_content(sniff(path))) {
                report_.warning(name, "not unpacked: %s; skipped", unpacked.error.c_str());
                ++skipped_;
            }
        } else if (unpacked.outcome == UnpackReport::DAMAGED || archive_like_name(name)) {
            report_.warning(name, "cannot read it as an archive (%s): skipped",
                            unpacked.error.c_str());
            ++skipped_;
        }
        return;
    }
    for (const std::string& refusal : unpacked.refused) {
        report_.warning(name, "member %s", refusal.c_str());
        ++skipped_;
    }
    for (const std::string& note : unpacked.flattened)
        report_.step("%s: member %s", name.c_str(), note.c_str());
    std::string members;
    for (const UnpackedMember& member : unpacked.members) {
        members += (members.empty() ? "" : ", ") + member.name;
        take_file(member.name, member.path, name, modified);
    }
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
    const ListAge age = age_of(parse_list_header(result.header), name, std::time(nullptr));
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
    lists_.push_back({base_name(path), path, "", result.header, age, std::time(nullptr)});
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
// the list an earlier diff of the pass made.
void Update::apply_diffs() {
    for (bool progress = true; progress;) {
        progress = false;
        for (DiffFile& diff : diffs_) {
            if (diff.state != DiffFile::PENDING) continue;
            if (!diff.new_header.empty()) {
                if (ListFile* made = find_list_by_header(diff.new_header)) {
                    diff.state = DiffFile::ALREADY_APPLIED;
                    report_.step("%s: already applied (%s)", diff.shown().c_str(),
                                 made->shown().c_str());
                    continue;
                }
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
        const std::string network = header_network(diff.header);
        const ListFile* newer = nullptr;
        if (!network.empty() && (result.has_date() || result.day_number))
            for (const ListFile& list : lists_)
                if (!list.removed && header_network(list.header) == network &&
                    list.age >= age_of(result, diff.name, diff.modified) &&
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

std::vector<ListFile*> Update::current_lists() {
    std::vector<ListFile*> current;
    for (ListFile& list : lists_) {
        if (list.removed) continue;
        auto same = std::find_if(current.begin(), current.end(), [&](const ListFile* other) {
            return family_of(other->name) == family_of(list.name);
        });
        if (same == current.end()) {
            current.push_back(&list);
            continue;
        }
        const ListFile& held = **same;
        if (std::tie(list.age, list.modified) > std::tie(held.age, held.modified) ||
            (std::tie(list.age, list.modified) == std::tie(held.age, held.modified) &&
             list.in_directory() && !held.in_directory()))
            *same = &list;
    }
    std::sort(current.begin(), current.end(),
              [](const ListFile* a, const ListFile* b) { return upper(a->name) < upper(b->name); });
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

void Update::prune(const std::vector<ListFile*>& current) {
    auto remove = [&](const std::string& path, const std::string& name) {
        if (::unlink(path.c_str()) == 0)
            report_.step("pruned %s", name.c_str());
        else
            report_.warning(path, "cannot remove it: %s", std::strerror(errno));
    };
    for (const ListFile& list : lists_) {
        if (list.removed || !list.in_directory() || pointlist_name(list.name)) continue;
        if (std::find(current.begin(), current.end(), &list) == current.end())
            remove(list.path, list.name);
    }
    for (const DiffFile& diff : diffs_)
        if (diff.in_directory() && diff.state != DiffFile::FAILED) remove(diff.path, diff.name);
}

int Update::run() {
    struct stat info {};
    if (::stat(options_.update_directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(err_, "qvindex: %s is not a directory\n", options_.update_directory.c_str());
        return COMPILE_USAGE;
    }
    directory_ = canonical_path(options_.update_directory);
    if (unpacked_.path().empty()) {
        std::fprintf(err_, "qvindex: cannot make a private directory to unpack archives in: %s\n",
                     std::strerror(errno));
        return COMPILE_FAILED;
    }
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
            current = current_lists();
        }
    }
    if (current.empty()) {
        std::fprintf(err_, "qvindex: no nodelists in %s, index not written\n", directory_.c_str());
        return COMPILE_FAILED;
    }
    CompilerOptions compile;
    compile.output_directory = directory_;
    compile.default_zone = options_.default_zone;
    compile.quiet = options_.quiet;
    for (const ListFile* list : current) compile.files.push_back(list->path);
    int status = run_compiler(compile, err_);
    if (status != COMPILE_OK) return status;
    if (options_.prune) prune(current);
    return skipped_ > 0 ? COMPILE_SKIPPED : COMPILE_OK;
}

} // namespace

int day_number_of_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return 0;
    int day = 0;
    for (char c : name.substr(dot + 1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        day = day * 10 + (c - '0');
    }
    return day >= 1 && day <= 366 ? day : 0;
}

std::string new_list_name(const std::string& old_name, int day_number) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03d", day_number);
    std::size_t dot = old_name.rfind('.');
    return (dot == std::string::npos ? old_name : old_name.substr(0, dot)) + extension;
}

int run_apply(const CompilerOptions& options, std::FILE* err) {
    const std::string& diff_path = options.diff;
    const std::string& list_path = options.files.front();
    std::string diff_bytes, list_bytes, error;
    if (!read_regular_file(diff_path, diff_bytes, error)) {
        std::fprintf(err, "qvindex: cannot read %s: %s\n", diff_path.c_str(), error.c_str());
        return COMPILE_FAILED;
    }
    if (!read_regular_file(list_path, list_bytes, error)) {
        std::fprintf(err, "qvindex: cannot read %s: %s\n", list_path.c_str(), error.c_str());
        return COMPILE_FAILED;
    }
    const std::string directory =
        options.output_directory.empty() ? directory_of(list_path) : options.output_directory;
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(err, "qvindex: %s is not a directory\n", directory.c_str());
        return COMPILE_USAGE;
    }
    NodediffResult result;
    NodediffFailure failure;
    if (!apply_nodediff(list_bytes, diff_bytes, result, failure)) {
        std::fprintf(err, "qvindex: %s: does not apply to %s: %s; nothing written\n",
                     describe_location(failure, diff_path).c_str(), list_path.c_str(),
                     failure.reason.c_str());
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
