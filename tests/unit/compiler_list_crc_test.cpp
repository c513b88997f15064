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
        std::string_view body = std::string_view(bytes).substr(eol + 1);
        if (const auto eof = body.find('\x1a'); eof != std::string_view::npos)
            body = body.substr(0, eof);
        // Line by line, so that a copy stored with bare LF ends counts as distributed.
        std::uint16_t crc = LIST_CRC_INITIAL;
        while (!body.empty()) {
            auto end = body.find('\n');
            std::string_view line = body.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            crc = list_crc_line(crc, line);
            body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        }
        EXPECT_EQ(crc, *announced) << name;
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no real nodelists with a CRC in " << dir;
}

// Eight bytes a step must give what one bit at a time gives, for every length.
TEST(ListCrc, AgreesWithTheBitwiseDefinition) {
    auto bitwise = [](std::uint16_t crc, const std::string& bytes) {
        for (unsigned char byte : bytes) {
            crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    std::string bytes;
    std::uint32_t seed = 7;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    for (std::size_t length = 0; length <= bytes.size(); ++length)
        for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xBEEF}})
            ASSERT_EQ(list_crc_update(start, bytes.data(), length),
                      bitwise(start, bytes.substr(0, length)))
                << length;
}
