// SPDX-License-Identifier: MIT
// Reads one nodelist or pointlist text in a single pass, block by block as it
// comes from the file, and turns each entry line into an index entry: its
// address, its region or hub, and the offset of its line. Malformed lines are
// skipped with a warning that names the line. On the way it takes the CRC that
// the list's first line announces and computes the one of its contents.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of the index to be, before sorting. A plain record without
// initialisers, so that the sort's buffers need not be cleared first.
struct CompiledEntry {
    std::uint64_t key; // zone, net, node, point packed high to low: sorts like the address
    std::uint32_t line_offset;
    std::uint16_t region_or_hub;
    std::uint8_t file_number;
    // A node line of a pointlist that only places the points after it. It is
    // left out when a nodelist has the same node, so that the node is listed once.
    bool boss_context;
};

inline std::uint64_t pack_address(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                                  std::uint16_t point) {
    return (std::uint64_t{zone} << 48) | (std::uint64_t{net} << 32) | (std::uint64_t{node} << 16) |
           point;
}

// A block of entries on the C heap, grown by realloc.
struct EntryFree {
    void operator()(CompiledEntry* entries) const { std::free(entries); }
};
using EntryBuffer = std::unique_ptr<CompiledEntry[], EntryFree>;

// The entries of every file in one block, and whether they came in order.
class EntryStore {
  public:
    void push_back(const CompiledEntry& entry) {
        if (size_ == capacity_) grow();
        entries_[size_++] = entry;
        in_order_ = in_order_ && last_key_ <= entry.key;
        last_key_ = entry.key;
    }
    // Room for count entries in all, so that the block need not grow while
    // they arrive. Only a hint: where the room cannot be had, the block
    // grows as entries come.
    void reserve(std::size_t count) {
        if (count > capacity_) (void)grow_to(count);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    CompiledEntry* begin() { return entries_.get(); }
    CompiledEntry* end() { return entries_.get() + size_; }
    const CompiledEntry* begin() const { return entries_.get(); }
    const CompiledEntry* end() const { return entries_.get() + size_; }
    template <typename Work>
    void for_each(Work work) const {
        for (const CompiledEntry& entry : *this) work(entry);
    }

    // Whether every key was at least the one before it.
    bool in_order() const { return in_order_; }

    // Drops all but the last count entries, which move to the front: for a
    // reader of the entries that takes them as they come. dropped() counts
    // the entries dropped so far.
    void keep_last(std::size_t count) {
        if (count < size_) {
            std::memmove(entries_.get(), entries_.get() + (size_ - count),
                         count * sizeof(CompiledEntry));
            dropped_ += size_ - count;
            size_ = count;
        }
    }
    std::size_t dropped() const { return dropped_; }

    // Hands the block over and leaves the store empty.
    EntryBuffer release() {
        EntryBuffer entries = std::move(entries_);
        *this = EntryStore();
        return entries;
    }

  private:
    void grow();
    bool grow_to(std::size_t capacity); // false when there is no room

    EntryBuffer entries_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t dropped_ = 0;
    bool in_order_ = true;
    std::uint64_t last_key_ = 0;
};

struct ParseWarning {
    std::uint32_t line = 0; // 1-based line number
    std::string text;
};

// The warnings of one file: all are counted, only the first kept_limit are
// kept with their text, so that a file of nothing but bad lines costs no memory.
class ParseWarnings {
  public:
    explicit ParseWarnings(std::size_t kept_limit) : limit_(kept_limit) {}

    // make_text builds the text only when it is kept.
    template <typename MakeText>
    [[gnu::noinline, gnu::cold]] void add(std::uint32_t line, MakeText make_text) {
        ++count_;
        if (kept_.size() < limit_) kept_.push_back({line, make_text()});
    }
    std::size_t count() const { return count_; }
    const std::vector<ParseWarning>& kept() const { return kept_; }
    void clear() {
        kept_.clear();
        count_ = 0;
    }

  private:
    std::size_t limit_;
    std::size_t count_ = 0;
    std::vector<ParseWarning> kept_;
};

struct ParseCounts {
    std::size_t entries = 0;
    std::size_t points = 0;
};

// The CRC of a list: the one its first line announces (none for a list that
// carries none) and the one its contents have, taken only when one is announced.
struct ListCrc {
    std::optional<std::uint16_t> announced;
    std::uint16_t found = 0;
    bool mismatch() const { return announced && *announced != found; }
};

// A line longer than this is judged by its first bytes; they hold every field
// the index takes from it.
constexpr std::size_t LINE_KEPT_MAX = 4096;

// The reader of one file. feed() takes the file's bytes in order, in blocks
// of any size; finish() ends the file. A Ctrl-Z ends the text.
class NodelistParser {
  public:
    // default_zone is the zone of a regional segment that has no Zone line,
    // -1 for none. Entries are appended to out.
    NodelistParser(int file_number, int default_zone, EntryStore& out, ParseWarnings& warnings);

    void feed(const char* data, std::size_t size);
    ParseCounts finish();
    const ListCrc& crc() const { return crc_; }
    // A pointlist in the Point24 form: its node lines only place the points
    // after them (CompiledEntry::boss_context), also those of entries that
    // have left the store before finish().
    bool has_point_lines() const { return has_point_lines_; }

    // The first field of an entry line.
    enum Keyword { KW_NODE, KW_ZONE, KW_REGION, KW_HOST, KW_HUB, KW_POINT, KW_BOSS, KW_UNKNOWN };

  private:
    template <typename MakeText>
    [[gnu::noinline, gnu::cold]] void warn(std::uint32_t line, MakeText make_text) {
        warnings_.add(line, make_text);
    }
    [[gnu::always_inline]] inline void end_of_line(const char* kept, std::size_t kept_size,
                                                   std::size_t length, bool ends_with_cr,
                                                   std::uint32_t offset, std::uint32_t number);
    // Where feed() stands in the block it was given.
    struct Block {
        const char* data;     // the block
        const char* part;     // the part of it whose line ends are at hand
        std::uint64_t base;   // the file offset of data
        const char* p;        // the start of the line that the next LF ends
        const char* crc_from; // the first byte the CRC has not taken yet
        std::uint32_t line_number;
    };
    [[gnu::always_inline]] inline void count_crc_to(Block& block, const char* lf,
                                                    bool ends_with_cr);
    [[gnu::always_inline]] inline void line(std::string_view text, bool cut, std::uint32_t offset,
                                            std::uint32_t number);
    bool checked_fields(std::string_view text, bool cut, std::uint32_t number, Keyword& keyword,
                        std::uint16_t& value);
    bool number_field(std::string_view field, std::uint32_t line, std::uint16_t& value);
    bool boss_address(std::string_view field, std::uint32_t line);
    [[gnu::always_inline]] inline void emit(std::uint16_t zone, std::uint16_t net,
                                            std::uint16_t node, std::uint16_t point,
                                            std::uint16_t region_or_hub, std::uint32_t offset);

    // Where the text stands.
    std::uint64_t position_ = 0; // file offset of the next byte fed
    std::uint32_t line_number_ = 0;
    std::string carry_;            // the start of a line that a block boundary cut
    std::size_t carry_length_ = 0; // the whole length of that line so far
    bool ended_ = false;           // a Ctrl-Z was seen
    bool in_body_ = false;         // the first line is behind
    char last_byte_ = '\n';        // the byte before the next one fed
    ListCrc crc_;

    // What the lines so far have set.
    std::uint8_t file_number_;
    int zone_;       // -1 until a Zone line (or the default zone)
    int net_ = -1;   // -1 until a Zone, Region or Host line
    int region_ = 0; // region of the nets that follow, 0 directly under the zone
    int hub_ = 0;    // hub of the nodes that follow, 0 when none
    int node_ = -1;  // last node-level entry, the boss of Point lines
    bool in_boss_ = false;
    std::uint16_t boss_zone_ = 0, boss_net_ = 0, boss_node_ = 0;
    bool has_point_lines_ = false;
    std::size_t points_ = 0;
    EntryStore& out_;
    ParseWarnings& warnings_;
    std::size_t first_entry_; // counted with the entries dropped from the store
};

// The keyword of an entry line's first field, in any case; "", Pvt, Hold
// and Down are KW_NODE.
NodelistParser::Keyword nodelist_keyword(std::string_view text);

// A field as a warning shows it: its first limit bytes as UTF-8, control
// bytes as \xNN, "..." when it goes on.
std::string shown_field(std::string_view field, std::size_t limit = 20);

// Parses the whole text of one file held in memory.
ParseCounts parse_nodelist(const char* data, std::size_t size, int file_number, int default_zone,
                           EntryStore& out, ParseWarnings& warnings);
