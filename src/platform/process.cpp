// SPDX-License-Identifier: MIT
#include "platform/process.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

std::string program_path(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return argv0 ? argv0 : "";
}

std::string parent_program_name() {
    std::ifstream comm("/proc/" + std::to_string(::getppid()) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) return "";
    std::string result;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == ' ') continue;
        result += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return result;
}

namespace {
std::string& tail_storage() {
    static std::string tail;
    return tail;
}
std::uintptr_t stack_base = 0;
} // namespace

void remember_command_line(int argc, char** argv) {
    std::string& tail = tail_storage();
    tail.clear();
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    stack_base = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

const std::string& command_tail_text() {
    return tail_storage();
}

MemoryFigures memory_figures() {
    MemoryFigures figures;
    struct rlimit limit {};
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::size_t used = stack_base > here ? stack_base - here : 0;
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > used)
        figures.free_stack = static_cast<unsigned>(limit.rlim_cur - used);
    const struct mallinfo2 heap = ::mallinfo2();
    figures.free_near = static_cast<unsigned>(heap.fordblks);
    figures.largest_near = figures.free_near;
    struct sysinfo system {};
    if (::sysinfo(&system) == 0)
        figures.largest_far = static_cast<unsigned long>(system.freeram) * system.mem_unit;
    return figures;
}
