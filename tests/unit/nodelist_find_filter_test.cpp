// The first test of the global find never drops an entry whose line holds the
// search text: checked against the line-by-line test over the demo nodelist.
#include "nodelist/find_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/upper_case.h"
#include "nodelist/nodelist_records.h"

namespace {

std::vector<IndexRecord> line_records(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<IndexRecord> records;
    std::size_t start = 0;
    while (start < text.size()) {
        IndexRecord r;
        r.line_offset = static_cast<std::uint32_t>(start);
        r.flags = 1;
        records.push_back(r);
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return records;
}

TEST(FindFilter, KeepsEveryLineThatHoldsTheText) {
    const std::string path = std::string(QV_SOURCE_DIR) + "/demo/NODELIST.001";
    const std::vector<IndexRecord> records = line_records(path);
    ASSERT_GT(records.size(), 100u);
    const char* texts[] = {"FOUNDRY", "CM", ",T", "1-555-3", "ZQXJ", "BBS,", "_", "A"};
    for (const char* text : texts) {
        FindFilter filter(text);
        FileHandle file = open_read_only(path.c_str());
        ASSERT_TRUE(file.is_open());
        filter.load(1, file);
        int matches = 0, passed = 0;
        for (const IndexRecord& r : records) {
            char line[NODELIST_LINE_SIZE];
            read_nodelist_line(file, r, line);
            to_upper_text(line);
            const bool holds = std::strstr(line, text) != nullptr;
            const bool may = filter.may_match(r);
            if (holds) {
                EXPECT_TRUE(may) << text << " at " << r.line_offset;
            }
            matches += holds;
            passed += may;
        }
        if (std::string(text) == "ZQXJ") {
            EXPECT_EQ(passed, 0);
        }
        EXPECT_GE(passed, matches);
    }
}

} // namespace
