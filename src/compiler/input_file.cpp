#include "compiler/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool InputFile::open(const std::string& path, std::string& error) {
    file_.close();
    // Not blocking, so that a FIFO given by mistake is refused below instead
    // of waiting for a writer; for a regular file the flag changes nothing.
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    FileHandle handle(fd);
    struct stat info {};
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
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    stamp_ = dos_stamp_of(info.st_mtime);
    size_ = static_cast<std::uint64_t>(info.st_size);
    file_ = std::move(handle);
    return true;
}

// Reads up to the size the file had when it was opened: what a writer adds
// meanwhile belongs to a later compile, as the time stamp does.
bool InputFile::read_blocks(const std::function<void(const char* data, std::size_t size)>& work,
                            std::string& error, std::size_t block_size) {
    auto block = std::make_unique_for_overwrite<char[]>(block_size);
    std::uint64_t left = size_;
    while (left > 0) {
        std::size_t wanted = left < block_size ? static_cast<std::size_t>(left) : block_size;
        std::size_t got = 0;
        while (got < wanted) {
            ssize_t n = ::read(file_.fd(), block.get() + got, wanted - got);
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
        work(block.get(), got);
        left -= got;
    }
    return true;
}
