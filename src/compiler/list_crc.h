// SPDX-License-Identifier: MIT
// The CRC-16 that a nodelist carries in its first line: the CCITT polynomial
// 0x1021 with initial value 0 (as XMODEM has it), taken over every byte after
// the first line, lines ending in CR LF, up to and not including a final ^Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::uint16_t LIST_CRC_INITIAL = 0;

// Continues crc over the bytes, by table, eight bytes a step.
std::uint16_t list_crc_update(std::uint16_t crc, const char* data, std::size_t size);

inline std::uint16_t list_crc_update(std::uint16_t crc, std::string_view bytes) {
    return list_crc_update(crc, bytes.data(), bytes.size());
}

// Continues crc over one line as the network distributes it: its text
// (without any line end of its own) followed by CR LF. A list stored with
// bare LF line ends keeps the CRC of its distributed form this way.
std::uint16_t list_crc_line(std::uint16_t crc, std::string_view line_without_end);

// The CRC that a list's first line announces: the number after the last ':'
// of a ';' comment line (";A FidoNet Nodelist for ... -- Day number 003 : 02616").
// Empty when the line names none (some lists carry no CRC).
std::optional<std::uint16_t> header_crc(std::string_view first_line);

// A CRC as the first line writes it: five decimal digits ("02616").
std::string list_crc_text(std::uint16_t crc);

// Lines of a list or a diff as the network distributes them: LF or CR LF
// ends (the CR is not part of the line), and a Ctrl-Z ends the text.
class TextLines {
  public:
    explicit TextLines(std::string_view text);
    bool next(std::string_view& line);             // false at the end
    std::size_t number() const { return number_; } // of the line last given, 1-based

  private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

// The first line of a text without its line end; empty for an empty text.
std::string_view first_line_of(std::string_view text);

// The CRC of a whole list's text after its first line, each line counted
// with CR LF: what the first line's CRC must match.
std::uint16_t list_body_crc(std::string_view text);
