// SPDX-License-Identifier: MIT
#include "compiler/index_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "compiler/atomic_file.h"
#include "compiler/signal_cleanup.h"
#include "nodelist/index_format.h"
#include "nodelist/zone_directory.h"

SortedEntries::SortedEntries(const CompiledEntry* first, std::size_t count) : size_(count) {
    if (count > 0) pieces_.emplace_back(first, count);
}

namespace {

// ---------------------------------------------------------------- a nodelist's order: runs

std::uint32_t net_of(const CompiledEntry& entry) {
    return static_cast<std::uint32_t>(entry.key >> 32);
}

// Merges the sorted [first, middle) and [middle, last) stably, through
// scratch, which has room for the first of them.
void merge_stretches(CompiledEntry* first, CompiledEntry* middle, CompiledEntry* last,
                     CompiledEntry* scratch) {
    // What is already in place at either end stays there.
    while (first < middle && !(middle->key < first->key)) ++first;
    while (middle < last && !(last[-1].key < middle[-1].key)) --last;
    if (first == middle || middle == last) return;
    CompiledEntry* left_end = std::copy(first, middle, scratch);
    const CompiledEntry* left = scratch;
    CompiledEntry* right = middle;
    CompiledEntry* out = first;
    // Which side goes next is data, not a branch: the hubs' nodes interleave
    // in no pattern that a prediction could follow.
    while (left < left_end && right < last) {
        const bool from_right = right->key < left->key;
        *out++ = *(from_right ? right : left);
        right += from_right;
        left += !from_right;
    }
    std::copy(left, static_cast<const CompiledEntry*>(left_end), out);
}

// Sorts a run stably by key. The nodes of a net come under their hubs, in a
// few ascending stretches: these are merged pairwise until one is left.
// scratch has room for the run; stretches is reused from run to run.
void sort_run(CompiledEntry* first, CompiledEntry* last, CompiledEntry* scratch,
              std::vector<CompiledEntry*>& stretches) {
    stretches.clear();
    stretches.push_back(first);
    for (CompiledEntry* e = first + 1; e < last; ++e)
        if (e->key < e[-1].key) stretches.push_back(e);
    if (stretches.size() == 1) return;
    stretches.push_back(last);
    while (stretches.size() > 2) {
        std::size_t kept = 0;
        std::size_t i = 0;
        for (; i + 2 < stretches.size(); i += 2) {
            merge_stretches(stretches[i], stretches[i + 1], stretches[i + 2], scratch);
            stretches[kept++] = stretches[i];
        }
        if (i + 1 < stretches.size()) stretches[kept++] = stretches[i];
        stretches[kept++] = last;
        stretches.resize(kept);
    }
}

bool by_key(const CompiledEntry& a, const CompiledEntry& b) {
    return a.key < b.key;
}

// Within each run of one address, boss lines of a pointlist go when the run
// holds a real entry of that address. Returns the count kept at the front.
std::size_t drop_repeated_bosses(CompiledEntry* entries, std::size_t n) {
    if (std::none_of(entries, entries + n, [](const CompiledEntry& e) { return e.boss_context; }))
        return n;
    std::size_t kept = 0;
    for (std::size_t run = 0; run < n;) {
        std::size_t end = run + 1;
        bool has_real = !entries[run].boss_context;
        while (end < n && entries[end].key == entries[run].key) {
            has_real = has_real || !entries[end].boss_context;
            ++end;
        }
        for (std::size_t i = run; i < end; ++i) {
            if (has_real && entries[i].boss_context) continue;
            if (kept != i) entries[kept] = entries[i];
            ++kept;
        }
        run = end;
    }
    return kept;
}

} // namespace

// The plain way, for entries held whole: one stable sort. qvindex itself
// sorts each net's run as it is read (EntryRuns); the tests hold the two
// against each other.
SortedEntries sort_entries(EntryStore& store) {
    SortedEntries sorted;
    const std::size_t n = store.size();
    if (n == 0) return sorted;
    const bool in_order = store.in_order();
    EntryBuffer entries = store.release();
    if (!in_order) std::stable_sort(entries.get(), entries.get() + n, by_key);
    const std::size_t kept = drop_repeated_bosses(entries.get(), n);
    if (kept > 0) sorted.pieces_.emplace_back(entries.get(), kept);
    sorted.size_ = kept;
    sorted.blocks_.push_back(std::move(entries));
    return sorted;
}

// ---------------------------------------------------------------- lists the browser refuses

// The first record of the current zone, net and node, and the elements
// counted in each so far. One comparison per record in the common case.
void OversizedCounter::add(const CompiledEntry& entry) {
    if (!any_) {
        any_ = true;
        first_ = zone_ = net_ = node_ = entry;
        before_ = entry.key;
    }
    const std::uint64_t key = std::exchange(before_, entry.key);
    if (key >> 16 == entry.key >> 16) { // the same node
        ++records_;
        return;
    }
    check(OversizedList::POINTS_OF_NODE, node_, records_);
    node_ = entry;
    records_ = 1;
    if (key >> 32 == entry.key >> 32) {
        ++nodes_;
        return;
    }
    check(OversizedList::NODES_OF_NET, net_, nodes_);
    net_ = entry;
    nodes_ = 1;
    if (key >> 48 == entry.key >> 48) {
        ++nets_;
        return;
    }
    check(OversizedList::NETS_OF_ZONE, zone_, nets_);
    zone_ = entry;
    nets_ = 1;
    ++zones_;
}

std::vector<OversizedList> OversizedCounter::finish() {
    if (any_) {
        check(OversizedList::POINTS_OF_NODE, node_, records_);
        check(OversizedList::NODES_OF_NET, net_, nodes_);
        check(OversizedList::NETS_OF_ZONE, zone_, nets_);
        check(OversizedList::ZONES, first_, zones_);
    }
    return std::move(found_);
}

std::vector<OversizedList> oversized_lists(const SortedEntries& sorted, std::size_t max_elements) {
    OversizedCounter counter(max_elements);
    sorted.for_each([&](const CompiledEntry& entry) { counter.add(entry); });
    return counter.finish();
}

// ---------------------------------------------------------------- runs in bounded memory

EntryRuns::EntryRuns(std::string directory, std::size_t memory_entries)
    : directory_(std::move(directory)), memory_entries_(std::max<std::size_t>(memory_entries, 1)) {}

EntryRuns::~EntryRuns() {
    if (spill_fd_ >= 0) ::close(spill_fd_);
}

bool EntryRuns::take(EntryStore& store, bool file_ended, std::string& error) {
    const std::size_t n = store.size();
    CompiledEntry* const entries = store.begin();
    std::size_t end = n;
    if (!file_ended && n > 0) {
        const std::uint32_t last = net_of(entries[n - 1]);
        while (end > 0 && net_of(entries[end - 1]) == last) --end;
    }
    for (std::size_t begin = 0; begin < end;) {
        const std::uint32_t net = net_of(entries[begin]);
        const std::uint8_t file = entries[begin].file_number;
        std::size_t run_end = begin + 1;
        while (run_end < end && net_of(entries[run_end]) == net &&
               entries[run_end].file_number == file)
            ++run_end;
        if (!add_run(entries + begin, run_end - begin, error)) return false;
        begin = run_end;
    }
    store.keep_last(n - end);
    return true;
}

bool EntryRuns::add_run(CompiledEntry* first, std::size_t count, std::string& error) {
    if (scratch_.size() < count) scratch_.resize(count);
    sort_run(first, first + count, scratch_.data(), stretches_);
    // A run longer than a count of 32 bits goes in several: a net's runs are
    // merged anyway.
    for (std::size_t part = 0; part < count;) {
        const std::size_t length = std::min<std::size_t>(count - part, UINT32_MAX);
        if (block_.size() + length > memory_entries_) {
            if (!spill(block_.data(), block_.size(), error)) return false;
            block_.clear();
        }
        runs_.push_back({net_of(first[part]), static_cast<std::uint32_t>(length),
                         spilled_ + block_.size(), first[part].file_number});
        if (length > memory_entries_) {
            if (!spill(first + part, length, error)) return false;
        } else {
            if (block_.capacity() == 0) block_.reserve(memory_entries_);
            block_.insert(block_.end(), first + part, first + part + length);
        }
        part += length;
    }
    size_ += count;
    return true;
}

namespace {
// An unnamed file in directory, gone when it is closed; -1 when none can be had.
int unnamed_file(const std::string& directory) {
    const std::string where = directory.empty() ? "." : directory;
    int fd = -1;
#if defined(O_TMPFILE)
    fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = where + "/.VIZIR.RUNS.XXXXXX";
    BlockedCleanupSignals blocked;
    fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}
} // namespace

bool EntryRuns::spill(const CompiledEntry* entries, std::size_t count, std::string& error) {
    if (count == 0) return true;
    if (spill_fd_ < 0 && (spill_fd_ = unnamed_file(directory_)) < 0) {
        error = "cannot create a temporary file in " + directory_ + ": " + std::strerror(errno);
        return false;
    }
    // The net and the file stay with the run; a pointlist's boss lines are
    // marked again as the runs are merged.
    constexpr std::size_t PART = 4096;
    spill_bytes_.resize(PART * SPILLED_SIZE);
    for (std::size_t done = 0; done < count;) {
        const std::size_t part = std::min(PART, count - done);
        std::uint8_t* out = spill_bytes_.data();
        for (const CompiledEntry* e = entries + done; e != entries + done + part; ++e) {
            put_u32(out, static_cast<std::uint32_t>(e->key));
            put_u32(out + 4, e->line_offset);
            put_u16(out + 8, e->region_or_hub);
            out += SPILLED_SIZE;
        }
        if (!write_all(spill_fd_, reinterpret_cast<const char*>(spill_bytes_.data()),
                       part * SPILLED_SIZE)) {
            error = "cannot write a temporary file in " + directory_ + ": " + std::strerror(errno);
            return false;
        }
        done += part;
    }
    spilled_ += count;
    return true;
}

// A run's entries, from the block or read from the file through a window
// that the runs of nets listed in order read in turn; valid until the next call.
CompiledEntry* EntryRuns::view(const Run& run, std::string& error) {
    if (run.position >= spilled_) return block_.data() + (run.position - spilled_);
    constexpr std::size_t WINDOW_ENTRIES = std::size_t{64} << 10;
    if (run.position < window_start_ || run.position + run.count > window_start_ + window_count_) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::size_t>(WINDOW_ENTRIES, run.count), spilled_ - run.position));
        window_bytes_.resize(count * SPILLED_SIZE);
        window_count_ = 0;
        auto* to = window_bytes_.data();
        std::size_t left = count * SPILLED_SIZE;
        auto at = static_cast<off_t>(run.position * SPILLED_SIZE);
        while (left > 0) {
            const ssize_t got = ::pread(spill_fd_, to, left, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = std::string("cannot read back a temporary file in ") + directory_ + ": " +
                        (got < 0 ? std::strerror(errno) : "it is shorter than written");
                return nullptr;
            }
            to += got;
            at += got;
            left -= static_cast<std::size_t>(got);
        }
        window_start_ = run.position;
        window_count_ = count;
        if (window_.size() < count) window_.resize(count);
    }
    // The window's bytes become the run's entries, with the run's net and file.
    CompiledEntry* const entries = window_.data() + (run.position - window_start_);
    const std::uint8_t* from = window_bytes_.data() + (run.position - window_start_) * SPILLED_SIZE;
    for (CompiledEntry* e = entries; e != entries + run.count; ++e, from += SPILLED_SIZE) {
        e->key = std::uint64_t{run.net} << 32 | get_u32(from);
        e->line_offset = get_u32(from + 4);
        e->region_or_hub = get_u16(from + 8);
        e->file_number = run.file_number;
        e->boss_context = false;
    }
    return entries;
}

bool EntryRuns::merge(const std::function<void(std::span<const CompiledEntry>)>& put,
                      std::string& error) {
    // By net, and in the order taken within a net: the file order of equal keys.
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
        return a.net != b.net ? a.net < b.net : a.position < b.position;
    });
    const bool point_lines = std::find(point_line_files_.begin(), point_line_files_.end(), true) !=
                             point_line_files_.end();
    for (std::size_t r = 0, last = 0; r < runs_.size(); r = last) {
        last = r + 1;
        while (last < runs_.size() && runs_[last].net == runs_[r].net) ++last;
        CompiledEntry* entries;
        std::size_t count;
        if (last == r + 1) {
            if (!(entries = view(runs_[r], error))) return false;
            count = runs_[r].count;
        } else {
            // The runs of a net in several places: together, then sorted
            // stably, so that equal keys keep the order they came in.
            group_.clear();
            for (std::size_t g = r; g < last; ++g) {
                const CompiledEntry* run = view(runs_[g], error);
                if (!run) return false;
                group_.insert(group_.end(), run, run + runs_[g].count);
            }
            if (scratch_.size() < group_.size()) scratch_.resize(group_.size());
            sort_run(group_.data(), group_.data() + group_.size(), scratch_.data(), stretches_);
            entries = group_.data();
            count = group_.size();
        }
        if (point_lines)
            for (CompiledEntry* e = entries; e != entries + count; ++e)
                if ((e->key & 0xFFFF) == 0 && point_line_files_[e->file_number & 0x3F])
                    e->boss_context = true;
        const std::size_t kept = drop_repeated_bosses(entries, count);
        if (kept > 0) put({entries, kept});
    }
    return true;
}

// ---------------------------------------------------------------- the temporary index

namespace {

constexpr std::string_view TEMPORARY_PREFIX = ".VIZIR.IDX.";
constexpr std::string_view ZONE_TEMPORARY_PREFIX = ".VIZIR.ZON.";
constexpr std::size_t TEMPORARY_RANDOM = 6; // the XXXXXX that mkstemp fills in

bool is_index_temporary(std::string_view name) {
    return is_temporary_name(name, TEMPORARY_PREFIX, TEMPORARY_RANDOM) ||
           is_temporary_name(name, ZONE_TEMPORARY_PREFIX, TEMPORARY_RANDOM);
}

// The temporary file of one write: created in the index's directory, removed
// again unless it was renamed into place, by the destructor or by a signal.
class TemporaryIndex {
  public:
    bool create(const std::string& prefix, std::string_view temporary_prefix = TEMPORARY_PREFIX) {
        std::string pattern = prefix + std::string(temporary_prefix) + "XXXXXX";
        BlockedCleanupSignals blocked;
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) return false;
        path_ = pattern;
        cleanup_.emplace(path_, false);
        return true;
    }
    int fd() const { return fd_; }
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    bool rename_to(const std::string& final_path) {
        BlockedCleanupSignals blocked;
        if (::rename(path_.c_str(), final_path.c_str()) != 0) return false;
        cleanup_.reset();
        path_.clear();
        return true;
    }
    ~TemporaryIndex() {
        if (fd_ >= 0) ::close(fd_);
        if (path_.empty()) return;
        BlockedCleanupSignals blocked;
        ::unlink(path_.c_str());
        cleanup_.reset();
    }

  private:
    int fd_ = -1;
    std::string path_;
    std::optional<RemoveOnSignal> cleanup_;
};

std::vector<std::uint8_t> encode_header(const std::vector<IndexSource>& files) {
    std::vector<std::uint8_t> bytes(first_record_offset_for(files.size()));
    std::memcpy(bytes.data(), INDEX_MAGIC, sizeof INDEX_MAGIC);
    bytes[INDEX_FILE_COUNT_OFFSET] = static_cast<std::uint8_t>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        NodelistFileEntry entry;
        entry.name_length = static_cast<std::uint8_t>(
            std::min<std::size_t>(files[i].name.size(), MAX_FILE_NAME_LENGTH));
        std::memcpy(entry.name, files[i].name.data(), entry.name_length);
        entry.time = files[i].stamp.time;
        entry.date = files[i].stamp.date;
        encode_file_entry(entry, bytes.data() + INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * i);
    }
    return bytes;
}

// One record in two stores: the address (its four words turned from the
// key's order, zone highest, into the file's, zone first), then the last
// byte of the address with the rest of the record. The second store ends at
// the record's last byte.
void encode_entry(const CompiledEntry& entry, std::uint8_t* out) {
    static_assert(RECORD_ADDRESS == 0 && RECORD_REGION_OR_HUB == 8 && RECORD_FLAGS == 10 &&
                  RECORD_LINE_OFFSET == 11 && INDEX_RECORD_SIZE == 15);
    const std::uint64_t key = entry.key;
    const std::uint64_t address =
        (key >> 48) | ((key >> 16) & 0xFFFF0000u) | ((key & 0xFFFF0000u) << 16) | (key << 48);
    const std::uint64_t rest =
        ((key >> 8) & 0xFF) | (std::uint64_t{entry.region_or_hub} << 8) |
        (std::uint64_t{static_cast<std::uint8_t>(entry.file_number & ELEMENT_FILE_MASK)} << 24) |
        (std::uint64_t{entry.line_offset} << 32);
    put_u64(out, address);
    put_u64(out + 7, rest);
}

IndexRecord record_of(const CompiledEntry& entry) {
    std::array<std::uint8_t, INDEX_RECORD_SIZE> bytes;
    encode_entry(entry, bytes.data());
    return decode_record(bytes.data());
}

// The zone list's elements, taken from the records in address order as they
// are written: for each zone its own entry (the first record of zone:zone/0)
// or else its first record, with ELEMENT_HAS_CHILDREN when the zone has more
// records than one.
class ZoneCollector {
  public:
    // A piece of the records, most often a net's: within one zone it is
    // counted and searched for the zone's own entry as a whole.
    void add(std::span<const CompiledEntry> piece) {
        if (piece.empty()) return;
        if (count_ == 0 || zone_of(piece.front()) != zone_of(first_) ||
            zone_of(piece.back()) != zone_of(first_)) {
            for (const CompiledEntry& entry : piece) add(entry);
            return;
        }
        count_ += piece.size();
        if (own_found_ || piece.front().key > own_key_ || piece.back().key < own_key_) return;
        const auto own = std::lower_bound(
            piece.begin(), piece.end(), own_key_,
            [](const CompiledEntry& entry, std::uint64_t key) { return entry.key < key; });
        if (own != piece.end() && own->key == own_key_) {
            own_ = *own;
            own_found_ = true;
        }
    }
    void add(const CompiledEntry& entry) {
        if (count_ == 0 || zone_of(entry) != zone_of(first_)) {
            close_zone();
            first_ = entry;
            const auto zone = static_cast<std::uint16_t>(zone_of(entry));
            own_key_ = pack_address(zone, zone, 0, 0);
            own_found_ = false;
        }
        ++count_;
        if (!own_found_ && entry.key == own_key_) {
            own_ = entry;
            own_found_ = true;
        }
    }
    std::vector<IndexRecord> finish() {
        close_zone();
        return std::move(zones_);
    }

  private:
    static std::uint64_t zone_of(const CompiledEntry& entry) { return entry.key >> 48; }
    void close_zone() {
        if (count_ == 0) return;
        IndexRecord element = record_of(own_found_ ? own_ : first_);
        if (count_ > 1) element.flags |= ELEMENT_HAS_CHILDREN;
        zones_.push_back(element);
        count_ = 0;
    }

    CompiledEntry first_{}, own_{};
    std::uint64_t own_key_ = 0, count_ = 0;
    bool own_found_ = false;
    std::vector<IndexRecord> zones_;
};

// Header, then the records, through one reused buffer written out in whole
// blocks: every write but the last covers whole pages of the file (a write
// that starts or ends inside a page costs the file system more), so a record
// may be split between two writes.
class RecordWriter {
  public:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{64} << 10;
    RecordWriter(int fd, const std::vector<IndexSource>& files)
        : fd_(fd),
          block_(std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK_SIZE + INDEX_RECORD_SIZE)) {
        const std::vector<std::uint8_t> header = encode_header(files);
        static_assert(first_record_offset_for(MAX_NODELIST_FILES) < BLOCK_SIZE);
        std::memcpy(block_.get(), header.data(), header.size());
        used_ = header.size();
    }
    void put(std::span<const CompiledEntry> entries) {
        zones_.add(entries);
        for (const CompiledEntry& entry : entries) {
            encode_entry(entry, block_.get() + used_);
            used_ += INDEX_RECORD_SIZE;
            if (used_ >= BLOCK_SIZE) {
                write_out(BLOCK_SIZE);
                used_ -= BLOCK_SIZE;
                std::memcpy(block_.get(), block_.get() + BLOCK_SIZE, used_);
            }
        }
    }
    // False when a write failed, with errno telling why.
    bool finish() {
        if (used_ > 0) write_out(used_);
        if (!ok_) errno = error_;
        return ok_;
    }
    // The zone list's elements of the records put.
    std::vector<IndexRecord> zones() { return zones_.finish(); }

  private:
    // After a failed write the rest is only encoded: the index will not be kept.
    void write_out(std::size_t size) {
        if (ok_ && !write_all(fd_, reinterpret_cast<const char*>(block_.get()), size)) {
            ok_ = false;
            error_ = errno;
        }
    }

    int fd_;
    ZoneCollector zones_;
    // Room for one block and the record that reaches past it.
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t used_ = 0;
    bool ok_ = true;
    int error_ = 0;
};

// Makes the rename itself last: the directory entry goes to the disk too.
void sync_directory(const std::string& directory) {
    int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// mkstemp creates a file for its owner only; an index is as readable as any
// file this user creates.
void make_readable(int fd) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

// Writes the zone directory of the index just renamed into place, through a
// temporary file of its own. It only spares the browser a search: when it
// cannot be written, none stays that could be mistaken for this index's.
void write_zone_directory(const std::string& prefix, const std::optional<IndexIdentity>& identity,
                          const std::vector<IndexSource>& files,
                          const std::vector<IndexRecord>& zones) {
    const std::string final_path = prefix + ZONE_DIRECTORY_NAME;
    TemporaryIndex temporary;
    bool ok = identity && temporary.create(prefix, ZONE_TEMPORARY_PREFIX);
    if (ok) {
        make_readable(temporary.fd());
        const std::vector<std::uint8_t> bytes =
            encode_zone_directory(*identity, encode_header(files), zones);
        ok = write_all(temporary.fd(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) &&
             ::fsync(temporary.fd()) == 0;
        ok = temporary.close() && ok && temporary.rename_to(final_path);
    }
    if (!ok) ::unlink(final_path.c_str());
}

} // namespace

bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const SortedEntries& entries, std::string& error) {
    return write_index_file(
        directory, files,
        [&](const EntryPieces& put, std::string&) {
            for (const SortedEntries::Piece& piece : entries.pieces()) put(piece);
            return true;
        },
        error);
}

bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const std::function<bool(const EntryPieces& put, std::string& error)>& source,
                      std::string& error) {
    std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    std::string final_path = prefix + INDEX_FILE_NAME;
    remove_stale_leftovers(directory.empty() ? "." : directory, is_index_temporary, false);
    TemporaryIndex temporary;
    if (!temporary.create(prefix)) {
        error = "cannot create a file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    make_readable(temporary.fd());

    RecordWriter writer(temporary.fd(), files);
    if (!source([&](std::span<const CompiledEntry> piece) { writer.put(piece); }, error))
        return false; // the temporary file goes with its object
    // The data reaches the disk before the name does, so that a crash leaves
    // the old index or the whole new one.
    bool ok = writer.finish() && ::fsync(temporary.fd()) == 0;
    int saved = errno;
    // Taken before the rename, which leaves the time of last change as it is.
    const std::optional<IndexIdentity> identity = index_identity(temporary.fd());
    if (!temporary.close() && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && !temporary.rename_to(final_path)) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        error = "cannot write " + final_path + ": " + std::strerror(saved);
        return false;
    }
    write_zone_directory(prefix, identity, files, writer.zones());
    sync_directory(directory);
    return true;
}
