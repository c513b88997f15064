// Whole files in and out for the list updates: a regular file read at once,
// and a file written whole or not at all (a temporary file in the target's
// directory, flushed to the disk, then renamed over the target).
#pragma once

#include <string>
#include <string_view>

// Reads a regular file of at most 4 GiB. False with a reason.
bool read_regular_file(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes to path atomically; an interrupted or failed write leaves path
// as it was and no temporary file behind. False with a reason.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error);
