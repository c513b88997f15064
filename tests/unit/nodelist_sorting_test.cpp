// SPDX-License-Identifier: MIT
// The list orders: name and sysop with unknown entries last, hub groups
// headed by the hub, region groups headed by the region, and address order.
#include "nodelist/sorting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

ListElement make(NodeAddress address, std::uint16_t region_or_hub, const char* summary) {
    ListElement e;
    e.address = address;
    e.region_or_hub = region_or_hub;
    const std::size_t size = std::strlen(summary) + 1;
    e.summary.reset(static_cast<char*>(std::malloc(size)));
    std::memcpy(e.summary.get(), summary, size);
    return e;
}

std::vector<std::string> addresses(const std::vector<ListElement>& list) {
    std::vector<std::string> out;
    for (const ListElement& e : list) out.emplace_back(format_address(e.address, STYLE_AUTO));
    return out;
}

TEST(CompareByName, CaseAndNationalLettersFoldAlike) {
    const ListElement a = make({2, 5020, 1, 0}, 0, ",moscow hub,x");
    const ListElement b = make({2, 5020, 2, 0}, 0, ",MOSCOW HUB,y");
    const ListElement c = make({2, 5020, 3, 0}, 0, ",\x84rger,z"); // ä
    const ListElement d = make({2, 5020, 4, 0}, 0, ",\x8Erger,z"); // Ä
    const ListElement e = make({2, 5020, 5, 0}, 0, ",moscow,x");
    EXPECT_EQ(compare_by_name(a, b, LEVEL_NODES), 0);
    EXPECT_EQ(compare_by_name(c, d, LEVEL_NODES), 0);
    EXPECT_LT(compare_by_name(e, a, LEVEL_NODES), 0); // a shorter common beginning first
    EXPECT_GT(compare_by_name(c, a, LEVEL_NODES), 0); // bytes compare unsigned
    EXPECT_LT(compare_by_sysop(a, b, LEVEL_NODES), 0);
}

TEST(SortElements, UnknownEntriesLastInAddressOrder) {
    std::vector<ListElement> zones;
    zones.push_back(make({3, 3, 0, 0}, 0, "Zone,Zeta,Z"));
    zones.push_back(make({1, 5, 0, 0}, 0, "Region,Alpha,A")); // zone 1 without its own line
    zones.push_back(make({2, 2, 0, 0}, 0, "Zone,Beta,B"));
    zones.push_back(make({0, 7, 0, 0}, 0, ",Aardvark,C")); // unknown as well
    sort_elements(zones.data(), int(zones.size()), SORT_BBS_NAME, LEVEL_ZONES);
    EXPECT_EQ(addresses(zones), (std::vector<std::string>{"2:2/0", "3:3/0", "0:7/0", "1:5/0"}));
}

TEST(SortElements, HubGroupsHeadedByTheirHub) {
    std::vector<ListElement> nodes;
    nodes.push_back(make({2, 5020, 0, 0}, 0, "Host,Net,S"));
    nodes.push_back(make({2, 5020, 5, 0}, 100, ",Five,S"));
    nodes.push_back(make({2, 5020, 100, 0}, 100, "Hub,Hub,S"));
    nodes.push_back(make({2, 5020, 3, 0}, 0, ",Three,S"));
    nodes.push_back(make({2, 5020, 200, 0}, 200, "Hub,Other,S"));
    nodes.push_back(make({2, 5020, 150, 0}, 100, ",One fifty,S"));
    nodes.push_back(make({2, 5020, 1, 0}, 0, ",One,S"));
    sort_elements(nodes.data(), int(nodes.size()), SORT_HUB_OR_REGION, LEVEL_NODES);
    EXPECT_EQ(addresses(nodes),
              (std::vector<std::string>{"2:5020/0", "2:5020/1", "2:5020/3", "2:5020/100",
                                        "2:5020/5", "2:5020/150", "2:5020/200"}));
}

TEST(SortElements, RegionGroupsHeadedByTheirRegion) {
    std::vector<ListElement> nets;
    nets.push_back(make({2, 5020, 0, 0}, 50, "Host,A,S"));
    nets.push_back(make({2, 50, 0, 0}, 50, "Region,R50,S"));
    nets.push_back(make({2, 40, 0, 0}, 0, "Host,NoRegion,S"));
    nets.push_back(make({2, 5001, 0, 0}, 50, "Host,B,S"));
    nets.push_back(make({2, 46, 0, 0}, 46, "Region,R46,S"));
    sort_elements(nets.data(), int(nets.size()), SORT_HUB_OR_REGION, LEVEL_NETS);
    EXPECT_EQ(addresses(nets),
              (std::vector<std::string>{"2:40/0", "2:46/0", "2:50/0", "2:5001/0", "2:5020/0"}));
    sort_elements(nets.data(), int(nets.size()), SORT_ADDRESS, LEVEL_NETS);
    EXPECT_EQ(addresses(nets),
              (std::vector<std::string>{"2:40/0", "2:46/0", "2:50/0", "2:5001/0", "2:5020/0"}));
}

// The cycle of each list level as the sort command walks it: the orders that
// apply there, each with its letter and status text.
TEST(SortKinds, CycleOfEachLevel) {
    struct Case {
        int level;
        const char* letters;
    } cases[] = {{LEVEL_ZONES, "BSA"},
                 {LEVEL_NETS, "BSRA"},
                 {LEVEL_NODES, "BSHA"},
                 {LEVEL_POINTS, "BSA"},
                 {LEVEL_FOUND, "BSA"}};
    for (const Case& c : cases) {
        std::string letters;
        for (int order = SORT_BBS_NAME; order <= SORT_ADDRESS; ++order)
            if (const SortKind* kind = sort_kind(order, c.level)) {
                EXPECT_EQ(kind->order, order);
                EXPECT_EQ(std::string(kind->status_text).rfind("Sorting by ", 0), 0u);
                letters += kind->letter;
            }
        EXPECT_EQ(letters, c.letters) << "level " << c.level;
    }
    EXPECT_STREQ(sort_kind(SORT_HUB_OR_REGION, LEVEL_NODES)->status_text, "Sorting by Hub...");
    EXPECT_STREQ(sort_kind(SORT_HUB_OR_REGION, LEVEL_NETS)->status_text, "Sorting by Region...");
    EXPECT_EQ(sort_kind(4, LEVEL_NODES), nullptr);
    EXPECT_EQ(sort_kind_letter(SORT_HUB_OR_REGION, LEVEL_ZONES), 'H');
}

TEST(CompareByHub, KeysAreSigned) {
    // A hub above 32767 reads as negative and so comes before hub 0.
    const ListElement high = make({2, 5020, 7, 0}, 40000, ",x,y");
    const ListElement none = make({2, 5020, 8, 0}, 0, ",x,y");
    EXPECT_LT(compare_by_hub(high, none), 0);
    EXPECT_EQ(compare_by_hub(high, high), 0);
}

} // namespace
