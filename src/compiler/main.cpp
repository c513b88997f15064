// qvindex: compiles nodelists and pointlists into VIZIR.IDX.
#include <cstdio>

#include "compiler/qvindex.h"

int main(int argc, char** argv) {
    CompilerOptions options;
    int status = parse_compiler_arguments(argc, argv, options, stdout, stderr);
    if (status >= 0) return status;
    return run_compiler(options, stderr);
}
