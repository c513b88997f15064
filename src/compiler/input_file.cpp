// SPDX-License-Identifier: MIT
#include "compiler/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/atomic_file.h"

bool InputFile::open(const std::string& path, std::string& error) {
    file_.close();
    struct stat info {};
    if (!open_regular_file(path, file_, info, error)) return false;
    ::posix_fadvise(file_.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    stamp_ = dos_stamp_of(info.st_mtime);
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Each block is read into one buffer, which the work takes before the next
// read: only the block is in memory. The file is read up to the size it had
// when it was opened; what a writer adds meanwhile belongs to a later
// compile, as the time stamp does. A file cut short meanwhile ends the read
// with an error, so that no index is made from part of it.
bool InputFile::read_blocks(const std::function<void(const char* data, std::size_t size)>& work,
                            std::string& error, std::size_t block_size) {
    const std::size_t step = std::max<std::size_t>(block_size, 1);
    auto buffer = std::make_unique_for_overwrite<char[]>(
        static_cast<std::size_t>(std::min<std::uint64_t>(step, std::max<std::uint64_t>(size_, 1))));
    for (std::uint64_t offset = 0; offset < size_;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(step, size_ - offset));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(file_.fd(), buffer.get() + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (n == 0) {
                error = "it was cut short while it was read";
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        work(buffer.get(), got);
        offset += got;
    }
    return true;
}
