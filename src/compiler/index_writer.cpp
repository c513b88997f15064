#include "compiler/index_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nodelist/index_format.h"

void sort_entries(std::vector<CompiledEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CompiledEntry& a, const CompiledEntry& b) { return a.key < b.key; });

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

std::vector<std::uint8_t> build_index(const std::vector<IndexSource>& files,
                                      const std::vector<CompiledEntry>& entries) {
    std::size_t first = first_record_offset_for(files.size());
    std::vector<std::uint8_t> bytes(first + INDEX_RECORD_SIZE * entries.size());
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
    std::uint8_t* out = bytes.data() + first;
    for (const CompiledEntry& entry : entries) {
        IndexRecord record;
        record.address.zone = static_cast<std::uint16_t>(entry.key >> 48);
        record.address.net = static_cast<std::uint16_t>(entry.key >> 32);
        record.address.node = static_cast<std::uint16_t>(entry.key >> 16);
        record.address.point = static_cast<std::uint16_t>(entry.key);
        record.region_or_hub = entry.region_or_hub;
        record.flags = entry.file_number & ELEMENT_FILE_MASK;
        record.line_offset = entry.line_offset;
        encode_record(record, out);
        out += INDEX_RECORD_SIZE;
    }
    return bytes;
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

bool write_index_file(const std::string& directory, const std::vector<std::uint8_t>& bytes,
                      std::string& error) {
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

    bool ok = write_all(fd, bytes.data(), bytes.size());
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
