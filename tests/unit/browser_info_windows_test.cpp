// SPDX-License-Identifier: MIT
// The texts of the help, About and memory windows.
#include "browser/info_windows.h"

#include <gtest/gtest.h>

#include "window_text.h"

#include <string>
#include <vector>

#include "browser/level_view.h"
#include "core/settings.h"

namespace {

TEST(HelpText, SeventeenRowsOfFortyTwo) {
    const auto lines = lines_of(help_text());
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines.front(), "  ");
    EXPECT_EQ(lines.back(), "  ");
    for (std::size_t i = 1; i <= 17; ++i) EXPECT_EQ(lines[i].size(), 42u) << lines[i];
    EXPECT_EQ(lines[2], "  ALt/A, F9          - About              ");
    EXPECT_EQ(lines[8], "  Alt/E              - Flags, endpoints   ");
    EXPECT_EQ(lines[12], "  Home, End, Up, Dn" + std::string(2 + 21, ' '));
    EXPECT_EQ(lines[13], "  PgUp, PgDn         - Navigate           ");
    EXPECT_EQ(lines[17], "  Enter              - Select'n'Exit      ");
}

TEST(AboutText, CreditLineInTwoParts) {
    const auto lines = lines_of(about_text());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1].rfind("  QV-NODE v4.1, Tavrin nodelist browser", 0), 0u);
    EXPECT_EQ(lines[2].size(), 51u);
    EXPECT_EQ(lines[3].size(), 51u);
    EXPECT_EQ(lines[2].find(','), std::string::npos);
    EXPECT_EQ(lines[4].rfind("  (", 0), 0u);
    EXPECT_EQ(lines[5].rfind("  compiled at ", 0), 0u);
    EXPECT_EQ(lines[6], "  ");
}

TEST(MemoryText, TotalsResultFileAndCommandLine) {
    zoneView.current_index = 0;
    zoneView.element_count = 57;
    settings.result_file_name.reset();
    auto lines = lines_of(memory_info_text(zoneView));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[9], "  Totals:" + std::string(22, ' ') + "1/  57  ");
    EXPECT_EQ(lines[7], "  Result file:" + std::string(23, ' ') + "  ");
    settings.result_file_name = "RESULT.TXT";
    lines = lines_of(memory_info_text(zoneView));
    EXPECT_EQ(lines[7], "  Result file:" + std::string(13, ' ') + "RESULT.TXT  ");
    settings.handoff_area = {0x0040, 0x00F0};
    lines = lines_of(memory_info_text(zoneView));
    EXPECT_EQ(lines[5], "  Transfer address:         0040:00F0  ");
}

} // namespace
