// SPDX-License-Identifier: MIT
// Writing a small file whole or not at all: a reader of the name sees either
// the old file or the complete new one, never a part.
#pragma once

#include <cstddef>
#include <string>

// Writes the bytes to a new file beside path, then renames it over path. The
// new file gets the permissions a newly created file would (0666 less the
// umask). 0 on success; otherwise the errno of the step that failed, and path
// is left as it was (no temporary file stays behind).
int write_whole_file(const std::string& path, const void* data, std::size_t size);
