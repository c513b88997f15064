// SPDX-License-Identifier: MIT
// What changed between two editions of a nodelist or pointlist: the entries
// are paired by address, not by line, and each new, gone or changed entry
// becomes one line of a report (or one JSON object), with a summary of the
// counts. Each list is read once, in blocks; what is held of it is a few
// bytes per entry (its address, hub or region, line offset and a fingerprint
// of its line), and only the lines of the entries reported are read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compiler_exit.h"
#include "compiler/compiler_options.h"

// Exit status of qvindex --changes, as diff's.
enum ChangesExit {
    CHANGES_DIFFER = 0,
    CHANGES_NONE = 1,
    CHANGES_ERROR = 2,
};

// One list to compare: its name in the report, its bytes in order, and the
// line at an entry's offset.
class ListSource {
  public:
    using BlockWork = std::function<void(const char* data, std::size_t size)>;

    virtual ~ListSource() = default;
    virtual const std::string& name() const = 0;
    virtual std::uint64_t size() const = 0; // in bytes, as far as known at the start
    // Hands the list's bytes to work in order, a block at a time, valid while
    // work runs. False with a reason when the list cannot be read.
    virtual bool read_blocks(const BlockWork& work, std::string& error) = 0;
    // The line at offset without its line end (CR, LF or Ctrl-Z).
    virtual std::string line_at(std::uint32_t offset) = 0;
};

// A list file, named in the report by name, or by its path when name is
// empty. Null with a reason when it cannot be opened.
std::unique_ptr<ListSource> open_list_file(const std::string& path, std::string& error,
                                           const std::string& name = {});

// A list held in memory, which must outlive the source.
std::unique_ptr<ListSource> list_in_memory(std::string name, std::string_view text);

struct ChangesReportOptions {
    std::optional<std::uint16_t> zone; // only the entries of this zone
    std::optional<std::uint16_t> net;  // and of this net of it
    int default_zone = -1;             // of a regional segment without a Zone line
    bool json = false;                 // one JSON object an entry instead of text lines
    bool utf8 = false;                 // the text form as UTF-8, with blanks for underscores
    bool heading = false;              // the text form begins with a line naming both lists
    bool warnings = true;              // malformed lines are named on err
};

struct ChangesCounts {
    std::size_t added = 0;
    std::size_t gone = 0;
    std::size_t changed = 0;
    std::size_t duplicates = 0; // addresses listed more than once in a list

    bool any() const { return added || gone || changed || duplicates; }
};

// Compares the lists and prints the report on out; false with a reason
// when a list cannot be read.
bool report_list_changes(ListSource& old_list, ListSource& new_list,
                         const ChangesReportOptions& options, std::FILE* out, std::FILE* err,
                         ChangesCounts& counts, std::string& error);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8.
bool locale_is_utf8();

// The options of qvindex that --changes takes: --zone, --net, --json.
// Returns -1 when they fit the mode, else COMPILE_USAGE after a message.
int check_changes_arguments(const CompilerOptions& options, std::FILE* err);

// Parses the value of --net, "zone:net". False for anything else.
bool parse_changes_net(const char* text, std::uint16_t& zone, std::uint16_t& net);

// qvindex --changes OLD NEW. Returns a ChangesExit.
int run_changes(const CompilerOptions& options, std::FILE* out, std::FILE* err);

// qvindex --update --changes: the report for a list that replaced another,
// on out, with a line naming both before it; a failure is named on err and
// the update goes on.
void report_replaced_list(const CompilerOptions& options, ListSource& old_list,
                          ListSource& new_list, std::FILE* out, std::FILE* err);
