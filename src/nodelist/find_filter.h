// A quick first test for the global find: one sequential read of a nodelist
// file, upper-cased as a whole, and every place the search text occurs in it.
// An entry whose line window holds none of those places cannot match, so its
// line need not be read; the others are tested on their line as before.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "nodelist/index_format.h"
#include "platform/files.h"

class FindFilter {
  public:
    // needle is the upper-cased search text.
    explicit FindFilter(std::string needle);

    // Reads nodelist file file_number (of the index's table) as a whole and
    // finds the needle in it, once per file; the entries of a node's points
    // may alternate between two files. The file position is left anywhere.
    void load(int file_number, FileHandle& file);

    // False only when the line at this record's offset cannot hold the needle.
    bool may_match(const IndexRecord& record) const;

  private:
    std::string needle_;
    bool always_ = false; // texts the window test cannot decide
    // Per file number: whether it was read, and the places of the needle.
    std::array<bool, MAX_NODELIST_FILES + 1> loaded_{};
    std::array<std::vector<std::uint32_t>, MAX_NODELIST_FILES + 1> places_;
};
