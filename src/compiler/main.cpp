// SPDX-License-Identifier: MIT
// qvindex: compiles nodelists and pointlists into VIZIR.IDX, and keeps them
// current with nodediffs.
#include <cstdio>

#include "compiler/qvindex.h"

int main(int argc, char** argv) {
    return qvindex_main(argc, argv, stdout, stderr);
}
