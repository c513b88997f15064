// SPDX-License-Identifier: MIT
#include "compiler/nodediff.h"

#include <limits>

#include "compiler/list_crc.h"
#include "compiler/list_header.h"

namespace {

struct Command {
    char letter = 0;
    std::size_t count = 0;
};

bool parse_command(std::string_view line, Command& command) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() < 2 || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) return false;
    command.letter = line[0];
    command.count = 0;
    for (char c : line.substr(1)) {
        if (c < '0' || c > '9') return false;
        if (command.count > std::numeric_limits<std::size_t>::max() / 10 - 1) return false;
        command.count = command.count * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

std::string quoted(std::string_view text) {
    constexpr std::size_t SHOWN = 100;
    std::string out = "\"";
    out.append(text.substr(0, SHOWN));
    if (text.size() > SHOWN) out += "...";
    return out + "\"";
}

// The walk over the commands, shared by the full application and the look at
// the new header: output_line receives each line of the new list in order and
// returns false to stop early.
template <typename Output>
bool walk_nodediff(std::string_view old_list, std::string_view diff, NodediffFailure& failure,
                   Output output_line) {
    TextLines diff_lines(diff);
    TextLines old_lines(old_list);
    std::string_view diff_line, old_line;
    if (!diff_lines.next(diff_line)) {
        failure = {0, "the diff is empty"};
        return false;
    }
    std::string_view old_first = first_line_of(old_list);
    if (diff_line != old_first) {
        failure = {1, "it is not for this list: its first line is " + quoted(diff_line) +
                          ", the list's is " + quoted(old_first)};
        return false;
    }
    std::size_t old_total = 0;
    while (diff_lines.next(diff_line)) {
        Command command;
        if (!parse_command(diff_line, command)) {
            failure = {diff_lines.number(),
                       quoted(diff_line) + " is not a command (Ann, Cnn or Dnn)"};
            return false;
        }
        const std::size_t command_line = diff_lines.number();
        for (std::size_t i = 0; i < command.count; ++i) {
            if (command.letter == 'A') {
                if (!diff_lines.next(diff_line)) {
                    failure.diff_line = command_line;
                    failure.reason = std::string("A") + std::to_string(command.count) + " adds " +
                                     std::to_string(command.count) +
                                     " lines, but the diff ends after " + std::to_string(i);
                    return false;
                }
                if (!output_line(diff_line)) return true;
                continue;
            }
            if (!old_lines.next(old_line)) {
                failure.diff_line = command_line;
                failure.reason = std::string(1, command.letter) + std::to_string(command.count) +
                                 (command.letter == 'C' ? " copies" : " deletes") +
                                 " past the end of the list: only " + std::to_string(i) +
                                 " of its " + std::to_string(old_total) +
                                 " lines are left at this command";
                return false;
            }
            ++old_total;
            if (command.letter == 'C' && !output_line(old_line)) return true;
        }
    }
    std::size_t left = 0;
    while (old_lines.next(old_line)) ++left;
    if (left > 0) {
        failure = {0, "the diff ends with " + std::to_string(left) +
                          " lines of the list neither copied nor deleted: it is cut short"};
        return false;
    }
    return true;
}

} // namespace

bool apply_nodediff(std::string_view old_list, std::string_view diff, NodediffResult& result,
                    NodediffFailure& failure) {
    result = {};
    failure = {};
    result.list.reserve(old_list.size() + diff.size());
    std::size_t lines = 0;
    bool walked = walk_nodediff(old_list, diff, failure, [&](std::string_view line) {
        if (lines++ == 0) result.header = line;
        result.list.append(line);
        result.list.append("\r\n");
        return true;
    });
    if (walked && lines == 0) failure = {0, "the new list would be empty"};
    if (!walked || lines == 0) {
        result = {};
        return false;
    }
    // The new list is already in its distributed form: one pass over all
    // of it after the first line.
    const std::size_t body = result.header.size() + 2;
    const std::uint16_t crc =
        list_crc_update(LIST_CRC_INITIAL, result.list.data() + body, result.list.size() - body);
    result.list.push_back('\x1a');
    result.crc = crc;
    if (auto announced = header_crc(result.header)) {
        if (*announced != crc) {
            failure.reason = "the new list does not match its header: its CRC is " +
                             list_crc_text(crc) + ", its header announces " +
                             list_crc_text(*announced);
            failure.crc_mismatch = true;
            failure.expected_crc = *announced;
            failure.found_crc = crc;
            result = {};
            return false;
        }
        result.has_crc = true;
    } else if (parse_list_header(result.header).crc_out_of_range) {
        std::string_view number = std::string_view(result.header).substr(result.header.rfind(':'));
        while (!number.empty() && (number.front() == ':' || number.front() == ' '))
            number.remove_prefix(1);
        failure.reason = "the new list's header announces the CRC " + std::string(number) +
                         ", more than a CRC can be: it cannot be verified";
        result = {};
        return false;
    }
    return true;
}

// The commands up to the first that writes a line tell: an A adds the header
// as its first line; a C first copies the old one, which is the diff's first
// line; a C after a D copies a line the diff does not show.
std::string nodediff_new_header(std::string_view diff) {
    TextLines lines(diff);
    std::string_view line;
    if (!lines.next(line)) return {};
    const std::string_view old_header = line;
    bool deleted = false;
    Command command;
    while (lines.next(line)) {
        if (!parse_command(line, command)) return {};
        if (command.count == 0) continue;
        if (command.letter == 'A') return lines.next(line) ? std::string(line) : std::string();
        if (command.letter == 'C') return deleted ? std::string() : std::string(old_header);
        deleted = true;
    }
    return {};
}

bool looks_like_nodediff(std::string_view text) {
    TextLines lines(text);
    std::string_view line;
    Command command;
    return lines.next(line) && !line.empty() && line.front() == ';' && lines.next(line) &&
           parse_command(line, command);
}
