// SPDX-License-Identifier: MIT
#include "compiler/private_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/atomic_file.h"
#include "compiler/index_writer.h"

namespace {

constexpr std::string_view PRIVATE_PREFIX = "qvindex-";
constexpr std::size_t PRIVATE_RANDOM = 6; // the XXXXXX that mkdtemp fills in

} // namespace

std::string temporary_directory() {
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* value = std::getenv(variable)) {
            struct stat info {};
            if (::stat(value, &info) == 0 && S_ISDIR(info.st_mode)) return value;
            break;
        }
    return "/tmp";
}

bool is_private_directory_name(std::string_view name) {
    return is_temporary_name(name, PRIVATE_PREFIX, PRIVATE_RANDOM);
}

void remove_stale_private_directories(const std::string& temporary) {
    remove_stale_leftovers(temporary, is_private_directory_name, /*directories=*/true);
}

PrivateDirectory::~PrivateDirectory() {
    if (!path_.empty()) remove_tree(path_);
}

const std::string& PrivateDirectory::path(std::string& error) {
    if (!tried_) {
        tried_ = true;
        std::string pattern = temporary_directory();
        if (pattern.back() != '/') pattern += '/';
        pattern += PRIVATE_PREFIX;
        pattern.append(PRIVATE_RANDOM, 'X');
        // The directory and its registration come and go together: a signal
        // in between would leave it behind.
        BlockedCleanupSignals blocked;
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            cleanup_.emplace(path_, true);
        } else {
            error_ = directory_of(pattern) + ": " + std::strerror(errno);
        }
    }
    error = error_;
    return path_;
}
