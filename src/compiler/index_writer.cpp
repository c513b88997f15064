#include "compiler/index_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nodelist/index_format.h"

namespace {

// A stable radix sort on the bytes of the packed address, least significant
// first. Bytes that are the same in every entry (points of a nodelist, the
// high byte of small zone numbers) cost no pass. Nodelists list nodes under
// their hubs, not in number order, so the input has many short runs.
void radix_sort(std::vector<CompiledEntry>& entries) {
    const std::size_t n = entries.size();
    if (std::is_sorted(
            entries.begin(), entries.end(),
            [](const CompiledEntry& a, const CompiledEntry& b) { return a.key < b.key; }))
        return;
    std::vector<std::array<std::uint32_t, 256>> counts(8);
    for (auto& count : counts) count.fill(0);
    for (const CompiledEntry& e : entries)
        for (int b = 0; b < 8; ++b)
            ++counts[static_cast<std::size_t>(b)][(e.key >> (8 * b)) & 0xFF];

    std::vector<CompiledEntry> buffer(n);
    std::vector<CompiledEntry>* from = &entries;
    std::vector<CompiledEntry>* to = &buffer;
    for (int b = 0; b < 8; ++b) {
        std::array<std::uint32_t, 256>& count = counts[static_cast<std::size_t>(b)];
        if (count[(entries[0].key >> (8 * b)) & 0xFF] == n) continue;
        std::uint32_t position = 0;
        for (std::uint32_t& c : count) {
            std::uint32_t here = c;
            c = position;
            position += here;
        }
        for (const CompiledEntry& e : *from) (*to)[count[(e.key >> (8 * b)) & 0xFF]++] = e;
        std::swap(from, to);
    }
    if (from != &entries) entries.swap(buffer);
}

} // namespace

void sort_entries(std::vector<CompiledEntry>& entries) {
    radix_sort(entries);

    // Within each run of one address, boss lines of a pointlist go when the
    // run holds a real entry of that address.
    std::size_t kept = 0;
    for (std::size_t run = 0; run < entries.size();) {
        std::size_t end = run + 1;
        bool has_real = !entries[run].boss_context;
        while (end < entries.size() && entries[end].key == entries[run].key) {
            has_real = has_real || !entries[end].boss_context;
            ++end;
        }
        for (std::size_t i = run; i < end; ++i)
            if (!has_real || !entries[i].boss_context) entries[kept++] = entries[i];
        run = end;
    }
    entries.resize(kept);
}

namespace {
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
} // namespace

namespace {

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
                 const std::vector<CompiledEntry>& entries) {
    std::vector<std::uint8_t> header = encode_header(files);
    if (!write_all(fd, header.data(), header.size())) return false;
    constexpr std::size_t BLOCK_RECORDS = 4096;
    std::vector<std::uint8_t> block(BLOCK_RECORDS * INDEX_RECORD_SIZE);
    for (std::size_t first = 0; first < entries.size(); first += BLOCK_RECORDS) {
        std::size_t count = std::min(BLOCK_RECORDS, entries.size() - first);
        for (std::size_t i = 0; i < count; ++i)
            encode_entry(entries[first + i], block.data() + INDEX_RECORD_SIZE * i);
        if (!write_all(fd, block.data(), INDEX_RECORD_SIZE * count)) return false;
    }
    return true;
}

} // namespace

bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const std::vector<CompiledEntry>& entries, std::string& error) {
    std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    std::string final_path = prefix + INDEX_FILE_NAME;
    std::string temp_path = prefix + ".VIZIR.IDX.XXXXXX";
    int fd = ::mkstemp(temp_path.data());
    if (fd < 0) {
        error = "cannot create a file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file for its owner only; an index is as readable as
    // any file this user creates.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    bool ok = write_index(fd, files, entries);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp_path.c_str(), final_path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp_path.c_str());
        error = "cannot write " + final_path + ": " + std::strerror(saved);
    }
    return ok;
}
