// SPDX-License-Identifier: MIT
// For a test of qvindex: a list that is cut short while it is read. Loaded
// with LD_PRELOAD into the real program, it cuts the file that QV_SHRINK_FILE
// names (its true name) to QV_SHRINK_TO bytes right after the first read
// from it that ends QV_SHRINK_AFTER bytes or more into the file.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    static bool cut = false;
    const ssize_t got = real(fd, buffer, size);
    const char* name = std::getenv("QV_SHRINK_FILE");
    if (cut || got <= 0 || !name) return got;
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return got;
    path[length] = '\0';
    const char* after = std::getenv("QV_SHRINK_AFTER");
    if (std::strcmp(path, name) == 0 &&
        ::lseek(fd, 0, SEEK_CUR) >= (after ? std::atol(after) : 0)) {
        cut = true;
        const char* to = std::getenv("QV_SHRINK_TO");
        if (::truncate(name, to ? std::atol(to) : 0) != 0) std::abort();
    }
    return got;
}
