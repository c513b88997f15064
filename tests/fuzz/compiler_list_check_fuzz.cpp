// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes as a list through qvindex --check: the streamed line
// reader, the CRC, the field and flag checks and the duplicate report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "compiler/list_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("list", 0);
    if (fd < 0) return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = write(fd, data + done, size - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    static std::FILE* sink = std::fopen("/dev/null", "w");
    CheckCounts counts;
    std::string error;
    (void)check_list("/proc/self/fd/" + std::to_string(fd), "list", sink, counts, error);
    close(fd);
    return 0;
}
