#include "compiler/input_file.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Mapping the file instead of reading it into fresh memory spares copying it
// and zeroing a buffer for it; the pass over it is the same one sequential read.
bool InputFile::open(const std::string& path, std::string& error) {
    close();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    stamp_ = dos_stamp_of(info.st_mtime);
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return true;
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        error = std::strerror(errno);
        size_ = 0;
        return false;
    }
    ::madvise(map, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(map);
    return true;
}

void InputFile::close() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

namespace {
sigjmp_buf cut_short;
void on_bus_error(int) {
    siglongjmp(cut_short, 1);
}
} // namespace

bool InputFile::scan(const std::function<void(const char* data, std::size_t size)>& work) {
    if (size_ == 0) {
        work("", 0);
        return true;
    }
    // Bytes of a mapped file that is truncated meanwhile raise SIGBUS.
    struct sigaction bus {
    }, previous{};
    bus.sa_handler = on_bus_error;
    sigemptyset(&bus.sa_mask);
    ::sigaction(SIGBUS, &bus, &previous);
    bool complete = sigsetjmp(cut_short, 1) == 0;
    if (complete) work(data_, size_);
    ::sigaction(SIGBUS, &previous, nullptr);
    return complete;
}
