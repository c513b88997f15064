// SPDX-License-Identifier: MIT
#include "compiler/directory_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "compiler/compiler_exit.h"

namespace {

bool lock(int fd, int how) {
    int result;
    do result = ::flock(fd, how);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the lock
}

DirectoryLock::Outcome DirectoryLock::take(const std::string& directory, bool wait, bool quiet,
                                           std::FILE* err, std::string& error) {
    const std::string path =
        (directory.empty() ? std::string(".") : directory) + "/" + LOCK_FILE_NAME;
    // A lock file made by another user may be readable only; a shared
    // reading descriptor can still hold an exclusive flock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        const int first_error = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) errno = first_error;
    }
    if (fd < 0) {
        error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return FAILED;
    }
    if (!lock(fd, LOCK_EX | LOCK_NB)) {
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return FAILED;
        }
        if (!wait) {
            ::close(fd);
            return BUSY;
        }
        if (!quiet) {
            std::fprintf(err, "qvindex: another run is working in %s; waiting for it\n",
                         directory.c_str());
            std::fflush(err);
        }
        if (!lock(fd, LOCK_EX)) {
            error = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return FAILED;
        }
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return LOCKED;
}

int lock_directory_for_run(DirectoryLock& lock, const std::string& directory, bool wait, bool quiet,
                           std::FILE* err) {
    std::string error;
    switch (lock.take(directory, wait, quiet, err, error)) {
    case DirectoryLock::LOCKED: return -1;
    case DirectoryLock::BUSY:
        std::fprintf(err, "qvindex: another run is working in %s (--no-wait): nothing done\n",
                     directory.c_str());
        return COMPILE_SKIPPED;
    case DirectoryLock::FAILED: break;
    }
    std::fprintf(err, "qvindex: %s: nothing done\n", error.c_str());
    return COMPILE_FAILED;
}
