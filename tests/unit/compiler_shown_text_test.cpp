// SPDX-License-Identifier: MIT
#include "compiler/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes that would steer a terminal are shown, never sent; the rest reads as
// the code page 437 text of a nodelist.
TEST(ShownText, ControlsAsHexAndTheRestAsCodePage437) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    for (const Case& c : {
             Case{"NODEDIFF.010", "NODEDIFF.010"}, Case{"", ""},
             Case{"\x1b]2;OWNED\a\x1b[2J", "\\x1B]2;OWNED\\x07\\x1B[2J"},
             Case{"line\r\nnext\tend", "line\\x0D\\x0Anext\\x09end"},
             Case{std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
             Case{"M\x81ller \x9b"
                  "31m",
                  "M\xc3\xbcller \xc2\xa2"
                  "31m"},                                                  // ü, ¢: no 8-bit CSI
             Case{"\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"}, // ╔═╗
         })
        EXPECT_EQ(shown_text(c.bytes), c.shown) << c.shown;
}

} // namespace
