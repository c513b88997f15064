// Sorts the entries of all files by address and writes VIZIR.IDX: the header,
// the file table and the records, through a temporary file that is renamed
// into place, so that a reader never sees half an index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/nodelist_parser.h"
#include "platform/files.h"

struct IndexSource {
    std::string name; // the file's name without its directory, at most 12 characters
    DosStamp stamp;
};

// Sorts entries by address, keeping the file order of equal addresses, and
// drops the pointlist boss lines that a nodelist lists as well.
void sort_entries(std::vector<CompiledEntry>& entries);

// Writes the index of sorted entries to directory/VIZIR.IDX atomically.
// False with a reason on failure.
bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const std::vector<CompiledEntry>& entries, std::string& error);
