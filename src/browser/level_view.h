// SPDX-License-Identifier: MIT
// The nodelist level views: the zone, net, node and point lists and the found
// list of a global find, their common commands, the descent to a start
// address, entering and leaving levels, and the jump to a found entry.
#pragma once

#include <cstdint>

#include "browser/list_view.h"
#include "browser/navigation.h"
#include "core/address.h"
#include "nodelist/index_reader.h"

// Rows the node information panel takes below the lists.
inline constexpr int INFO_PANEL_ROWS = 7;

class LevelView : public ListView {
  public:
    LevelView();

    bool is_marked() override;
    void handle_event() override;
    void show_status(const char* text) override;
    void next_element() override;
    void prev_element() override;
    const char* list_line() override;
    void show_entry_status() override;

    ListSection as_section() const;
    void take_section(const ListSection& section);

    std::uint32_t section_start = 0;
    std::uint8_t next_sort = 0;
    int level = LEVEL_ZONES;
    const ListElement* last_shown = nullptr;

  protected:
    Navigation& nav() const { return *navigation; }

    // The level lists: fill steps shared by the four views.
    void begin_fill(int list_level, bool* keep_flag);
    ListStart list_start() const;
    IndexRecord parent_record(ListStart start) const;
    void finish_fill();
    void descend(std::uint16_t NodeAddress::*component);
    void place_bar_for_last_page();
    void enter(LevelView& child, bool* keep_flag);
    void leave(LevelView& parent);
    void start_find(bool* keep_flag);
    void go_to_target(bool* keep_flag);
    void element_start(); // first_element and current_element from current_index

    // A double click acts on the element it was made on: the bar moves to
    // the clicked row first, and the second press is waited out here, so that
    // no list opened next takes it as a click of its own. True when the bar
    // is on the clicked element; a double click anywhere else was taken as a
    // single click there.
    bool take_double_click();

  private:
    // The mouse rules of the level lists; true when the click went on to the
    // ListView handling.
    bool mouse_rules();
    void toggle_node_info();
    void select_and_exit();
};

class ZoneView : public LevelView {
  public:
    void fill() override;
    void handle_event() override;
};

class NetView : public LevelView {
  public:
    void fill() override;
    void handle_event() override;
};

class NodeView : public LevelView {
  public:
    void fill() override;
    void handle_event() override;
};

class PointView : public LevelView {
  public:
    void fill() override;
    void handle_event() override;
};

class FoundView : public LevelView {
  public:
    void fill() override; // the global find
    void handle_event() override;

    bool match_aka = false;
};

extern ZoneView zoneView;
extern NetView netView;
extern NodeView nodeView;
extern PointView pointView;
extern FoundView foundView;

// The element chosen by Select'n'Exit, null until then: the result that the
// run guard hands to the caller as the process ends.
extern ListElement* selected_element;

// Runs the browser from the zone list: the five views share the navigation
// state until the zone list's loop ends (it ends the process from inside
// unless the zone list is empty).
void browse(Navigation& navigation);

// The most elements the found list collects.
inline constexpr int MAX_FOUND = 128;

// Switches the node information panel and moves the bottom edge of the list
// views.
void toggle_info_panel();

// search_text := the element's sysop, upper-cased, blanks as underscores.
void aka_search_text(const ListElement& element);
