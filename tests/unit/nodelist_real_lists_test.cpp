// SPDX-License-Identifier: MIT
// The real nodelists beside the project, compiled with the qvindex program
// and read back through the index reader.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>

#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

std::filesystem::path real_lists_directory() {
    const char* source = std::getenv("QV_SOURCE_DIR");
    return (std::filesystem::path(source ? source : QV_SOURCE_DIR) / ".." / "shared" / "data" /
            "nodelists")
        .lexically_normal();
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The figures of a plain walk over the list's lines.
struct Recount {
    std::size_t entries = 0, zones = 0, nodes = 0, points = 0;
    std::set<std::pair<int, int>> nets;
};

Recount recount(const std::string& text) {
    Recount r;
    int zone = -1;
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\x1a') {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
        std::string keyword = line.substr(0, line.find(','));
        int number = std::atoi(line.c_str() + keyword.size() + 1);
        ++r.entries;
        if (keyword == "Zone") {
            zone = number;
            ++r.zones;
            r.nets.insert({zone, number});
        } else if (keyword == "Region" || keyword == "Host") {
            r.nets.insert({zone, number});
        } else if (keyword == "Point") {
            ++r.points;
        } else {
            ++r.nodes;
        }
    }
    return r;
}

class RealLists : public ::testing::TestWithParam<const char*> {
  protected:
    void TearDown() override { close_index(); }
};

TEST_P(RealLists, CompileAndReadBack) {
    std::filesystem::path source = real_lists_directory() / GetParam();
    if (!std::filesystem::is_directory(real_lists_directory()))
        GTEST_SKIP() << "the real nodelists are not in " << real_lists_directory().string();
    if (!std::filesystem::exists(source))
        GTEST_SKIP() << "the real nodelist " << GetParam() << " is not in "
                     << real_lists_directory().string();

    TempDir dir;
    std::filesystem::create_symlink(std::filesystem::absolute(source), dir.file(GetParam()));
    std::string command = std::string(QV_BINARY_DIR) + "/qvindex -q " + dir.file(GetParam());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string text = read_text(source);
    const std::vector<IndexRecord> records = all_records(dir.file(INDEX_FILE_NAME));
    const Recount expected = recount(text);

    // Every record points at the start of its own line.
    for (const IndexRecord& r : records) {
        ASSERT_LT(r.line_offset, text.size());
        ASSERT_TRUE(r.line_offset == 0 || text[r.line_offset - 1] == '\n');
        std::string line = text.substr(r.line_offset, 40);
        std::string keyword = line.substr(0, line.find(','));
        unsigned number = static_cast<unsigned>(std::atoi(line.c_str() + keyword.size() + 1));
        const NodeAddress& a = r.address;
        std::string where = format_address(a, STYLE_POINT);
        if (keyword == "Zone")
            EXPECT_TRUE(a.zone == number && a.net == number && a.node == 0) << where;
        else if (keyword == "Region" || keyword == "Host")
            EXPECT_TRUE(a.net == number && a.node == 0 && a.point == 0) << where;
        else
            EXPECT_TRUE(a.node == number && a.point == 0) << where << " " << line;
        EXPECT_EQ(r.file_number(), 1);
    }

    Recount found;
    std::set<int> zones;
    for (const IndexRecord& r : records) {
        zones.insert(r.address.zone);
        found.nets.insert({r.address.zone, r.address.net});
        if (r.address.point != 0)
            ++found.points;
        else if (r.address.node != 0)
            ++found.nodes;
    }
    EXPECT_EQ(records.size(), expected.entries);
    EXPECT_EQ(zones.size(), expected.zones);
    EXPECT_EQ(found.nets, expected.nets);
    EXPECT_EQ(found.nodes, expected.nodes);
    EXPECT_EQ(found.points, expected.points);

    open_index_in(dir.path());
    expect_every_scan_matches(records);
    expect_scans_match_reference(records);

    // The lines of the zone list and of the largest net read back as theirs.
    ListSection zones_list;
    scan_zones(zones_list);
    load_list_lines(zones_list, LOAD_SUMMARIES);
    for (int i = 0; i < zones_list.element_count; ++i) {
        NodelistFields fields = split_nodelist_line(text.c_str() + element_array[i].line_offset);
        EXPECT_EQ(std::string(element_array[i].summary.get()),
                  std::string(fields.keyword) + "," + fields.name + "," + fields.sysop);
    }
    free_summaries(zones_list);
}

// The bundled demo: four files, one of them a regional segment for zone 4.
TEST(DemoLists, CompileCleanlyAndBrowse) {
    TempDir dir;
    std::string command = std::string(QV_BINARY_DIR) + "/qvindex -z 4";
    for (const char* name : {"NODELIST.001", "NODELIST.R40", "POINTS.BOS", "POINTS.P24"}) {
        std::filesystem::create_symlink(std::filesystem::path(QV_SOURCE_DIR) / "demo" / name,
                                        dir.file(name));
        command.append(" ").append(dir.file(name));
    }
    command.append(" 2>").append(dir.file("messages"));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string messages = read_text(dir.file("messages"));
    EXPECT_NE(messages.find("4 files, 321 entries (62 points), 0 warnings"), std::string::npos)
        << messages;

    open_index_in(dir.path());
    std::vector<IndexRecord> records = all_records(dir.file(INDEX_FILE_NAME));
    expect_every_scan_matches(records);
    ListSection zones;
    scan_zones(zones);
    ASSERT_EQ(zones.element_count, 4);
    EXPECT_TRUE(is_beyond_level(LEVEL_ZONES, element_array[3].address)); // no Zone line
    load_list_lines(zones, LOAD_SUMMARIES);
    EXPECT_STREQ(element_array[0].summary.get(), "Zone,Northland Zone Gate,Orvin Brackwell");
    EXPECT_EQ(std::string(list_line(zones, element_array[3])).substr(0, 11), "Unknown 4:4");
    free_summaries(zones);
    close_index();
}

// "nodelist_362": the file name with its dot as an underscore.
std::string list_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Nodelists, RealLists,
                         ::testing::Values("nodelist.362", "nodelist.122", "z2daily.067"),
                         list_name);

} // namespace
