// SPDX-License-Identifier: MIT
#include "compiler/list_crc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

TEST(ListCrc, KnownCheckValue) {
    // The XMODEM check value of "123456789".
    EXPECT_EQ(list_crc_update(LIST_CRC_INITIAL, "123456789"), 0x31C3);
    EXPECT_EQ(list_crc_update(LIST_CRC_INITIAL, ""), 0);
}

// Bit by bit, as the polynomial defines it, for every length around the
// eight-byte steps of the table, from starts at every alignment, and
// continued from a CRC.
TEST(ListCrc, AgreesWithTheBitwiseDefinition) {
    std::string text;
    std::uint32_t seed = 1;
    for (int i = 0; i < 1100; ++i)
        text.push_back(static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24));
    for (std::size_t start : {0, 1, 5, 8, 13}) {
        std::uint16_t crc = 0x1234 * static_cast<std::uint16_t>(start % 2);
        const std::uint16_t initial = crc;
        for (std::size_t size = 0; start + size <= text.size(); ++size) {
            const char* data = text.data() + start;
            EXPECT_EQ(list_crc_update(initial, data, size), crc) << start << " " << size;
            if (start + size == text.size()) break;
            crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(data[size]) << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    // A long text in pieces of any size gives the CRC of the whole.
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += text;
    const std::uint16_t whole = list_crc_update(0, long_text);
    std::uint16_t pieces = 0;
    for (std::size_t at = 0, size = 1; at < long_text.size(); at += size, size = size * 3 + 1)
        pieces = list_crc_update(pieces, std::string_view(long_text).substr(at, size));
    EXPECT_EQ(pieces, whole);
}

TEST(ListCrc, LineAddsCrLf) {
    EXPECT_EQ(list_crc_line(LIST_CRC_INITIAL, "abc"), list_crc_update(LIST_CRC_INITIAL, "abc\r\n"));
}

TEST(ListCrc, ContinuesAcrossPieces) {
    const std::string text = "1:1/0 Zone line\r\n,2,Some node\r\n";
    const auto whole = list_crc_update(LIST_CRC_INITIAL, text);
    const auto first = list_crc_update(LIST_CRC_INITIAL, text.substr(0, 7));
    EXPECT_EQ(list_crc_update(first, text.substr(7)), whole);
}

TEST(ListCrc, HeaderCrc) {
    struct Case {
        const char* line;
        int crc; // -1: none
    };
    const Case cases[] = {
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", 2616},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616\r\n", 2616},
        {";A fsxNet Nodelist for Friday, March 8, 2024 -- Day number 068 : 65535", 65535},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 65536", -1},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003", -1},
        {";A list : 12x4", -1},
        {"Zone,1,North_America,Somewhere,Sysop,-Unpublished-,300", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        const auto crc = header_crc(c.line);
        if (c.crc < 0)
            EXPECT_FALSE(crc.has_value()) << c.line;
        else
            EXPECT_EQ(crc, std::optional<std::uint16_t>(c.crc)) << c.line;
    }
}

// The real lists of the network carry their CRC: the check must agree with it.
TEST(ListCrc, RealListsMatchTheirHeaders) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/../shared/data/nodelists/";
    int checked = 0;
    for (const char* name : {"nodelist.362", "nodelist.122", "z2daily.067"}) {
        std::ifstream in(dir + name, std::ios::binary);
        if (!in) continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const auto eol = bytes.find('\n');
        ASSERT_NE(eol, std::string::npos) << name;
        const auto announced = header_crc(std::string_view(bytes).substr(0, eol));
        if (!announced) continue;
        // Line by line, so that a copy stored with bare LF ends counts as distributed.
        const std::uint16_t crc = list_body_crc(bytes);
        EXPECT_EQ(crc, *announced) << name;
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no real nodelists with a CRC in " << dir;
}
