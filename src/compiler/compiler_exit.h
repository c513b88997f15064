// SPDX-License-Identifier: MIT
// The exit status of a run of qvindex, one set for every mode: the command
// line, the compile and the modes that end in a compile all return these.
#pragma once

enum CompilerExit {
    COMPILE_OK = 0,
    COMPILE_FAILED = 1,    // a file could not be read or written, or nothing usable was read
    COMPILE_USAGE = 2,     // a wrong option, file name or directory
    COMPILE_SKIPPED = 3,   // --update: a diff, archive or list was skipped, the index holds the
                           // rest; or another run holds the directory (--no-wait)
    COMPILE_NO_MEMORY = 4, // an allocation failed
};
