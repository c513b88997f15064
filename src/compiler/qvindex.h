// SPDX-License-Identifier: MIT
// The qvindex program's command line: its options, usage and help, and the
// run of the mode it asks for: the compile (compile.h), --apply and --update
// (list_update.h), --check (list_check.h) or --changes (list_changes.h).
#pragma once

#include <cstdio>

#include "compiler/compile.h"
#include "compiler/compiler_exit.h"
#include "compiler/compiler_options.h"

// Parses the command line. Returns -1 when the run should go on, otherwise the
// exit status (0 after --help or --version).
int parse_compiler_arguments(int argc, char** argv, CompilerOptions& options, std::FILE* out,
                             std::FILE* err);

// The compile that a plain command line (no mode option) asks for.
CompileRequest compile_request(const CompilerOptions& options);

// The whole program: the command line, then the run of its mode. A failed
// allocation anywhere ends it with a message and COMPILE_NO_MEMORY.
int qvindex_main(int argc, char** argv, std::FILE* out, std::FILE* err);
