// SPDX-License-Identifier: MIT
#include "core/failure.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

Failure in_file(Failure failure, std::string file, int line, std::string what) {
    failure.file = std::move(file);
    failure.line = line;
    failure.what = std::move(what);
    return failure;
}

// The window keeps the design's text; standard error gets one plain line.
TEST(Failure, WindowAndErrorLine) {
    struct Case {
        Failure failure;
        const char* window;
        const char* line;
    };
    const Case cases[] = {
        {failure_of(3, {"Not enough memory"}), "  \r  Not enough memory  \r  ",
         "qvnode: Not enough memory"},
        {failure_of(1, {"Cannot open index", "/x/VIZIR.IDX"}),
         "  \r  Cannot open index  \r  /x/VIZIR.IDX  \r  ",
         "qvnode: Cannot open index: /x/VIZIR.IDX"},
        {failure_of(1, {"Index damaged - recompile", "/x/VIZIR.IDX", "size: 3 bytes"}),
         "  \r  Index damaged - recompile  \r  /x/VIZIR.IDX  \r  size: 3 bytes  \r  ",
         "qvnode: Index damaged - recompile: /x/VIZIR.IDX: size: 3 bytes"},
        // No doubled colon after a line that ends in one.
        {failure_of(10, {"Error in command line:", "Argument longer than 127 characters"}),
         "  \r  Error in command line:  \r  Argument longer than 127 characters  \r  ",
         "qvnode: Error in command line: Argument longer than 127 characters"},
        // A configuration line: the file and line, and what is wrong there.
        {in_file(failure_of(5, {"Error in configuration file in line 7:",
                                "Lexical: syntax error at or near 'X'"}),
                 "/etc/qvnode/qvnode.cfg", 7, "syntax error at or near 'X'"),
         "  \r  Error in configuration file in line 7:  \r  Lexical: syntax error at or near "
         "'X'  \r  ",
         "qvnode: /etc/qvnode/qvnode.cfg:7: syntax error at or near 'X'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(window_text(c.failure), c.window);
        EXPECT_EQ(error_line(c.failure), c.line);
    }
}

} // namespace
