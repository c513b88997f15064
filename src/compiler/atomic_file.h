// SPDX-License-Identifier: MIT
// Whole files in and out for the list updates: a regular file read at once,
// and a file written whole or not at all (a temporary file in the target's
// directory, flushed to the disk, then renamed over the target).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "platform/files.h"

// The last part of a path, and the directory before it ("." for none).
std::string base_name(const std::string& path);
std::string directory_of(const std::string& path);

// Writes all of size bytes to fd (interrupted writes go on); false with errno.
bool write_all(int fd, const char* data, std::size_t size);

// Opens a regular file of at most 4 GiB (the offsets of the index are 32
// bits) read-only, and gives its status. False with a reason.
bool open_regular_file(const std::string& path, FileHandle& file, struct stat& info,
                       std::string& error);

// Reads a regular file of at most 4 GiB. False with a reason.
bool read_regular_file(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes to path atomically; an interrupted or failed write leaves path
// as it was and no temporary file behind. False with a reason. The stale
// temporary lists of the directory go first.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error);

// The name of write_file_atomically's temporary file for a list: ".", the
// list's name (BASE.NNN or BASE.PNT), "." and six letters or digits.
bool is_list_temporary_name(std::string_view name);

// Removes the temporary lists that runs of this user killed outright left in
// directory, once they are STALE_TEMPORARY_SECONDS old, as the temporary
// indexes go.
void remove_stale_list_temporaries(const std::string& directory);
