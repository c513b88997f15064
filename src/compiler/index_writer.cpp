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
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/atomic_file.h"
#include "compiler/signal_cleanup.h"
#include "nodelist/index_format.h"

namespace {

using Counts = EntryStore::ByteCounts;

unsigned byte_of(std::uint64_t key, int b) {
    return static_cast<unsigned>(key >> (8 * b)) & 0xFF;
}

// Turns one byte's counts into the first position of each byte value.
void positions_from_counts(std::array<std::size_t, 256>& count) {
    std::size_t position = 0;
    for (std::size_t& c : count) {
        std::size_t here = c;
        c = position;
        position += here;
    }
}

} // namespace

// A stable radix sort on the bytes of the packed address, least significant
// first. Bytes that are the same in every entry (points of a nodelist, the
// high byte of small zone numbers) cost no pass. Nodelists list nodes under
// their hubs, not in number order, so the input has many short runs. The
// store's own block is the first buffer, so the entries are never copied
// but by the passes themselves, and the second buffer is left uncleared.
SortedEntries sort_entries(EntryStore& store) {
    const std::size_t n = store.size();
    if (n == 0) return {};
    Counts counts = store.byte_counts();
    std::vector<int> passes;
    if (!store.in_order()) {
        const std::uint64_t first_key = store.begin()->key;
        for (int b = 0; b < 8; ++b)
            if (counts[static_cast<std::size_t>(b)][byte_of(first_key, b)] != n)
                passes.push_back(b);
    }
    EntryBuffer result = store.release();
    if (!passes.empty()) {
        EntryBuffer other = allocate_entries(n);
        for (int b : passes) {
            auto& count = counts[static_cast<std::size_t>(b)];
            positions_from_counts(count);
            const CompiledEntry* from = result.get();
            CompiledEntry* to = other.get();
            for (std::size_t i = 0; i < n; ++i) to[count[byte_of(from[i].key, b)]++] = from[i];
            std::swap(result, other);
        }
    }

    // Within each run of one address, boss lines of a pointlist go when the
    // run holds a real entry of that address.
    CompiledEntry* entries = result.get();
    std::size_t kept = 0;
    for (std::size_t run = 0; run < n;) {
        std::size_t end = run + 1;
        bool has_real = !entries[run].boss_context;
        while (end < n && entries[end].key == entries[run].key) {
            has_real = has_real || !entries[end].boss_context;
            ++end;
        }
        for (std::size_t i = run; i < end; ++i)
            if (!has_real || !entries[i].boss_context) entries[kept++] = entries[i];
        run = end;
    }
    return SortedEntries(std::move(result), kept);
}

// ---------------------------------------------------------------- lists the browser refuses

std::vector<OversizedList> oversized_lists(std::span<const CompiledEntry> sorted,
                                           std::size_t max_elements) {
    std::vector<OversizedList> found;
    if (sorted.empty()) return found;
    auto check = [&](OversizedList::Kind kind, std::size_t first, std::size_t count) {
        if (count > max_elements)
            found.push_back({kind, sorted[first].key, sorted[first].file_number, count});
    };
    // The first record of the current zone, net and node, and the elements
    // counted in each so far. One comparison per record in the common case.
    std::size_t zone = 0, net = 0, node = 0;
    std::size_t zones = 1, nets = 1, nodes = 1;
    for (std::size_t i = 1; i <= sorted.size(); ++i) {
        const bool end = i == sorted.size();
        const std::uint64_t key = end ? 0 : sorted[i].key;
        const std::uint64_t before = sorted[i - 1].key;
        if (!end && key >> 16 == before >> 16) continue; // the same node
        check(OversizedList::POINTS_OF_NODE, node, i - node);
        node = i;
        if (!end && key >> 32 == before >> 32) {
            ++nodes;
            continue;
        }
        check(OversizedList::NODES_OF_NET, net, nodes);
        net = i;
        nodes = 1;
        if (!end && key >> 48 == before >> 48) {
            ++nets;
            continue;
        }
        check(OversizedList::NETS_OF_ZONE, zone, nets);
        zone = i;
        nets = 1;
        if (!end) ++zones;
    }
    check(OversizedList::ZONES, 0, zones);
    return found;
}

// ---------------------------------------------------------------- the temporary index

namespace {

constexpr std::string_view TEMPORARY_PREFIX = ".VIZIR.IDX.";
constexpr std::size_t TEMPORARY_RANDOM = 6; // the XXXXXX that mkstemp fills in

bool is_temporary_name(std::string_view name) {
    if (name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_RANDOM ||
        name.substr(0, TEMPORARY_PREFIX.size()) != TEMPORARY_PREFIX)
        return false;
    for (char c : name.substr(TEMPORARY_PREFIX.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Removes the temporary indexes that interrupted runs of this user left in the
// directory, once they are old enough that no live run can still be writing them.
void remove_stale_temporaries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_name(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            now - info.st_mtime > STALE_TEMPORARY_SECONDS)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// The temporary file of one write: created in the index's directory, removed
// again unless it was renamed into place, by the destructor or by a signal.
class TemporaryIndex {
  public:
    bool create(const std::string& prefix) {
        std::string pattern = prefix + std::string(TEMPORARY_PREFIX) + "XXXXXX";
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

void encode_entry(const CompiledEntry& entry, std::uint8_t* out) {
    IndexRecord record;
    record.address.zone = static_cast<std::uint16_t>(entry.key >> 48);
    record.address.net = static_cast<std::uint16_t>(entry.key >> 32);
    record.address.node = static_cast<std::uint16_t>(entry.key >> 16);
    record.address.point = static_cast<std::uint16_t>(entry.key);
    record.region_or_hub = entry.region_or_hub;
    record.flags = entry.file_number & ELEMENT_FILE_MASK;
    record.line_offset = entry.line_offset;
    encode_record(record, out);
}

// Header, then the records in blocks of one reused buffer.
bool write_index(int fd, const std::vector<IndexSource>& files,
                 std::span<const CompiledEntry> entries) {
    std::vector<std::uint8_t> header = encode_header(files);
    if (!write_all(fd, reinterpret_cast<const char*>(header.data()), header.size())) return false;
    constexpr std::size_t BLOCK_RECORDS = 4096;
    std::vector<std::uint8_t> block(BLOCK_RECORDS * INDEX_RECORD_SIZE);
    for (std::size_t first = 0; first < entries.size(); first += BLOCK_RECORDS) {
        std::size_t count = std::min(BLOCK_RECORDS, entries.size() - first);
        for (std::size_t i = 0; i < count; ++i)
            encode_entry(entries[first + i], block.data() + INDEX_RECORD_SIZE * i);
        if (!write_all(fd, reinterpret_cast<const char*>(block.data()), INDEX_RECORD_SIZE * count))
            return false;
    }
    return true;
}

// Makes the rename itself last: the directory entry goes to the disk too.
void sync_directory(const std::string& directory) {
    int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      std::span<const CompiledEntry> entries, std::string& error) {
    std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    std::string final_path = prefix + INDEX_FILE_NAME;
    remove_stale_temporaries(directory.empty() ? "." : directory);
    TemporaryIndex temporary;
    if (!temporary.create(prefix)) {
        error = "cannot create a file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file for its owner only; an index is as readable as
    // any file this user creates.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temporary.fd(), 0666 & ~mask);

    // The data reaches the disk before the name does, so that a crash leaves
    // the old index or the whole new one.
    bool ok = write_index(temporary.fd(), files, entries) && ::fsync(temporary.fd()) == 0;
    int saved = errno;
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
    sync_directory(directory);
    return true;
}
