// One nodelist or pointlist of the compiler's command line, mapped into memory
// for a single sequential pass, with the DOS time stamp the index records.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/files.h"

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { close(); }

    // Opens and maps a regular file of at most 4 GiB. False with a reason.
    bool open(const std::string& path, std::string& error);
    void close();

    const DosStamp& stamp() const { return stamp_; }

    // Runs work over the file's bytes. False when the file was cut short by
    // someone else while work read it.
    bool scan(const std::function<void(const char* data, std::size_t size)>& work);

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    DosStamp stamp_;
};
