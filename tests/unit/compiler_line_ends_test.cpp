// SPDX-License-Identifier: MIT
#include "compiler/line_ends.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What a line end finder must give: every LF before the first Ctrl-Z, found
// one byte at a time.
LineEnds expected(const std::string& text, std::vector<std::uint16_t>& ends) {
    ends.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 0x1A) return {ends.size(), i};
        if (text[i] == '\n') ends.push_back(static_cast<std::uint16_t>(i));
    }
    return {ends.size(), text.size()};
}

// Texts of every size up to a whole block, at three alignments: lines of nodelist length, lines of
// one byte (many ends together), runs of LF, and a Ctrl-Z anywhere, also in the last bytes. Bytes
// that differ from LF and Ctrl-Z in one bit only (CR, 0x0B, 0x1B, 0x8A) are mixed in.
TEST(LineEnds, FindsEveryLfBeforeTheFirstCtrlZ) {
    std::uint32_t seed = 11;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char near_misses[] = {'\r', 0x0B, 0x1B, static_cast<char>(0x8A), 'A', ','};
    std::vector<char> buffer(LINE_SCAN_BLOCK + 64);
    std::vector<std::uint16_t> want;
    std::vector<std::uint16_t> got(LINE_SCAN_ROOM);
    std::size_t tried = 0;
    for (int density : {90, 2, 1}) {
        for (std::size_t size = 0; size <= LINE_SCAN_BLOCK; size += size < 200 ? 1 : 61) {
            std::string text(size, 'x');
            for (char& c : text) {
                const unsigned r = next();
                c = r % static_cast<unsigned>(density) == 0
                        ? '\n'
                        : near_misses[r / 7 % sizeof near_misses];
            }
            for (std::size_t z : {size, size / 2, size - size % 64, size ? size - 1 : 0}) {
                std::string cut = text;
                if (z < size) cut[z] = 0x1A;
                for (std::size_t align : {0, 1, 63}) {
                    std::memcpy(buffer.data() + align, cut.data(), cut.size());
                    const LineEnds want_ends = expected(cut, want);
                    const LineEnds got_ends =
                        find_line_ends(buffer.data() + align, size, got.data());
                    ASSERT_EQ(got_ends.text_size, want_ends.text_size) << size << " " << z;
                    ASSERT_EQ(got_ends.count, want_ends.count) << size << " " << z;
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                        << size << " " << z << " " << align;
                    ++tried;
                }
            }
        }
    }
    EXPECT_GT(tried, 1000u);
}

// A nodelist's line ends, CR LF and LF, and the Ctrl-Z that ends it.
TEST(LineEnds, EndsOfANodelist) {
    const std::string text = "Zone,2,Z\r\n,1,A\n\n;c\r\n\x1A,2,B\n";
    std::vector<std::uint16_t> got(LINE_SCAN_ROOM);
    const LineEnds ends = find_line_ends(text.data(), text.size(), got.data());
    EXPECT_EQ(ends.text_size, 20u);
    ASSERT_EQ(ends.count, 4u);
    EXPECT_EQ((std::vector<std::uint16_t>(got.begin(), got.begin() + 4)),
              (std::vector<std::uint16_t>{9, 14, 15, 19}));
}

} // namespace
