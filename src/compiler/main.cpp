// qvindex: compiles nodelists and pointlists into VIZIR.IDX.
#include <cstdio>

#include "compiler/index_writer.h"
#include "compiler/qvindex.h"

int main(int argc, char** argv) {
    remove_temporary_index_on_signals();
    return qvindex_main(argc, argv, stdout, stderr);
}
