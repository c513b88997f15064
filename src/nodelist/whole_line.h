// SPDX-License-Identifier: MIT
// Whole nodelist lines, however long: the bytes from an entry's offset up to
// its line end (CR, LF or Ctrl-Z) or the end of the file. Every reader of a
// line (the list loads, the status line and the panel, the SELECT filter, the
// global find and the lookups) sees the same whole line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

// The line at offset of a file, without its line end, read in small pieces:
// for one line now and then (the status line after a move of the bar). Empty
// at or beyond the end of the file.
void read_whole_line(FileHandle& file, std::uint64_t offset, std::string& line);

// Lines read through a window of the file, so that entries that follow one
// another in the file cost one read between them.
class WholeLineReader {
  public:
    // A reader for one open nodelist file.
    explicit WholeLineReader(FileHandle& file) : file_(&file) {}
    // A reader for no file yet.
    WholeLineReader() = default;

    // Reads from file from now on (it stays open while lines are read); the
    // window is read afresh.
    void use(FileHandle& file) {
        file_ = &file;
        window_size_ = 0;
    }

    // The line at offset, without its line end. False when the offset lies
    // at or beyond the end of the file.
    bool read(std::uint32_t offset, std::string& line);

  private:
    static constexpr std::size_t WINDOW_SIZE = 64 * 1024;

    // Makes the window start at offset; false when nothing is there.
    bool fill(std::uint64_t offset);

    FileHandle* file_ = nullptr;
    // Not cleared when made: the lookups make a reader for each file.
    std::unique_ptr<char[]> window_ = std::make_unique_for_overwrite<char[]>(WINDOW_SIZE);
    std::uint64_t window_start_ = 0;
    std::size_t window_size_ = 0; // bytes held
    std::size_t read_size_ = 0;   // bytes the last fill asked for
};
