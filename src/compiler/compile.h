// SPDX-License-Identifier: MIT
// The compile: reads every nodelist and pointlist once, sorts the entries
// once and writes VIZIR.IDX into the directory that holds the lists, under
// that directory's lock. Of several lists of one family and network
// (NODELIST.362 and NODELIST.003) only the newest is compiled; addresses that
// two files list and lists too long for the browser are warned of.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiler_exit.h"

// One compile: the lists and where the index goes.
struct CompileRequest {
    std::vector<std::string> files; // the lists; they lie in the index's directory
    std::string output_directory;   // empty: the directory of the files
    int default_zone = -1;          // zone of regional segments without a Zone line
    bool quiet = false;             // no summary line
    bool wait = true;               // wait for another run that holds the directory's lock
    // Printed after "no nodelist files given" when every file was the index
    // itself: the usage text of the command line that named them.
    const char* usage = "";
};

// Compiles the files, holding the lock of the index's directory; messages go
// to err. Returns a CompilerExit.
int run_compiler(const CompileRequest& request, std::FILE* err);

// The same for a caller that holds the directory's lock already.
int compile_locked(const CompileRequest& request, std::FILE* err);
