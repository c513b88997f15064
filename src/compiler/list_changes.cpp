// SPDX-License-Identifier: MIT
#include "compiler/list_changes.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <new>
#include <span>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "compiler/atomic_file.h"
#include "compiler/index_writer.h"
#include "compiler/nodelist_parser.h"
#include "core/address.h"
#include "nodelist/entry_fields.h"
#include "nodelist/find_filter.h"
#include "nodelist/whole_line.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace {

// ---------------------------------------------------------------- sources

// Bytes of a list file read at a time.
constexpr std::size_t FILE_BLOCK_SIZE = std::size_t{1} << 20;

// A list file, read with plain reads into a block of its own: the two lists
// are read side by side on two threads, where a mapped file's fault handler,
// one for the process, could not tell them apart.
class FileListSource final : public ListSource {
  public:
    bool open(const std::string& path, const std::string& name, std::string& error) {
        struct stat info {};
        if (!open_regular_file(path, file_, info, error)) return false;
        size_ = static_cast<std::uint64_t>(info.st_size);
        name_ = name;
        return true;
    }
    const std::string& name() const override { return name_; }
    std::uint64_t size() const override { return size_; }
    // The list as it was when it was opened: a file that is cut short
    // meanwhile, or whose read fails, is an error.
    bool read_blocks(const BlockWork& work, std::string& error) override {
        if (!block_) block_ = std::make_unique_for_overwrite<char[]>(FILE_BLOCK_SIZE);
        if (!file_.seek(0)) {
            error = "cannot go back to its start";
            return false;
        }
        std::uint64_t read = 0;
        while (read < size_) {
            const std::size_t got = file_.read(
                block_.get(),
                static_cast<std::size_t>(std::min<std::uint64_t>(FILE_BLOCK_SIZE, size_ - read)));
            if (got == 0) {
                error = "it was cut short while it was read, or a read failed";
                return false;
            }
            work(block_.get(), got);
            read += got;
        }
        return true;
    }
    std::string line_at(std::uint32_t offset) override {
        std::string line;
        lines_.read(offset, line);
        return line;
    }

  private:
    std::string name_;
    FileHandle file_;
    std::uint64_t size_ = 0;
    std::unique_ptr<char[]> block_;
    WholeLineReader lines_{file_};
};

class MemoryListSource final : public ListSource {
  public:
    MemoryListSource(std::string name, std::string_view text)
        : name_(std::move(name)), text_(text) {}

    const std::string& name() const override { return name_; }
    std::uint64_t size() const override { return text_.size(); }
    bool read_blocks(const BlockWork& work, std::string&) override {
        if (!text_.empty()) work(text_.data(), text_.size());
        return true;
    }
    std::string line_at(std::uint32_t offset) override {
        if (offset >= text_.size()) return {};
        const char* begin = text_.data() + offset;
        const char* end = std::find_if(begin, text_.data() + text_.size(), ends_nodelist_line);
        return std::string(begin, end);
    }

  private:
    std::string name_;
    std::string_view text_;
};

// ---------------------------------------------------------------- reading a list

// The most of one entry's span that is held from one block to the next; the
// rest of a longer span goes on in a stream.
constexpr std::size_t HELD_SPAN_MAX = std::size_t{1} << 20;
// No fingerprint: the entry's lines are compared field by field.
constexpr std::uint64_t UNKNOWN_FINGERPRINT = 0;

// The entries of one list in address order, sorted as the compiler sorts
// them. An entry's line_offset holds its number in the file's order instead,
// under which its offset and its fingerprint are kept. The fingerprint covers
// the entry's span: the bytes from the start of its line to the start of the
// next entry's (its line, its line end and any comment lines after it), or
// to the end of the list. Equal spans give equal lines; a change anywhere in
// a span makes the two lines be compared field by field, which decides.
struct ListEntries {
    EntryStore entries; // in the file's order while the list is read
    SortedEntries sorted;
    std::vector<std::uint64_t> fingerprints;
    std::vector<std::uint32_t> offsets;

    std::uint32_t offset(const CompiledEntry& entry) const { return offsets[entry.line_offset]; }
    std::uint64_t fingerprint(const CompiledEntry& entry) const {
        return fingerprints[entry.line_offset];
    }
};

std::uint64_t known(std::uint64_t hash) {
    return hash == UNKNOWN_FINGERPRINT ? 1 : hash;
}

// Reads the list through the compiler's parser, block by block, and takes
// each entry's fingerprint while its bytes are at hand: in the block, or for
// a span that began in an earlier block, in the carry kept from it.
class ListReader {
  public:
    ListReader(ListSource& source, ListEntries& list) : source_(source), list_(list) {}
    ~ListReader() {
        if (stream_) XXH3_freeState(stream_);
    }
    ListReader(const ListReader&) = delete;
    ListReader& operator=(const ListReader&) = delete;

    bool read(int default_zone, ParseWarnings& warnings, std::string& error);

  private:
    std::uint64_t offset_of(std::size_t i) const { return list_.entries.begin()[i].line_offset; }
    std::uint64_t block_end() const { return block_offset_ + block_size_; }
    bool holds(std::uint64_t from, std::uint64_t to) const {
        return from >= carry_offset_ && from <= to && to <= block_end();
    }
    void stream_bytes(std::uint64_t from, std::uint64_t to);
    std::uint64_t hash_bytes(std::uint64_t from, std::uint64_t to);
    std::uint64_t span_fingerprint(std::size_t i, std::uint64_t to);
    void end_spans(bool at_end);
    void keep_tail();
    void take_block(NodelistParser& parser, const char* data, std::size_t size);

    ListSource& source_;
    ListEntries& list_;
    const char* block_ = nullptr;
    std::size_t block_size_ = 0;
    std::uint64_t block_offset_ = 0; // the list offset of the block's first byte
    std::string carry_;              // the bytes just before the block
    std::uint64_t carry_offset_ = 0;
    std::uint64_t line_start_ = 0; // where the line that has not ended yet starts
    std::size_t next_ = 0;         // the first entry without a fingerprint
    XXH3_state_t* stream_ = nullptr;
    bool streaming_ = false;        // entry next_'s span goes on in stream_
    std::uint64_t streamed_to_ = 0; // the end of what the stream has taken
};

// Hands [from, to) to the stream, from the carry and the block (held).
void ListReader::stream_bytes(std::uint64_t from, std::uint64_t to) {
    if (from < block_offset_) {
        const std::uint64_t carry_to = std::min(to, block_offset_);
        XXH3_64bits_update(stream_, carry_.data() + (from - carry_offset_), carry_to - from);
        from = carry_to;
    }
    if (from < to) XXH3_64bits_update(stream_, block_ + (from - block_offset_), to - from);
}

std::uint64_t ListReader::hash_bytes(std::uint64_t from, std::uint64_t to) {
    if (!holds(from, to)) return UNKNOWN_FINGERPRINT;
    if (from >= block_offset_)
        return known(XXH3_64bits(block_ + (from - block_offset_), to - from));
    if (to <= block_offset_)
        return known(XXH3_64bits(carry_.data() + (from - carry_offset_), to - from));
    XXH3_64bits_reset(stream_);
    stream_bytes(from, to);
    return known(XXH3_64bits_digest(stream_));
}

std::uint64_t ListReader::span_fingerprint(std::size_t i, std::uint64_t to) {
    if (i == next_ && streaming_) {
        streaming_ = false;
        if (!holds(streamed_to_, to)) return UNKNOWN_FINGERPRINT;
        stream_bytes(streamed_to_, to);
        return known(XXH3_64bits_digest(stream_));
    }
    return hash_bytes(offset_of(i), to);
}

// The spans that the entries found since the last call end: each entry's but
// the last one's, whose end is the next entry (or, at_end, the list's end).
void ListReader::end_spans(bool at_end) {
    const std::size_t count = list_.entries.size();
    list_.fingerprints.resize(count, UNKNOWN_FINGERPRINT);
    for (; next_ < count; ++next_) {
        std::uint64_t to;
        if (next_ + 1 < count)
            to = offset_of(next_ + 1);
        else if (at_end)
            to = block_end();
        else
            return;
        list_.fingerprints[next_] = span_fingerprint(next_, to);
    }
}

// After a block: the carry keeps the span that has not ended and the line
// that has not ended; a span too long to hold goes on in the stream.
void ListReader::keep_tail() {
    const bool pending = next_ < list_.entries.size();
    std::uint64_t keep_from = line_start_;
    if (pending && !streaming_) keep_from = std::min(keep_from, offset_of(next_));
    keep_from = std::max(keep_from, carry_offset_);
    if (block_end() - keep_from > HELD_SPAN_MAX) {
        if (pending) {
            if (!streaming_) {
                XXH3_64bits_reset(stream_);
                streaming_ = true;
                streamed_to_ = offset_of(next_);
            }
            if (holds(streamed_to_, line_start_)) {
                stream_bytes(streamed_to_, line_start_);
                streamed_to_ = line_start_;
            }
        }
        keep_from = std::max(line_start_, carry_offset_);
        // A single line longer than that: its entry, if it is one, has no
        // fingerprint, and neither has the span that it ends.
        if (block_end() - keep_from > HELD_SPAN_MAX) keep_from = block_end();
    }
    if (keep_from >= block_offset_) {
        carry_.assign(block_ + (keep_from - block_offset_), block_end() - keep_from);
    } else {
        carry_.erase(0, keep_from - carry_offset_);
        carry_.append(block_, block_size_);
    }
    carry_offset_ = keep_from;
}

void ListReader::take_block(NodelistParser& parser, const char* data, std::size_t size) {
    block_ = data;
    block_size_ = size;
    parser.feed(data, size);
    if (const void* lf = ::memrchr(data, '\n', size))
        line_start_ = block_offset_ + std::uint64_t(static_cast<const char*>(lf) - data) + 1;
    end_spans(false);
    keep_tail();
    block_offset_ = block_end();
    block_ = nullptr;
    block_size_ = 0;
}

bool ListReader::read(int default_zone, ParseWarnings& warnings, std::string& error) {
    if (!(stream_ = XXH3_createState())) throw std::bad_alloc();
    // A nodelist line is some 40 to 100 bytes, as the compile reckons; the
    // part of the room not used is never touched.
    const std::size_t expected = static_cast<std::size_t>(source_.size() / 64);
    list_.entries.reserve(expected);
    list_.fingerprints.reserve(expected);
    NodelistParser parser(1, default_zone, list_.entries, warnings);
    if (!source_.read_blocks(
            [&](const char* data, std::size_t size) { take_block(parser, data, size); }, error))
        return false;
    parser.finish();
    end_spans(true); // the last span ends with the list, in the carry

    // Each entry takes its number through the sort in place of its offset.
    const std::size_t count = list_.entries.size();
    list_.offsets.resize(count);
    CompiledEntry* entries = list_.entries.begin();
    for (std::size_t i = 0; i < count; ++i)
        list_.offsets[i] = std::exchange(entries[i].line_offset, static_cast<std::uint32_t>(i));
    list_.sorted = sort_entries(list_.entries);
    return true;
}

constexpr std::size_t WARNINGS_SHOWN = 50;

// ---------------------------------------------------------------- what changed

NodeAddress address_of(std::uint64_t key) {
    return {static_cast<std::uint16_t>(key >> 48), static_cast<std::uint16_t>(key >> 32),
            static_cast<std::uint16_t>(key >> 16), static_cast<std::uint16_t>(key)};
}

// The fields compared, in the order of the report. Underscores stand for
// blanks in the text fields.
struct FieldSpec {
    const char* name;
    int number; // in the line, 1-based
    bool text;
};
constexpr FieldSpec COMPARED_FIELDS[] = {
    {"keyword", 1, false}, {"name", 3, true},   {"location", 4, true},
    {"sysop", 5, true},    {"phone", 6, false}, {"speed", 7, false},
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The flags of a line, each once, in their order.
std::vector<std::string_view> flags_of(const std::string& line) {
    std::vector<std::string_view> flags;
    std::unordered_set<std::string_view> seen;
    for (const char* flag = field_start(line.c_str(), 8); flag; flag = field_start(flag, 2))
        if (const std::string_view one = line_field(flag, 1);
            !one.empty() && seen.insert(one).second)
            flags.push_back(one);
    return flags;
}

std::vector<std::string_view> missing_from(const std::vector<std::string_view>& these,
                                           const std::vector<std::string_view>& other) {
    const std::unordered_set<std::string_view> there(other.begin(), other.end());
    std::vector<std::string_view> missing;
    for (std::string_view flag : these)
        if (!there.contains(flag)) missing.push_back(flag);
    return missing;
}

// What a hub or region number means for an entry: the hub of a node, the
// region of a zone, region or net entry; nothing for a point.
enum class Placement { NONE, HUB, REGION };
Placement placement_of(const NodeAddress& a) {
    if (a.point != 0) return Placement::NONE;
    return a.node != 0 ? Placement::HUB : Placement::REGION;
}

struct FieldChange {
    const FieldSpec* field;
    std::string_view old_value, new_value;
};

struct EntryChanges {
    std::vector<FieldChange> fields;
    std::vector<std::string_view> flags_removed, flags_added;
    bool placement = false; // the hub or region differs

    bool any() const {
        return !fields.empty() || !flags_removed.empty() || !flags_added.empty() || placement;
    }
};

EntryChanges compare_entries(const std::string& old_line, const std::string& new_line,
                             bool placement_differs) {
    EntryChanges changes;
    for (const FieldSpec& field : COMPARED_FIELDS) {
        const std::string_view a = line_field(old_line.c_str(), field.number);
        const std::string_view b = line_field(new_line.c_str(), field.number);
        // A keyword in another case is the same keyword.
        if (field.number == 1 ? !same_ignoring_case(a, b) : a != b)
            changes.fields.push_back({&field, a, b});
    }
    const std::vector<std::string_view> old_flags = flags_of(old_line);
    const std::vector<std::string_view> new_flags = flags_of(new_line);
    changes.flags_removed = missing_from(old_flags, new_flags);
    changes.flags_added = missing_from(new_flags, old_flags);
    changes.placement = placement_differs;
    return changes;
}

// ---------------------------------------------------------------- the report

class Report {
  public:
    Report(const ChangesReportOptions& options, ListSource& old_list, ListSource& new_list,
           std::FILE* out)
        : options_(options), old_list_(old_list), new_list_(new_list), out_(out),
          arrow_(options.utf8 ? " \u2192 " : " -> ") {}

    void heading();
    // Each entry with the offset of its line.
    void added(const NodeAddress& address, const CompiledEntry& entry, std::uint32_t offset);
    void gone(const NodeAddress& address, const CompiledEntry& entry, std::uint32_t offset);
    void changed(const NodeAddress& address, const CompiledEntry& old_entry,
                 std::uint32_t old_offset, const CompiledEntry& new_entry, std::uint32_t new_offset,
                 bool compare_lines);
    void duplicate(const NodeAddress& address, bool in_old,
                   const std::vector<std::uint32_t>& lines);
    void summary();
    const ChangesCounts& counts() const { return counts_; }

  private:
    std::string shown(std::string_view raw, bool text) const;
    std::string shown_value(std::string_view raw, bool text) const;
    std::string json_text(std::string_view raw, bool text) const;
    std::string placement_text(const NodeAddress& address, std::uint16_t value) const;
    void entry_line(char mark, const NodeAddress& address, const std::string& line);
    void entry_json(const char* change, const NodeAddress& address, const CompiledEntry& entry,
                    const std::string& line);
    void json_object(nlohmann::ordered_json& object);
    nlohmann::ordered_json json_start(const char* change, const NodeAddress& address) const;

    const ChangesReportOptions& options_;
    ListSource& old_list_;
    ListSource& new_list_;
    std::FILE* out_;
    const char* arrow_;
    ChangesCounts counts_;
};

// A text of the list for the text form: control bytes as \xNN, so that no
// list can steer the terminal; in a UTF-8 locale code page 437 as UTF-8 and,
// in the text fields, underscores as blanks; otherwise the bytes as they are.
std::string Report::shown(std::string_view raw, bool text) const {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else if (!options_.utf8) {
            out += c;
        } else if (c == '_' && text) {
            out += ' ';
        } else {
            out += cp437_to_utf8(std::string_view(&c, 1));
        }
    }
    return out;
}

std::string Report::shown_value(std::string_view raw, bool text) const {
    return raw.empty() ? "(none)" : shown(raw, text);
}

std::string Report::json_text(std::string_view raw, bool text) const {
    std::string bytes(raw);
    if (text) std::replace(bytes.begin(), bytes.end(), '_', ' ');
    return cp437_to_utf8(bytes);
}

std::string Report::placement_text(const NodeAddress& address, std::uint16_t value) const {
    if (value == 0) return "(none)";
    if (placement_of(address) == Placement::HUB)
        return format_address({address.zone, address.net, value, 0}, STYLE_NODE);
    return format_address({address.zone, value, 0, 0}, STYLE_NET);
}

void Report::heading() {
    if (options_.json) return;
    std::fprintf(out_, "%s%s%s\n", shown(old_list_.name(), false).c_str(), arrow_,
                 shown(new_list_.name(), false).c_str());
}

// "+ 2:5020/1234  name, location, sysop", with the keyword after them.
void Report::entry_line(char mark, const NodeAddress& address, const std::string& line) {
    const char* text = line.c_str();
    std::string keyword = shown(line_field(text, 1), false);
    std::fprintf(out_, "%c %s  %s, %s, %s%s%s%s\n", mark, format_address(address, STYLE_AUTO),
                 shown(line_field(text, 3), true).c_str(), shown(line_field(text, 4), true).c_str(),
                 shown(line_field(text, 5), true).c_str(), keyword.empty() ? "" : " (",
                 keyword.c_str(), keyword.empty() ? "" : ")");
}

nlohmann::ordered_json Report::json_start(const char* change, const NodeAddress& address) const {
    nlohmann::ordered_json object;
    object["change"] = change;
    object["address"] = format_address(address, STYLE_AUTO);
    object["zone"] = address.zone;
    object["net"] = address.net;
    object["node"] = address.node;
    object["point"] = address.point;
    return object;
}

void Report::json_object(nlohmann::ordered_json& object) {
    object["old_list"] = json_text(old_list_.name(), false);
    object["new_list"] = json_text(new_list_.name(), false);
    const std::string text =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
}

void Report::entry_json(const char* change, const NodeAddress& address, const CompiledEntry& entry,
                        const std::string& line) {
    nlohmann::ordered_json object = json_start(change, address);
    for (const FieldSpec& field : COMPARED_FIELDS)
        object[field.name] = json_text(line_field(line.c_str(), field.number), field.text);
    nlohmann::ordered_json& flags = object["flags"] = nlohmann::ordered_json::array();
    for (std::string_view flag : flags_of(line)) flags.push_back(json_text(flag, false));
    switch (placement_of(address)) {
    case Placement::HUB: object["hub"] = entry.region_or_hub; break;
    case Placement::REGION: object["region"] = entry.region_or_hub; break;
    case Placement::NONE: break;
    }
    json_object(object);
}

void Report::added(const NodeAddress& address, const CompiledEntry& entry, std::uint32_t offset) {
    ++counts_.added;
    const std::string line = new_list_.line_at(offset);
    if (options_.json)
        entry_json("new", address, entry, line);
    else
        entry_line('+', address, line);
}

void Report::gone(const NodeAddress& address, const CompiledEntry& entry, std::uint32_t offset) {
    ++counts_.gone;
    const std::string line = old_list_.line_at(offset);
    if (options_.json)
        entry_json("gone", address, entry, line);
    else
        entry_line('-', address, line);
}

void Report::changed(const NodeAddress& address, const CompiledEntry& old_entry,
                     std::uint32_t old_offset, const CompiledEntry& new_entry,
                     std::uint32_t new_offset, bool compare_lines) {
    const bool placement_differs = placement_of(address) != Placement::NONE &&
                                   old_entry.region_or_hub != new_entry.region_or_hub;
    std::string old_line, new_line;
    if (compare_lines) {
        old_line = old_list_.line_at(old_offset);
        new_line = new_list_.line_at(new_offset);
    }
    EntryChanges changes =
        compare_lines ? compare_entries(old_line, new_line, placement_differs) : EntryChanges{};
    changes.placement = placement_differs;
    if (!changes.any()) return;
    ++counts_.changed;
    const char* placement_name = placement_of(address) == Placement::HUB ? "hub" : "region";

    if (options_.json) {
        nlohmann::ordered_json object = json_start("changed", address);
        nlohmann::ordered_json& fields = object["changes"] = nlohmann::ordered_json::object();
        for (const FieldChange& change : changes.fields)
            fields[change.field->name] = {{"old", json_text(change.old_value, change.field->text)},
                                          {"new", json_text(change.new_value, change.field->text)}};
        if (!changes.flags_removed.empty() || !changes.flags_added.empty()) {
            nlohmann::ordered_json& flags = fields["flags"];
            flags["removed"] = nlohmann::ordered_json::array();
            flags["added"] = nlohmann::ordered_json::array();
            for (std::string_view flag : changes.flags_removed)
                flags["removed"].push_back(json_text(flag, false));
            for (std::string_view flag : changes.flags_added)
                flags["added"].push_back(json_text(flag, false));
        }
        if (changes.placement)
            fields[placement_name] = {{"old", old_entry.region_or_hub},
                                      {"new", new_entry.region_or_hub}};
        json_object(object);
        return;
    }

    const std::string where = format_address(address, STYLE_AUTO);
    for (const FieldChange& change : changes.fields)
        std::fprintf(out_, "~ %s  %s: %s%s%s\n", where.c_str(), change.field->name,
                     shown_value(change.old_value, change.field->text).c_str(), arrow_,
                     shown_value(change.new_value, change.field->text).c_str());
    if (!changes.flags_removed.empty() || !changes.flags_added.empty()) {
        std::string flags;
        for (std::string_view flag : changes.flags_removed) flags += " -" + shown(flag, false);
        for (std::string_view flag : changes.flags_added) flags += " +" + shown(flag, false);
        std::fprintf(out_, "~ %s  flags:%s\n", where.c_str(), flags.c_str());
    }
    if (changes.placement)
        std::fprintf(out_, "~ %s  %s: %s%s%s\n", where.c_str(), placement_name,
                     placement_text(address, old_entry.region_or_hub).c_str(), arrow_,
                     placement_text(address, new_entry.region_or_hub).c_str());
}

void Report::duplicate(const NodeAddress& address, bool in_old,
                       const std::vector<std::uint32_t>& lines) {
    ++counts_.duplicates;
    const ListSource& list = in_old ? old_list_ : new_list_;
    if (options_.json) {
        nlohmann::ordered_json object = json_start("duplicate", address);
        object["list"] = json_text(list.name(), false);
        object["lines"] = lines;
        json_object(object);
        return;
    }
    std::string numbers;
    for (std::uint32_t line : lines)
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(line);
    std::fprintf(out_, "! %s  %zu entries in %s, lines %s\n", format_address(address, STYLE_AUTO),
                 lines.size(), shown(list.name(), false).c_str(), numbers.c_str());
}

void Report::summary() {
    if (options_.json) return;
    std::fprintf(out_, "%zu new, %zu gone, %zu changed", counts_.added, counts_.gone,
                 counts_.changed);
    if (counts_.duplicates) std::fprintf(out_, ", %zu duplicated", counts_.duplicates);
    std::fputc('\n', out_);
}

// ---------------------------------------------------------------- pairing

bool in_scope(const ChangesReportOptions& options, std::uint64_t key) {
    if (options.zone && (key >> 48) != *options.zone) return false;
    if (options.net && ((key >> 32) & 0xFFFF) != *options.net) return false;
    return true;
}

// Walks a list's entries in address order, one address at a time: the
// entries of an address lie in one piece of the sorted entries.
class AddressCursor {
  public:
    explicit AddressCursor(const ListEntries& list) : pieces_(list.sorted.pieces()) { settle(); }

    bool done() const { return piece_ == pieces_.size(); }
    std::uint64_t key() const { return group_.front().key; }
    // The entries of the current address: one, or more for an address
    // listed more than once.
    std::span<const CompiledEntry> group() const { return group_; }
    void next() {
        at_ += group_.size();
        settle();
    }

  private:
    void settle() {
        while (piece_ < pieces_.size() && at_ == pieces_[piece_].size()) {
            ++piece_;
            at_ = 0;
        }
        if (done()) return;
        const SortedEntries::Piece& piece = pieces_[piece_];
        std::size_t end = at_ + 1;
        while (end < piece.size() && piece[end].key == piece[at_].key) ++end;
        group_ = piece.subspan(at_, end - at_);
    }

    const std::vector<SortedEntries::Piece>& pieces_;
    std::size_t piece_ = 0;
    std::size_t at_ = 0;
    std::span<const CompiledEntry> group_;
};

// The line numbers of some entries of a list, found in one pass over it.
class LineNumbers {
  public:
    void want(std::uint32_t offset) { offsets_.push_back(offset); }
    bool find(ListSource& source, std::string& error);
    std::uint32_t of(std::uint32_t offset) const {
        const auto at = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
        return at != offsets_.end() && *at == offset ? lines_[std::size_t(at - offsets_.begin())]
                                                     : 0;
    }

  private:
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint32_t> lines_;
};

// The LFs in [from, to), eight bytes at a time: a byte of the word XOR LFs
// is zero where the text has an LF, and the multiplication adds up the high
// bits that mark them (no population count instruction needed).
std::uint32_t count_line_ends(const char* from, const char* to) {
    constexpr std::uint64_t LOW = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t LFS = 0x0A0A0A0A0A0A0A0A;
    constexpr std::uint64_t ONES = 0x0101010101010101;
    std::uint64_t count = 0;
    for (; to - from >= 8; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, from, 8);
        word ^= LFS;
        const std::uint64_t zero = ~((((word & LOW) + LOW) | word) | LOW);
        count += ((zero >> 7) * ONES) >> 56;
    }
    for (; from < to; ++from) count += *from == '\n';
    return static_cast<std::uint32_t>(count);
}

bool LineNumbers::find(ListSource& source, std::string& error) {
    if (offsets_.empty()) return true;
    std::sort(offsets_.begin(), offsets_.end());
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
    lines_.assign(offsets_.size(), 0);
    std::uint64_t block_offset = 0;
    std::uint32_t line = 1;
    std::size_t next = 0;
    return source.read_blocks(
        [&](const char* data, std::size_t size) {
            const char* counted = data;
            for (; next < offsets_.size() && offsets_[next] < block_offset + size; ++next) {
                const char* upto = data + (offsets_[next] - block_offset);
                line += count_line_ends(counted, upto);
                counted = upto;
                lines_[next] = line;
            }
            if (next < offsets_.size()) line += count_line_ends(counted, data + size);
            block_offset += size;
        },
        error);
}

// Notes the entries of the addresses listed more than once, within the scope.
void want_duplicates(const ChangesReportOptions& options, const ListEntries& list,
                     LineNumbers& lines) {
    for (AddressCursor cursor(list); !cursor.done(); cursor.next())
        if (cursor.group().size() > 1 && in_scope(options, cursor.key()))
            for (const CompiledEntry& entry : cursor.group()) lines.want(list.offset(entry));
}

std::vector<std::uint32_t> group_lines(const ListEntries& list,
                                       std::span<const CompiledEntry> group,
                                       const LineNumbers& lines) {
    std::vector<std::uint32_t> numbers;
    for (const CompiledEntry& entry : group) numbers.push_back(lines.of(list.offset(entry)));
    return numbers;
}

// One list read: its entries, the line numbers of its duplicates, the
// warnings of its malformed lines, and the reason it could not be read.
struct ReadList {
    ListSource& source;
    ListEntries entries;
    LineNumbers lines; // of the addresses listed more than once
    ParseWarnings warnings{WARNINGS_SHOWN};
    std::string error;
    bool read = false;
    std::exception_ptr failure; // an allocation that failed

    explicit ReadList(ListSource& list) : source(list) {}
    void run(const ChangesReportOptions& options) {
        try {
            ListReader reader(source, entries);
            read = reader.read(options.default_zone, warnings, error);
            if (!read) {
                error = "cannot read " + source.name() + ": " + error;
                return;
            }
            want_duplicates(options, entries, lines);
            read = lines.find(source, error);
            if (!read) error = "cannot read " + source.name() + " again: " + error;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    void show_warnings(std::FILE* err) const {
        const char* name = source.name().c_str();
        for (const ParseWarning& w : warnings.kept())
            std::fprintf(err, "qvindex: %s:%u: warning: %s, line skipped\n", name, w.line,
                         w.text.c_str());
        if (warnings.count() > warnings.kept().size())
            std::fprintf(err, "qvindex: %s: %zu more warnings\n", name,
                         warnings.count() - warnings.kept().size());
    }
};

// Reads the two lists side by side, the new one on a thread of its own: they
// have nothing in common until they are paired. Without a thread, one after
// the other.
void read_both(ReadList& old_list, ReadList& new_list, const ChangesReportOptions& options) {
    {
        std::jthread second;
        try {
            second = std::jthread([&] { new_list.run(options); });
        } catch (const std::system_error&) {
            new_list.run(options);
        }
        old_list.run(options);
    }
    for (const ReadList* list : {&old_list, &new_list})
        if (list->failure) std::rethrow_exception(list->failure);
}

void pair_entries(const ChangesReportOptions& options, const ListEntries& old_entries,
                  const ListEntries& new_entries, const LineNumbers& old_lines,
                  const LineNumbers& new_lines, Report& report) {
    AddressCursor old_cursor(old_entries), new_cursor(new_entries);
    while (!old_cursor.done() || !new_cursor.done()) {
        const std::uint64_t key = old_cursor.done() ? new_cursor.key()
                                  : new_cursor.done()
                                      ? old_cursor.key()
                                      : std::min(old_cursor.key(), new_cursor.key());
        std::span<const CompiledEntry> old_group, new_group;
        if (!old_cursor.done() && old_cursor.key() == key) old_group = old_cursor.group();
        if (!new_cursor.done() && new_cursor.key() == key) new_group = new_cursor.group();
        if (in_scope(options, key)) {
            const NodeAddress address = address_of(key);
            // An address listed more than once is named as such, never paired.
            if (old_group.size() > 1)
                report.duplicate(address, true, group_lines(old_entries, old_group, old_lines));
            if (new_group.size() > 1)
                report.duplicate(address, false, group_lines(new_entries, new_group, new_lines));
            if (old_group.size() <= 1 && new_group.size() <= 1) {
                if (old_group.empty()) {
                    report.added(address, new_group[0], new_entries.offset(new_group[0]));
                } else if (new_group.empty()) {
                    report.gone(address, old_group[0], old_entries.offset(old_group[0]));
                } else {
                    const std::uint64_t a = old_entries.fingerprint(old_group[0]);
                    const std::uint64_t b = new_entries.fingerprint(new_group[0]);
                    report.changed(address, old_group[0], old_entries.offset(old_group[0]),
                                   new_group[0], new_entries.offset(new_group[0]),
                                   a == UNKNOWN_FINGERPRINT || a != b);
                }
            }
        }
        if (!old_group.empty()) old_cursor.next();
        if (!new_group.empty()) new_cursor.next();
    }
}

bool parse_number(const char* text, const char* end, std::uint16_t& value) {
    if (text == end || end - text > 5) return false;
    unsigned number = 0;
    for (const char* p = text; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + unsigned(*p - '0');
    }
    if (number > 65535) return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

ChangesReportOptions report_options(const CompilerOptions& options) {
    ChangesReportOptions report;
    if (options.default_zone >= 0) report.zone = static_cast<std::uint16_t>(options.default_zone);
    if (options.net_zone) report.zone = options.net_zone;
    report.net = options.net;
    report.default_zone = options.default_zone;
    report.json = options.json;
    report.utf8 = !options.json && locale_is_utf8();
    return report;
}

} // namespace

std::unique_ptr<ListSource> open_list_file(const std::string& path, std::string& error,
                                           const std::string& name) {
    auto list = std::make_unique<FileListSource>();
    if (!list->open(path, name.empty() ? path : name, error)) return nullptr;
    return list;
}

std::unique_ptr<ListSource> list_in_memory(std::string name, std::string_view text) {
    return std::make_unique<MemoryListSource>(std::move(name), text);
}

bool report_list_changes(ListSource& old_list, ListSource& new_list,
                         const ChangesReportOptions& options, std::FILE* out, std::FILE* err,
                         ChangesCounts& counts, std::string& error) {
    ReadList old_read(old_list), new_read(new_list);
    read_both(old_read, new_read, options);
    for (const ReadList* list : {&old_read, &new_read}) {
        if (!list->read) {
            error = list->error;
            return false;
        }
        if (options.warnings) list->show_warnings(err);
    }
    Report report(options, old_list, new_list, out);
    if (options.heading) report.heading();
    pair_entries(options, old_read.entries, new_read.entries, old_read.lines, new_read.lines,
                 report);
    report.summary();
    counts = report.counts();
    return true;
}

bool locale_is_utf8() {
    // Asked of the user's locale without leaving it set for the program.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

bool parse_changes_net(const char* text, std::uint16_t& zone, std::uint16_t& net) {
    const char* colon = std::strchr(text, ':');
    return colon && parse_number(text, colon, zone) &&
           parse_number(colon + 1, colon + std::strlen(colon), net);
}

int check_changes_arguments(const CompilerOptions& options, std::FILE* err) {
    const bool reporting = options.mode == CompilerMode::CHANGES ||
                           (options.mode == CompilerMode::UPDATE && options.changes);
    if (!reporting && (options.json || options.net)) {
        std::fprintf(err, "qvindex: %s goes with --changes\n", options.json ? "--json" : "--net");
        return COMPILE_USAGE;
    }
    if (options.changes && options.mode != CompilerMode::CHANGES &&
        options.mode != CompilerMode::UPDATE) {
        std::fprintf(err, "qvindex: --changes compares two lists, or goes with --update\n");
        return COMPILE_USAGE;
    }
    if (options.net_zone && options.default_zone >= 0 &&
        *options.net_zone != options.default_zone) {
        std::fprintf(err, "qvindex: --net %u:%u is not in zone %d of --zone\n",
                     unsigned{*options.net_zone}, unsigned{*options.net}, options.default_zone);
        return COMPILE_USAGE;
    }
    if (options.mode == CompilerMode::CHANGES) {
        if (options.files.size() != 2) {
            std::fprintf(err, "qvindex: --changes needs two lists, OLD and NEW\n");
            return COMPILE_USAGE;
        }
        if (!options.output_directory.empty()) {
            std::fprintf(err, "qvindex: --changes writes no index: -o does not go with it\n");
            return COMPILE_USAGE;
        }
    }
    return -1;
}

int run_changes(const CompilerOptions& options, std::FILE* out, std::FILE* err) {
    try {
        std::string error;
        std::unique_ptr<ListSource> lists[2];
        for (int i = 0; i < 2; ++i)
            if (!(lists[i] = open_list_file(options.files[std::size_t(i)], error))) {
                std::fprintf(err, "qvindex: cannot read %s: %s\n",
                             options.files[std::size_t(i)].c_str(), error.c_str());
                return CHANGES_ERROR;
            }
        ChangesCounts counts;
        if (!report_list_changes(*lists[0], *lists[1], report_options(options), out, err, counts,
                                 error)) {
            std::fprintf(err, "qvindex: %s\n", error.c_str());
            return CHANGES_ERROR;
        }
        if (std::fflush(out) != 0 || std::ferror(out)) {
            std::fprintf(err, "qvindex: cannot write the report\n");
            return CHANGES_ERROR;
        }
        return counts.any() ? CHANGES_DIFFER : CHANGES_NONE;
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "qvindex: not enough memory to compare the lists\n");
        return CHANGES_ERROR;
    }
}

void report_replaced_list(const CompilerOptions& options, ListSource& old_list,
                          ListSource& new_list, std::FILE* out, std::FILE* err) {
    ChangesReportOptions report = report_options(options);
    report.heading = true;
    report.warnings = false; // the compile that follows names them
    ChangesCounts counts;
    std::string error;
    try {
        if (!report_list_changes(old_list, new_list, report, out, err, counts, error))
            std::fprintf(err, "qvindex: %s: warning: no report of its changes: %s\n",
                         new_list.name().c_str(), error.c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "qvindex: %s: warning: not enough memory for the report of its changes\n",
                     new_list.name().c_str());
    }
    std::fflush(out);
}
