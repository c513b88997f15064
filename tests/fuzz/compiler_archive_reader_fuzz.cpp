// SPDX-License-Identifier: MIT
// Unpacks arbitrary bytes as an archive, as qvindex --update does with every
// file of an inbound, under small limits. Whatever the bytes: only regular
// files land, each directly in the directory it was given, within the
// limits; nothing lands anywhere else; a failure keeps nothing and says why;
// the directory is asked for only when something is to be written into it.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/archive_reader.h"
#include "compiler/signal_cleanup.h"

namespace {

constexpr UnpackLimits FUZZ_LIMITS{.member = 256 * 1024, .archive = 1024 * 1024};

// The names in a directory, "." and ".." left out.
std::set<std::string> names_in(const std::string& path) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// A directory of this process's own, holding the input file and the
// directory it is unpacked into; it goes when the process ends.
struct WorkDirectory {
    WorkDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfuzz-archive-XXXXXX";
        if (!::mkdtemp(path.data())) std::abort();
    }
    ~WorkDirectory() { remove_tree(path); }
    std::string path;
};

const std::string& work_directory() {
    static const WorkDirectory work;
    return work.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& work = work_directory();
    const std::string input = work + "/input";
    const std::string into = work + "/into";
    int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t written = ::write(fd, data + done, size - done);
        if (written <= 0) std::abort();
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);

    int asked = 0;
    UnpackReport report = unpack_archive(
        input,
        [&](std::string&) {
            ++asked;
            if (::mkdir(into.c_str(), 0700) != 0) std::abort();
            return into;
        },
        FUZZ_LIMITS);

    if (asked > 1) __builtin_trap();
    if (names_in(work) != std::set<std::string>{"input"} &&
        names_in(work) != std::set<std::string>{"input", "into"})
        __builtin_trap();
    const std::set<std::string> landed = names_in(into);
    if (report.outcome == UnpackReport::UNPACKED) {
        std::set<std::string> members;
        std::uint64_t total = 0;
        for (const UnpackedMember& member : report.members) {
            if (member.name.empty() || member.name == "." || member.name == ".." ||
                member.name.find('/') != std::string::npos ||
                member.path != into + "/" + member.name)
                __builtin_trap();
            struct stat info {};
            if (::lstat(member.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                static_cast<std::uint64_t>(info.st_size) > FUZZ_LIMITS.member)
                __builtin_trap();
            total += static_cast<std::uint64_t>(info.st_size);
            if (!members.insert(member.name).second) __builtin_trap();
        }
        if (total > FUZZ_LIMITS.archive || landed != members) __builtin_trap();
        if (!report.members.empty() && asked != 1) __builtin_trap();
        if (report.members.empty() && asked == 1 && report.refused.empty()) __builtin_trap();
    } else {
        if (!landed.empty() || !report.members.empty()) __builtin_trap();
        if (report.outcome != UnpackReport::EMPTY && report.error.empty()) __builtin_trap();
        if (report.outcome == UnpackReport::EMPTY && asked != 0) __builtin_trap();
    }
    remove_tree(into);
    return 0;
}
