// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

bool truename(const char* path, char* out, std::size_t out_size) {
    if (!path || !*path || out_size == 0) return false;
    std::error_code error;
    // weakly_canonical leaves a path relative when none of it exists yet.
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return false;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    if (error) return false;
    std::string text = canonical.lexically_normal().string();
    // weakly_canonical keeps a trailing separator of directories ("a/b/"); the
    // callers append their own.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty() || text.size() + 1 > out_size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// In UTC, not local time: the compiler and the reader may run in different
// time zones (a cron job in UTC, a user in Berlin) and must agree on a stamp.
DosStamp dos_stamp_of(std::time_t modification_time) {
    std::tm utc{};
    if (!gmtime_r(&modification_time, &utc) || utc.tm_year < 80)
        return {0, (0 << 9) | (1 << 5) | 1};
    DosStamp stamp;
    stamp.time =
        static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    int years = utc.tm_year - 80;
    if (years > 127) years = 127;
    stamp.date = static_cast<std::uint16_t>((years << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    return stamp;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::size_t FileHandle::read(void* buffer, std::size_t size) {
    if (fd_ < 0) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd_, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t FileHandle::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    if (fd_ < 0) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool FileHandle::seek(std::uint64_t offset) {
    return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t FileHandle::length() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

bool FileHandle::stamp(DosStamp& out) const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
    out = dos_stamp_of(info.st_mtime);
    return true;
}

namespace {
// Only a regular file is opened: a device, a FIFO or a socket could block the
// opening or never end (/dev/zero as an index), a directory reads nothing.
// Non-blocking until fstat has said what it is, so that a FIFO without a
// writer does not stop the program in open().
int open_plain(const char* path) {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
} // namespace

std::FILE* open_text_read_only(const char* path) {
    FileHandle file(open_plain(path));
    if (!file.is_open()) return nullptr;
    std::FILE* stream = ::fdopen(file.fd(), "rb");
    if (stream) file.release();
    return stream;
}

FileHandle open_read_only(const char* path) {
    int fd = open_plain(path);
    if (fd >= 0 || errno != ENOENT) return FileHandle(fd);

    std::string text(path);
    std::size_t slash = text.rfind('/');
    std::string directory = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty()) return FileHandle();

    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return FileHandle();
    std::string match;
    int matches = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            match = entry->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    if (matches != 1) return FileHandle();
    std::string found = slash == std::string::npos ? match : directory + match;
    return FileHandle(open_plain(found.c_str()));
}

void remove_file(const char* path) {
    struct stat info {};
    if (::stat(path, &info) == 0) ::chmod(path, info.st_mode | S_IWUSR);
    ::unlink(path);
}
