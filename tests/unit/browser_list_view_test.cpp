// SPDX-License-Identifier: MIT
// The list arithmetic of the scrolling list: paging, clamping, the bar's row,
// the scroll-bar thumb and the quick search, over an in-memory list.
#include "browser/list_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nodelist/index_reader.h"
#include "ui_fixture.h"

namespace {

class TestList : public ListView {
  public:
    explicit TestList(int count, const std::string& every_line = "")
        : elements(static_cast<std::size_t>(count)) {
        names.reserve(elements.size());
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "item %03d %s", i, i % 10 == 7 ? "seven" : "");
            names.emplace_back(every_line.empty() ? name : every_line);
        }
        quick_search_enabled = true;
    }
    void fill() override {
        first_element = elements.empty() ? nullptr : elements.data();
        element_count = static_cast<int>(elements.size());
        current_element = first_element;
        current_index = 0;
    }
    void next_element() override {
        if (current_element < first_element + element_count - 1) ++current_element;
    }
    void prev_element() override {
        if (current_element > first_element) --current_element;
    }
    const char* list_line() override {
        return names[static_cast<std::size_t>(current_element - first_element)].c_str();
    }
    int index_of_current() const { return static_cast<int>(current_element - first_element); }

    std::vector<ListElement> elements;
    std::vector<std::string> names;
};

class ListViewTest : public UiTest {
  protected:
    // A list of count elements shown in rows 2 to 21 (20 rows).
    TestList& make(int count, const std::string& every_line = "") {
        list = std::make_unique<TestList>(count, every_line);
        list->set_area(2, 1, 21, 80);
        list->fill();
        list->go_to(0);
        return *list;
    }
    std::unique_ptr<TestList> list;
};

TEST_F(ListViewTest, ShortListLeavesRowsBlankAndThumbFull) {
    TestList& l = make(5);
    EXPECT_EQ(text(1, 2, 8), "item 000");
    EXPECT_EQ(text(1, 6, 8), "item 004");
    EXPECT_EQ(text(1, 7, 8), std::string(8, ' '));
    EXPECT_EQ(attrAt(1, 7), attributeOf(l.normal_bg, l.normal_fg));
    l.draw_scroll_bar();
    for (int row = 2; row <= 21; ++row)
        EXPECT_EQ(attrAt(80, row), attributeOf(l.thumb_bg, l.thumb_fg));
    l.go_last();
    EXPECT_EQ(l.current_index, 4);
    EXPECT_EQ(l.cursor_row, 4);
    EXPECT_EQ(l.index_of_current(), 4);
}

TEST_F(ListViewTest, PagingKeepsTheInvariants) {
    TestList& l = make(100);
    struct Step {
        void (ListView::*move)();
        int index, cursor_row;
    };
    const Step steps[] = {
        {&ListView::page_down, 20, 0}, {&ListView::line_down, 21, 1}, {&ListView::page_down, 41, 1},
        {&ListView::go_last, 99, 19},  {&ListView::page_up, 79, 19},  {&ListView::line_up, 78, 18},
        {&ListView::page_up, 58, 18},  {&ListView::go_first, 0, 0},   {&ListView::line_up, 0, 0},
    };
    for (const Step& step : steps) {
        (l.*step.move)();
        EXPECT_EQ(l.current_index, step.index);
        EXPECT_EQ(l.cursor_row, step.cursor_row);
        EXPECT_EQ(l.index_of_current(), l.current_index);
        EXPECT_EQ(text(1, 2 + l.cursor_row, 8), l.names[std::size_t(l.current_index)].substr(0, 8));
    }
}

TEST_F(ListViewTest, PageDownNearTheEndActsLikeEnd) {
    TestList& l = make(30);
    l.go_to(15);
    l.page_down();
    EXPECT_EQ(l.current_index, 29);
    EXPECT_EQ(l.cursor_row, 19);
    l.page_up(); // the top is clamped to 0, the bar keeps its row
    EXPECT_EQ(l.current_index, 19);
    l.page_up(); // current_index <= visible_rows: Home
    EXPECT_EQ(l.current_index, 0);
}

TEST_F(ListViewTest, GoToChoosesTheRow) {
    TestList& l = make(100);
    struct Case {
        int index, cursor_row;
    };
    // First page, then the bar keeps its row, then the last page full.
    const Case cases[] = {{5, 5}, {50, 5}, {97, 17}, {99, 19}, {3, 3}};
    for (const Case& c : cases) {
        l.go_to(c.index);
        EXPECT_EQ(l.current_index, c.index);
        EXPECT_EQ(l.cursor_row, c.cursor_row) << c.index;
        EXPECT_EQ(l.index_of_current(), c.index);
    }
}

TEST_F(ListViewTest, DrawPageClampsTheTop) {
    TestList& l = make(100);
    l.cursor_row = 0;
    l.draw_page(95);
    EXPECT_EQ(l.current_index, 80);
    EXPECT_EQ(text(1, 2, 8), "item 080");
    l.draw_page(-5);
    EXPECT_EQ(l.current_index, 0);
}

TEST_F(ListViewTest, ScrollBarThumbFollowsTheFirstRow) {
    TestList& l = make(200);
    l.go_to(100); // top 100 - cursor row
    l.draw_scroll_bar();
    const int first = l.current_index - l.cursor_row;
    const int top = 2 + first * 20 / 200, bottom = top + 20 * 20 / 200;
    for (int row = 2; row <= 21; ++row) {
        const bool thumb = row >= top && row <= bottom;
        EXPECT_EQ(attrAt(80, row),
                  thumb ? attributeOf(l.thumb_bg, l.thumb_fg) : attributeOf(l.track_bg, l.track_fg))
            << row;
        EXPECT_EQ(charAt(80, row), 0xB2);
    }
}

TEST_F(ListViewTest, QuickSearchFindsWrapsAndKeepsTheLastMatch) {
    TestList& l = make(100);
    l.go_to(50);
    l.last_event = 's';
    l.handle_event(); // "s" first occurs in "seven" of item 057
    EXPECT_EQ(l.current_index, 57);
    EXPECT_EQ(std::string(search_text), "s");
    l.last_event = 'x'; // occurs nowhere: taken out again, the bar stays
    l.handle_event();
    EXPECT_EQ(std::string(search_text), "s");
    EXPECT_EQ(l.current_index, 57);
    l.last_event = KB_CTRL_ENTER; // the next match
    l.handle_event();
    EXPECT_EQ(l.current_index, 67);
    l.go_to(97);
    l.last_event = KB_CTRL_ENTER; // after the last match: from the top
    l.handle_event();
    EXPECT_EQ(l.current_index, 7);
}

TEST_F(ListViewTest, QuickSearchIgnoresCharactersBeyondTheBuffer) {
    TestList& l = make(3, std::string(100, 'a'));
    for (int i = 0; i < 80; ++i) {
        l.last_event = 'a';
        l.handle_event();
    }
    EXPECT_EQ(quick_search_length, QUICK_SEARCH_BUFFER - 1);
    EXPECT_EQ(std::string(search_text), std::string(QUICK_SEARCH_BUFFER - 1, 'a'));
}

// Holding the button on the bar's row at the bottom of the area scrolls one
// row a release window (13 readings 3 ms apart): about 25 rows a second, here
// on the virtual clock, which nothing else takes time from.
TEST_F(ListViewTest, HoldingTheButtonAtTheEdgeScrollsAtTheReleaseWindowsRate) {
    TestList& l = make(1000);
    std::string downs;
    for (int i = 0; i < 19; ++i) downs += "\x1b[B"; // the bar onto the last row
    term->type(downs);
    term->mouseAt(100, 0, 30, 21, true);
    term->mouseAt(1100, 0, 30, 21, false);
    term->typeAt(1500, "\x1b");
    l.run();
    const int rows = l.current_index - 19;
    EXPECT_GE(rows, 23) << "a second's hold";
    EXPECT_LE(rows, 27) << "a second's hold";
    EXPECT_EQ(l.cursor_row, 19);
    EXPECT_EQ(term->spins(), 0);
}

// A press on the scroll bar whose release never comes: a key ends the drag
// as the release would and then acts, busy or not, and nothing spins.
TEST_F(ListViewTest, AKeyEndsAScrollBarDragAndActs) {
    for (const std::uint16_t busy_flag : {0, 1}) {
        useTerminal(80, 25);
        TestList& l = make(1000);
        term->mouse(0, 80, 11, true); // the thumb to the middle: the list from element 473
        term->typeAt(200, "\x1b[B");
        term->typeAt(300, "\x1b");
        busy = busy_flag;
        l.run();
        busy = 0;
        EXPECT_EQ(term->spins(), 0) << busy_flag;
        EXPECT_EQ(l.current_index, 474) << busy_flag << ": the page jumped once, then Down";
        EXPECT_EQ(l.cursor_row, 1) << busy_flag;
        EXPECT_LT(term->nowMs(), 400u) << busy_flag;
    }
}

// At a new screen size the current element stays current, on its row where
// the row still fits; a resize and back gives the screen it left.
TEST_F(ListViewTest, AResizeKeepsTheElementAndItsRow) {
    useTerminal(80, 44);
    TestList& l = make(31);
    l.set_area(2, 1, 24, 80); // 23 rows
    l.go_to(0);
    l.go_last();
    for (int i = 0; i < 3; ++i) l.line_up();
    ASSERT_EQ(l.current_index, 27);
    ASSERT_EQ(l.cursor_row, 19);
    struct Step {
        int bottom;     // the area's last row
        int cursor_row; // the bar's row in it
    };
    const Step steps[] = {
        {42, 27}, // all 31 fit: the whole list, the bar on element 27
        {24, 19}, // back: as before, the last page full
        {12, 10}, // 11 rows: the bar on the last one
        {30, 25}, // larger again: the row it had, as far as the end allows
        {24, 19},
    };
    for (const Step& step : steps) {
        l.resize_area(2, 1, step.bottom, 80);
        l.draw_page(l.current_index - l.cursor_row);
        EXPECT_EQ(l.current_index, 27) << step.bottom;
        EXPECT_EQ(l.index_of_current(), 27) << step.bottom;
        EXPECT_EQ(l.cursor_row, step.cursor_row) << step.bottom;
        EXPECT_EQ(text(1, 2 + l.cursor_row, 8), "item 027") << step.bottom;
    }

    // In the middle of a long list the first row shown stays too; a move
    // forgets the row kept from before the resizes.
    TestList& m = make(100);
    m.cursor_row = 15;
    m.go_to(65);
    m.resize_area(2, 1, 12, 80);
    EXPECT_EQ(m.cursor_row, 10);
    m.resize_area(2, 1, 21, 80);
    EXPECT_EQ(m.cursor_row, 15);
    m.resize_area(2, 1, 12, 80);
    m.line_up();
    m.resize_area(2, 1, 21, 80);
    EXPECT_EQ(m.current_index, 64);
    EXPECT_EQ(m.cursor_row, 9);
}

} // namespace
