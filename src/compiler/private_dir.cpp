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

constexpr const char* PRIVATE_PREFIX = "qvindex-";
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

bool is_private_directory_name(const std::string& name) {
    const std::size_t prefix = std::strlen(PRIVATE_PREFIX);
    if (name.size() != prefix + PRIVATE_RANDOM || name.compare(0, prefix, PRIVATE_PREFIX) != 0)
        return false;
    for (char c : name.substr(prefix))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

void remove_stale_private_directories(const std::string& temporary) {
    DIR* dir = ::opendir(temporary.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    std::string base = temporary;
    if (base.empty() || base.back() != '/') base += '/';
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_private_directory_name(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A live run makes a directory in it for each archive it unpacks, so
        // the directory's own time is that of its last archive.
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            now - info.st_mtime > STALE_TEMPORARY_SECONDS)
            remove_tree(base + entry->d_name);
    }
    ::closedir(dir);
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
