// SPDX-License-Identifier: MIT
#include "compiler/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/index_writer.h"
#include "compiler/signal_cleanup.h"
#include "platform/files.h"

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool open_regular_file(const std::string& path, FileHandle& file, struct stat& info,
                       std::string& error) {
    int fd;
    // Not blocking, so that a named pipe given by mistake is refused, not waited on.
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    FileHandle handle(fd);
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) > UINT32_MAX) {
        error = "larger than 4 GiB, beyond the offsets of the index";
        return false;
    }
    file = std::move(handle);
    return true;
}

bool read_regular_file(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    FileHandle handle;
    struct stat info {};
    if (!open_regular_file(path, handle, info, error)) return false;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t got = handle.read(bytes.data() + done, bytes.size() - done);
        if (got == 0) break;
        done += got;
    }
    if (done != bytes.size()) {
        error = "it changed while it was read";
        bytes.clear();
        return false;
    }
    return true;
}

namespace {

constexpr std::size_t TEMPORARY_RANDOM = 6; // the XXXXXX that mkstemp fills in

bool letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool is_list_temporary_name(std::string_view name) {
    // ".B.NNN.XXXXXX" at the least.
    if (name.size() < 1 + 5 + 1 + TEMPORARY_RANDOM || name.front() != '.') return false;
    const std::size_t random = name.size() - TEMPORARY_RANDOM;
    if (name[random - 1] != '.') return false;
    for (char c : name.substr(random))
        if (!letter_or_digit(c)) return false;
    const std::string_view list = name.substr(1, random - 2);
    const std::size_t dot = list.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || list.size() - dot != 4) return false;
    const std::string extension(list.substr(dot + 1));
    if (::strcasecmp(extension.c_str(), "PNT") == 0) return true;
    for (char c : extension)
        if (c < '0' || c > '9') return false;
    return true;
}

void remove_stale_list_temporaries(const std::string& directory) {
    remove_stale_leftovers(directory, is_list_temporary_name, false);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string directory = directory_of(path);
    remove_stale_list_temporaries(directory);
    std::string temp_path = directory + "/." + base_name(path) + ".XXXXXX";
    int fd = ::mkstemp(temp_path.data());
    if (fd < 0) {
        error = "cannot create a file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    RemoveOnSignal cleanup(temp_path, false);
    // mkstemp creates the file for its owner only; a list is as readable as
    // any file this user creates.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp_path.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp_path.c_str());
        error = "cannot write " + path + ": " + std::strerror(saved);
        return false;
    }
    // The directory is not flushed as well: should the rename not reach the
    // disk before a crash, the old state stands, which is whole too.
    return true;
}
