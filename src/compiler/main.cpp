// qvindex: compiles nodelists and pointlists into VIZIR.IDX, and keeps them
// current with nodediffs.
#include <cstdio>

#include "compiler/list_update.h"
#include "compiler/qvindex.h"

int main(int argc, char** argv) {
    CompilerOptions options;
    int status = parse_compiler_arguments(argc, argv, options, stdout, stderr);
    if (status >= 0) return status;
    switch (options.mode) {
    case CompilerMode::APPLY: return run_apply(options, stderr);
    case CompilerMode::UPDATE: return run_update(options, stderr);
    case CompilerMode::COMPILE: break;
    }
    return run_compiler(options, stderr);
}
