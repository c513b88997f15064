// SPDX-License-Identifier: MIT
#include "nodelist/entry_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SummaryFields, PartsUpToTheirCommas) {
    struct Case {
        const char* summary;
        const char *keyword, *name, *sysop;
    };
    const Case cases[] = {
        {"Hub,Moscow Hub,John Smith", "Hub", "Moscow Hub", "John Smith"},
        {",Quiet Place,", "", "Quiet Place", ""},
        {"Zone,Name", "Zone", "Name", ""},
        {"Zone", "Zone", "", ""},
        {"", "", "", ""},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary ? c.summary : "null");
        const SummaryFields f = summary_fields(c.summary);
        EXPECT_EQ(f.keyword, c.keyword);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.sysop, c.sysop);
        // Callers copy the parts with memcpy: no part may be a null text.
        EXPECT_NE(f.keyword.data(), nullptr);
        EXPECT_NE(f.name.data(), nullptr);
        EXPECT_NE(f.sysop.data(), nullptr);
    }
}

TEST(LineFields, StartAndTextOfFieldN) {
    const char* line = "Hub,100,Name,Place,Sysop,7-095,33600,CM,T";
    EXPECT_EQ(field_start(line, 1), line);
    EXPECT_STREQ(field_start(line, 8), "CM,T");
    EXPECT_EQ(field_start(line, 10), nullptr);
    EXPECT_EQ(line_field(line, 4), "Place");
    EXPECT_EQ(line_field(line, 9), "T");
    EXPECT_EQ(line_field(line, 10), "");
    EXPECT_NE(line_field(line, 10).data(), nullptr);
    EXPECT_EQ(line_field("a,,b", 2), "");
}

} // namespace
