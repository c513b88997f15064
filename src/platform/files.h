// SPDX-License-Identifier: MIT
// File services in the form the rest of the program expects from DOS: the
// canonical path of a name, read-only opening of regular files with the
// case-blind fallback of DOS names, DOS date and time words of a file, and
// deleting a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/types.h>

// The canonical form of a path: absolute, lexically normalised, symbolic links
// resolved for the parts that exist. False for an empty path, a path the system
// refuses, or a result that does not fit out_size (terminator included).
bool truename(const char* path, char* out, std::size_t out_size);

// DOS time and date words (time: hours, minutes, seconds/2; date: years since
// 1980, month, day) of a modification time, taken in UTC whatever the time
// zone; years before 1980 give 1980-01-01 00:00:00.
struct DosStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    friend bool operator==(const DosStamp&, const DosStamp&) = default;
};
DosStamp dos_stamp_of(std::time_t modification_time);

// An open read-only file, closed when the object goes.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Reads up to size bytes at the current position; the count read, or 0 at
    // the end of the file and on errors (interrupted reads are retried).
    std::size_t read(void* buffer, std::size_t size);
    // The same at offset, leaving the position where it was: one call, not a
    // seek and a read.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
    bool seek(std::uint64_t offset);
    std::int64_t length() const; // -1 when unknown
    bool stamp(DosStamp& out) const;

  private:
    int fd_ = -1;
};

// Opens the file read-only. When the name does not exist as given, opens the
// single entry of its directory whose name equals it ignoring ASCII case.
// Only regular files open: anything else (a directory, a device such as
// /dev/zero, a FIFO, a socket) is refused without blocking, as a file that
// cannot be opened.
FileHandle open_read_only(const char* path);

// A regular file read-only as a binary stdio stream (closed with fclose),
// under its name as given; nullptr when it cannot be opened.
std::FILE* open_text_read_only(const char* path);

// Gives the owner write permission, then deletes the file; errors are ignored.
void remove_file(const char* path);
