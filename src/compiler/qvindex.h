// SPDX-License-Identifier: MIT
// The qvindex program: its command line and one run, which reads every
// nodelist and pointlist once, sorts the entries once and writes VIZIR.IDX
// into the directory that holds the lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum CompilerExit {
    COMPILE_OK = 0,
    COMPILE_FAILED = 1,    // a file could not be read or written, or nothing usable was read
    COMPILE_USAGE = 2,     // a wrong option, file name or directory
    COMPILE_SKIPPED = 3,   // --update: a diff, archive or list was skipped, the index holds the
                           // rest; or another run holds the directory (--no-wait)
    COMPILE_NO_MEMORY = 4, // an allocation failed
};

enum class CompilerMode {
    COMPILE, // compile the files
    APPLY,   // --apply: apply a nodediff to a list
    UPDATE,  // --update: unpack, apply and compile a directory
    CHECK,   // --check: report how the lists keep to the format; writes nothing
    CHANGES, // --changes OLD NEW: what changed between two lists
};

struct CompilerOptions {
    CompilerMode mode = CompilerMode::COMPILE;
    std::string diff;               // --apply DIFF
    std::string update_directory;   // --update DIR
    bool prune = false;             // --update: remove superseded lists and applied diffs
    std::string output_directory;   // empty: the directory of the files
    int default_zone = -1;          // zone of regional segments without a Zone line
    bool quiet = false;             // no summary line
    bool wait = true;               // wait for another run that holds the directory's lock
    std::vector<std::string> files; // the lists to compile or check; for --apply the one LIST

    // --changes, alone or with --update: the report of what changed, narrowed
    // to the zone of --zone and the net of --net.
    bool changes = false;
    bool json = false;                          // --json: the report as JSON
    std::optional<std::uint16_t> net_zone, net; // --net ZONE:NET
};

// Parses the command line. Returns -1 when the run should go on, otherwise the
// exit status (0 after --help or --version).
int parse_compiler_arguments(int argc, char** argv, CompilerOptions& options, std::FILE* out,
                             std::FILE* err);

// Compiles the files, holding the lock of the index's directory; messages go
// to err. Of several lists of one family and network (NODELIST.362 and
// NODELIST.003) only the newest is compiled. Returns a CompilerExit.
int run_compiler(const CompilerOptions& options, std::FILE* err);

// The same for a caller that holds the directory's lock already.
int compile_locked(const CompilerOptions& options, std::FILE* err);

// The whole program: the command line, then the run of its mode. A failed
// allocation anywhere ends it with a message and COMPILE_NO_MEMORY.
int qvindex_main(int argc, char** argv, std::FILE* out, std::FILE* err);
