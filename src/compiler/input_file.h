// SPDX-License-Identifier: MIT
// One nodelist or pointlist of the compiler's command line, read once from
// start to end in blocks of INPUT_BLOCK_SIZE bytes, with the DOS time stamp the
// index records. Only the block in hand is in memory, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"

// A block that stays in the processor's cache while the parser takes it:
// 64 KiB took 0.85 x the CPU of 1 MiB on the world list.
constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{64} << 10;

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file of at most 4 GiB (the offsets of the index are 32
    // bits). False with a reason.
    bool open(const std::string& path, std::string& error);

    const DosStamp& stamp() const { return stamp_; }
    std::uint64_t size() const { return size_; }

    // Hands the file's bytes to work in order, one block at a time (block_size
    // bytes, the last one shorter). The bytes are valid only while work runs.
    // False with a reason when a read fails or the file turns out shorter
    // than it was when opened.
    bool read_blocks(const std::function<void(const char* data, std::size_t size)>& work,
                     std::string& error, std::size_t block_size = INPUT_BLOCK_SIZE);

  private:
    FileHandle file_;
    std::uint64_t size_ = 0;
    DosStamp stamp_;
};
