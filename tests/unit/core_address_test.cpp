// SPDX-License-Identifier: MIT
#include "core/address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormatCase {
    NodeAddress address;
    int style;
    const char* text;
};

TEST(FormatAddress, EveryStyle) {
    const FormatCase cases[] = {
        {{2, 5020, 143, 0}, STYLE_POINT, "2:5020/143.0"},
        {{2, 5020, 143, 0}, STYLE_AUTO, "2:5020/143"},
        {{2, 5020, 143, 7}, STYLE_AUTO, "2:5020/143.7"},
        {{2, 5020, 143, 7}, STYLE_NODE, "2:5020/143"},
        {{2, 5020, 143, 7}, STYLE_NET, "2:5020"},
        {{3, 2, 0, 0}, STYLE_ZONE, "3:3"},
        {{2, 450, 17, 1}, 0, "2:450/17.1"},
        {{2, 450, 17, 0}, 6, "2:450/17.0"},
        {{65535, 65535, 65535, 65535}, STYLE_POINT, "65535:65535/65535.65535"},
    };
    for (const auto& c : cases) EXPECT_STREQ(format_address(c.address, c.style), c.text) << c.text;
}

TEST(FormatAddress, SharesOneBuffer) {
    const char* first = format_address({1, 2, 3, 4}, STYLE_POINT);
    const char* second = format_address({5, 6, 7, 8}, STYLE_POINT);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(second), "5:6/7.8");
}

TEST(CompareAddresses, FieldByFieldUnsigned) {
    struct Case {
        NodeAddress a, b;
        int expected;
    };
    const Case cases[] = {
        {{2, 5020, 1, 0}, {2, 5020, 1, 1}, -1}, {{2, 5020, 65535, 0}, {2, 5021, 0, 0}, -1},
        {{1, 0, 0, 0}, {65535, 0, 0, 0}, -1},   {{2, 1, 0, 0}, {2, 65535, 0, 0}, -1},
        {{2, 2, 1, 0}, {2, 2, 65535, 0}, -1},   {{2, 2, 2, 65535}, {2, 2, 2, 1}, 1},
        {{2, 450, 17, 0}, {2, 450, 17, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_addresses(c.a, c.b), c.expected);
        EXPECT_EQ(compare_addresses(c.b, c.a), -c.expected);
        EXPECT_EQ(address_less(c.a, c.b), c.expected < 0);
    }
}

TEST(IsBeyondLevel, OwnEntryForms) {
    struct Case {
        int level;
        NodeAddress a;
        bool beyond;
    };
    const Case cases[] = {
        {LEVEL_ZONES, {2, 2, 0, 0}, false},       {LEVEL_ZONES, {2, 20, 0, 0}, true},
        {LEVEL_ZONES, {2, 2, 1, 0}, true},        {LEVEL_ZONES, {2, 2, 0, 1}, true},
        {LEVEL_NETS, {2, 5020, 0, 0}, false},     {LEVEL_NETS, {2, 5020, 3, 0}, true},
        {LEVEL_NODES, {2, 5020, 143, 0}, false},  {LEVEL_NODES, {2, 5020, 143, 1}, true},
        {LEVEL_POINTS, {2, 5020, 143, 1}, false}, {LEVEL_FOUND, {2, 7, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_beyond_level(c.level, c.a), c.beyond)
            << c.level << " " << format_address(c.a, 4);
}

TEST(WellFormedPartial, PredecessorsMustBeSet) {
    struct Case {
        NodeAddress a;
        bool ok;
    };
    const Case cases[] = {
        {{2, 0, 143, 0}, false}, {{0, 5020, 0, 0}, false}, {{2, 5020, 0, 1}, false},
        {{2, 0, 0, 0}, true},    {{2, 5020, 0, 0}, true},  {{2, 5020, 143, 1}, true},
        {{0, 0, 0, 0}, true},    {{0, 0, 17, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_well_formed_partial(c.a), c.ok) << format_address(c.a, 4);
}

} // namespace
