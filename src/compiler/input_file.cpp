#include "compiler/input_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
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

namespace {

sigjmp_buf cut_short;
void on_bus_error(int) {
    siglongjmp(cut_short, 1);
}

// The window mapped at the moment, for the way out after SIGBUS.
void* volatile mapped_window = MAP_FAILED;
volatile std::size_t mapped_length = 0;

bool map_windows(int fd, std::uint64_t size, std::size_t step,
                 const std::function<void(const char* data, std::size_t size)>& work,
                 std::string& error) {
    for (std::uint64_t offset = 0; offset < size; offset += step) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(step, size - offset));
        void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                              static_cast<off_t>(offset));
        if (window == MAP_FAILED) {
            error = std::strerror(errno);
            return false;
        }
        mapped_length = length;
        mapped_window = window;
        work(static_cast<const char*>(window), length);
        mapped_window = MAP_FAILED;
        ::munmap(window, length);
    }
    return true;
}

} // namespace

// Each block is a window of the file mapped for the time work takes it: the
// bytes are not copied, and only the window is resident. The file is read up
// to the size it had when it was opened; what a writer adds meanwhile belongs
// to a later compile, as the time stamp does. A file cut short meanwhile
// raises SIGBUS on the missing bytes.
bool InputFile::read_blocks(const std::function<void(const char* data, std::size_t size)>& work,
                            std::string& error, std::size_t block_size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t step = std::max(page, block_size / page * page);
    struct sigaction bus {
    }, previous{};
    bus.sa_handler = on_bus_error;
    sigemptyset(&bus.sa_mask);
    ::sigaction(SIGBUS, &bus, &previous);
    bool complete = false;
    if (sigsetjmp(cut_short, 1) == 0) {
        complete = map_windows(file_.fd(), size_, step, work, error);
    } else {
        error = "it was cut short while it was read";
        if (mapped_window != MAP_FAILED) ::munmap(mapped_window, mapped_length);
        mapped_window = MAP_FAILED;
    }
    ::sigaction(SIGBUS, &previous, nullptr);
    return complete;
}
