// SPDX-License-Identifier: MIT
// qvindex --check on small lists with one fault of each kind, on a clean
// list, on line ends that a block boundary splits, and on the real lists.
#include "compiler/list_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/list_crc.h"
#include "compiler/qvindex.h"

namespace {

namespace fs = std::filesystem;

class ListCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-check-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The report of run_list_check, and its exit status.
    std::pair<int, std::vector<std::string>> check(const std::vector<std::string>& files) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        const int status = run_list_check(files, out, out);
        std::fclose(out);
        std::vector<std::string> lines;
        std::string all(text, size);
        std::free(text);
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find('\n', start);
            lines.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return {status, lines};
    }

    std::string dir_;
};

// A list whose first line carries the CRC of its body.
std::string with_header(const std::string& body) {
    const std::string text =
        ";A Test List for Friday, March 7, 2025 -- Day number 066 : 00000\r\n" + body;
    const std::uint16_t crc = list_body_crc(text);
    return ";A Test List for Friday, March 7, 2025 -- Day number 066 : " + list_crc_text(crc) +
           "\r\n" + body + "\x1a";
}

TEST_F(ListCheck, ACleanListReportsNothing) {
    const std::string path =
        write("CLEAN.001",
              with_header(
                  ";S a comment\r\n"
                  "Zone,2,Zone_Two,Town,Zed,-Unpublished-,300,CM,INA:z2.example,IBN,ITN:2323\r\n"
                  "Host,5020,Net,Town,Ann,7-095-555-0100,9600,CM,XA,V34,Txa\r\n"
                  ",1,Node,Town,Bob,-Unpublished-,300,ICM,IBN:[2001:db8::1]:24556,INO4,U,NEC\r\n"));
    const auto [status, lines] = check({path});
    EXPECT_EQ(status, CHECK_CLEAN);
    EXPECT_EQ(lines,
              std::vector<std::string>{"qvindex: " + path + ": 5 lines, 0 errors, 0 warnings"});
}

TEST_F(ListCheck, OneFaultOfEachKind) {
    std::string long_line = ",30,Long,Town,Ann,-Unpublished-,300,CM";
    while (long_line.size() < 170) long_line += ",XA";
    const std::size_t long_length = long_line.size();
    long_line += "\r\n";
    const std::string path = write(
        "FAULTS.001",
        ";A Faults -- Day number 066 : 00001\r\n"                 // 1 wrong CRC
        ",1,Lost,Town,Ann,-Unpublished-,300,CM\r\n"               // 2 outside a net
        "Zone,2,Zone_Two,Town,Zed,-Unpublished-,300,CM\r\n"       // 3
        ",2,Short,Town,Ann,-Unpublished-\r\n"                     // 4 six fields
        "Bogus,3,Odd,Town,Ann,-Unpublished-,300,CM\r\n"           // 5 keyword
        ",0,Zero,Town,Ann,-Unpublished-,300,CM\r\n"               // 6 number 0
        ",x7,Letters,Town,Ann,-Unpublished-,300,CM\r\n"           // 7 not a number
        ",40000,Big,Town,Ann,-Unpublished-,300,CM\r\n"            // 8 above 32767
        ",9,Dup,Town,Ann,-Unpublished-,300,CM\r\n"                // 9
        ",9,Dup_Again,Town,Ann,-Unpublished-,300,CM\r\n"          // 10 duplicate
        ",11,Phone,Town,Ann,phone-me,300,CM\r\n"                  // 11 phone
        ",12,Speed,Town,Ann,-Unpublished-,fast,CM\r\n"            // 12 speed
        ",13,Old,Town,Ann,-Unpublished-,300,CM,BND,UNEC,BEER\r\n" // 13 old, unknown
        ",14,Flag,Town,Ann,-Unpublished-,300,CM,INA:a-very-long-host-name.example.org\r\n" // 14
            + long_line +                                          // 15 too long
            ",16,User,Town,Ann,-Unpublished-,300,CM,NEC,U,ENC\r\n" // 16 NEC before U
            ",17,Ports,Town,Ann,-Unpublished-,300,CM,IBN:host:port,INA:h.example:24554,,XA\r\n"
            "\x1a");
    const auto [status, lines] = check({path});
    EXPECT_EQ(status, CHECK_PROBLEMS);
    const std::string f = path + ":";
    const std::vector<std::string> expected = {
        f + "2: error: node 1 outside any net (no Zone, Region or Host line before it)",
        f + "4: error: 6 fields: a data line has at least 7 "
            "(keyword,number,name,location,sysop,phone,speed)",
        f + "5: error: unknown keyword \"Bogus\"",
        f + "6: error: number 0 is not allowed",
        f + "7: error: \"x7\" is not a number",
        f + "8: error: number 40000 is above 32767",
        f + "11: error: phone \"phone-me\" is neither -Unpublished- nor digits joined by dashes",
        f + "12: error: speed \"fast\" is not a number of bits per second",
        f + "13: warning: old flag BND: write IBN",
        f + "13: warning: old form of a user flag UNEC: write U,NEC",
        f + "13: warning: unknown flag BEER",
        f + "14: error: flag INA:a-very-long-host-name.example.org has 37 characters, more than 32",
        f + "15: error: the line has " + std::to_string(long_length) + " characters, more than 157",
        f + "16: warning: NEC is a user flag: it goes after U",
        f + "17: warning: an empty flag (two commas, or a comma at an end of the flags)",
        f + "17: error: flag IBN:host:port: the value is none of port, host, host:port, [IPv6] "
            "and [IPv6]:port",
        f + "17: warning: flag INA:h.example:24554: INA holds a host only; give the port in the "
            "connection flag (IBN:port)",
        f + "1: error: CRC 00001 in the first line, the contents have " +
            list_crc_text(list_body_crc(std::string(
                std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf()),
                {}))),
        f + "10: error: duplicate address 2:2/9, also at line 9",
        "qvindex: " + path + ": 17 lines, 13 errors, 6 warnings",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ListCheck, PointlistsAndTheFirstLine) {
    const std::string boss = write("POINTS.PNT",
                                   "Boss,2:5020/100\r\n" // no header comment
                                   ",1,Point_One,Town,Ann,-Unpublished-,300,CM\r\n"
                                   ",1,Point_Again,Town,Ann,-Unpublished-,300,CM\r\n"
                                   "Boss,2:5020/x\r\n");
    const auto [status, lines] = check({boss});
    EXPECT_EQ(status, CHECK_PROBLEMS);
    const std::string f = boss + ":";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         f + "1: error: the first line is not the list's header comment "
                             "(\";A ... : 12345\")",
                         f + "4: error: Boss address \"2:5020/x\" is not zone:net/node",
                         f + "3: error: duplicate address 2:5020/100.1, also at line 2",
                         "qvindex: " + boss + ": 4 lines, 3 errors, 0 warnings"}));

    const std::string plain = write("NOCRC.001", ";A No CRC here\n"
                                                 "Zone,2,Z,T,S,-Unpublished-,300,CM\n");
    EXPECT_EQ(check({plain}).second[0],
              plain + ":1: warning: the first line gives no CRC (\"... : 12345\" at its end)");
}

// The CRC over lines as the network sends them, whatever the line ends and
// wherever the 1 MiB read blocks part a CR from its LF.
TEST_F(ListCheck, CrcOfLongListsAndBareLineEnds) {
    std::string body;
    body += "Zone,2,Zone_Two,Town,Zed,-Unpublished-,300,CM\r\n";
    for (int net = 100; body.size() < 3u << 20; ++net) {
        body += "Host," + std::to_string(net) + ",N,T,S,-Unpublished-,300,CM\r\n";
        for (int node = 1; node <= 30000; ++node)
            body += "," + std::to_string(node) + ",N,T,S,-Unpublished-,300,CM\r\n";
    }
    const std::string text = with_header(body);
    for (const std::string& variant : {text, [&] {
                                           std::string bare;
                                           for (char c : text)
                                               if (c != '\r') bare += c;
                                           return bare;
                                       }()}) {
        const std::string path = write("BIG.001", variant);
        const auto [status, lines] = check({path});
        EXPECT_EQ(status, CHECK_CLEAN);
        ASSERT_EQ(lines.size(), 1u) << lines[0];
    }
}

TEST_F(ListCheck, CommandLine) {
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "qvindex");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::FILE* sink = std::fopen("/dev/null", "w");
        const int status = qvindex_main(static_cast<int>(args.size()), argv.data(), sink, sink);
        std::fclose(sink);
        return status;
    };
    const std::string clean = write("C.001", with_header("Zone,2,Z,T,S,-Unpublished-,300,CM\r\n"));
    EXPECT_EQ(run({"--check", clean}), CHECK_CLEAN);
    EXPECT_EQ(run({"--check", clean, dir_ + "/missing"}), CHECK_USAGE);
    EXPECT_EQ(run({"--check"}), COMPILE_USAGE);
    EXPECT_EQ(run({"--check", "-o", dir_, clean}), COMPILE_USAGE);
    EXPECT_FALSE(fs::exists(dir_ + "/VIZIR.IDX")); // nothing is ever written
}

// The shared real lists: their CRCs hold, every report line names its file
// and line, and the line count is the file's.
TEST_F(ListCheck, RealLists) {
    const char* source = std::getenv("QV_SOURCE_DIR");
    const fs::path directory =
        (fs::path(source ? source : QV_SOURCE_DIR) / ".." / "shared" / "data" / "nodelists")
            .lexically_normal();
    if (!fs::is_directory(directory))
        GTEST_SKIP() << "the real nodelists are not in " << directory.string();
    for (const char* name : {"z2daily.067", "nodelist.122", "nodelist.362"}) {
        SCOPED_TRACE(name);
        const fs::path path = directory / name;
        if (!fs::exists(path))
            GTEST_SKIP() << "the real nodelist " << name << " is not in " << directory.string();
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(header_crc(first_line_of(text)));
        const auto [status, lines] = check({path.string()});
        EXPECT_EQ(status, CHECK_PROBLEMS);
        std::size_t count = 0;
        TextLines all(text);
        for (std::string_view line; all.next(line);) ++count;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(
            lines.back(),
            "qvindex: " + path.string() + ": " + std::to_string(count) + " lines, " +
                std::to_string(std::count_if(lines.begin(), lines.end(),
                                             [](const std::string& l) {
                                                 return l.find(": error: ") != std::string::npos;
                                             })) +
                " errors, " +
                std::to_string(std::count_if(lines.begin(), lines.end(),
                                             [](const std::string& l) {
                                                 return l.find(": warning: ") != std::string::npos;
                                             })) +
                " warnings");
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(path.string() + ":", 0), 0u) << lines[i];
            EXPECT_EQ(lines[i].find("CRC"), std::string::npos) << lines[i];
        }
    }
}

} // namespace
