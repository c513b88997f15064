// SPDX-License-Identifier: MIT
#include "compiler/signal_cleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t CLEANUP_SLOTS = 8;
constexpr std::size_t CLEANUP_PATH_SIZE = 4096;
constexpr std::array<int, 12> CLEANUP_SIGNALS = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,
                                                 SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2,
                                                 SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF};

struct Slot {
    std::atomic<bool> used{false};
    bool directory = false;
    char path[CLEANUP_PATH_SIZE] = {};
};

std::array<Slot, CLEANUP_SLOTS> slots;
int slots_in_use = 0; // changed with the signals blocked
std::array<struct sigaction, CLEANUP_SIGNALS.size()> previous_actions;

struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Only calls that are safe in a signal handler: the handler uses it too.
bool remove_tree_at(int parent, const char* name, int depth) {
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    alignas(linux_dirent64) char buffer[4096];
    for (;;) {
        long size = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (size <= 0) {
            if (size < 0) ok = false;
            break;
        }
        for (long at = 0; at < size;) {
            auto* entry = reinterpret_cast<linux_dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* child = entry->d_name;
            if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
            if (::unlinkat(fd, child, 0) == 0) continue;
            if (depth > 0 && remove_tree_at(fd, child, depth - 1)) continue;
            ok = false;
        }
    }
    ::close(fd);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) ok = false;
    return ok;
}

constexpr int TREE_DEPTH = 8;

// After its own cleanup the handler hands the signal on to whatever handled it
// before (the default action, or another part's cleanup, which then ends the
// program): the signal is raised again once this handler returns.
void on_signal(int number) {
    for (Slot& slot : slots) {
        if (!slot.used.load()) continue;
        if (slot.directory)
            remove_tree_at(AT_FDCWD, slot.path, TREE_DEPTH);
        else
            ::unlink(slot.path);
    }
    for (std::size_t i = 0; i < CLEANUP_SIGNALS.size(); ++i)
        if (CLEANUP_SIGNALS[i] == number) ::sigaction(number, &previous_actions[i], nullptr);
    ::raise(number);
}

} // namespace

BlockedCleanupSignals::BlockedCleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : CLEANUP_SIGNALS) sigaddset(&set, number);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

BlockedCleanupSignals::~BlockedCleanupSignals() {
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

RemoveOnSignal::RemoveOnSignal(const std::string& path, bool directory) {
    if (path.size() >= CLEANUP_PATH_SIZE) return;
    BlockedCleanupSignals blocked;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].used.load()) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].directory = directory;
        slots[i].used.store(true);
        slot_ = static_cast<int>(i);
        break;
    }
    if (slot_ < 0 || slots_in_use++ > 0) return;
    for (std::size_t i = 0; i < CLEANUP_SIGNALS.size(); ++i) {
        ::sigaction(CLEANUP_SIGNALS[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (int number : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, number);
        ::sigaction(CLEANUP_SIGNALS[i], &action, nullptr);
    }
}

RemoveOnSignal::~RemoveOnSignal() {
    if (slot_ < 0) return;
    BlockedCleanupSignals blocked;
    slots[static_cast<std::size_t>(slot_)].used.store(false);
    if (--slots_in_use > 0) return;
    for (std::size_t i = 0; i < CLEANUP_SIGNALS.size(); ++i)
        if (previous_actions[i].sa_handler != SIG_IGN)
            ::sigaction(CLEANUP_SIGNALS[i], &previous_actions[i], nullptr);
}

bool remove_tree(const std::string& path) {
    return remove_tree_at(AT_FDCWD, path.c_str(), TREE_DEPTH);
}

bool is_temporary_name(std::string_view name, std::string_view prefix, std::size_t random) {
    if (name.size() != prefix.size() + random || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

void remove_stale_leftovers(const std::string& directory, bool (*is_leftover)(std::string_view),
                            bool directories) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_leftover(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A live run makes a directory in its private directory for each
        // archive it unpacks, so a directory's own time is that of its last.
        if ((directories ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) &&
            info.st_uid == ::geteuid() && now - info.st_mtime > STALE_TEMPORARY_SECONDS) {
            if (directories)
                remove_tree_at(::dirfd(dir), entry->d_name, TREE_DEPTH);
            else
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}
