// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends into the program's key codes and mouse
// reports: ASCII and code page 437 characters as themselves (typed text comes
// as UTF-8), extended keys as 0x100 + PC scan code, with xterm's modifier
// parameter decoded for every CSI and SS3 key, Alt as an Esc prefix, the
// modifyOtherKeys and CSI u forms, the linux console and rxvt variants, SGR
// and X10 mouse reports. Unknown sequences are dropped whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MouseReport {
    enum Kind : std::uint8_t { PRESS, RELEASE, MOTION };
    Kind kind = PRESS;
    std::uint8_t button = 0; // 1 left, 2 right, 4 middle; 0: none (motion) or all (X10 release)
    int col = 1;             // 1-based cell
    int row = 1;
};

struct DecodedInput {
    enum Kind : std::uint8_t { KEY, MOUSE, BREAK };
    Kind kind = KEY;
    std::uint16_t key = 0;
    MouseReport mouse;
};

// Milliseconds a lone Esc waits for the rest of a sequence.
inline constexpr int ESCAPE_DELAY_MS = 25;

class KeyDecoder {
  public:
    // Adds a sequence the terminal type declares (terminfo), tried before the
    // built-in forms. Only sequences that start with Esc are taken.
    void addSequence(std::string sequence, std::uint16_t code);

    // Decodes the bytes; what is complete goes to out, an unfinished sequence
    // waits for more bytes.
    void feed(std::string_view bytes, std::vector<DecodedInput>& out);

    // An unfinished sequence is waiting.
    bool pending() const { return !buffer_.empty(); }
    std::size_t pendingBytes() const { return buffer_.size(); }

    // No more bytes came in time: a lone Esc is the Esc key, "Esc O" is Alt/O,
    // anything else unfinished is dropped.
    void expire(std::vector<DecodedInput>& out);

    void clear() { buffer_.clear(); }

  private:
    std::size_t decodeOne(std::string_view s, std::vector<DecodedInput>& out, bool final);
    std::size_t decodeCsi(std::string_view s, std::vector<DecodedInput>& out, bool final);
    std::size_t decodeSs3(std::string_view s, std::vector<DecodedInput>& out, bool final);

    std::string buffer_;
    std::vector<std::pair<std::string, std::uint16_t>> sequences_;
};

// Scan codes of Alt with a letter (either case) or a digit; 0 for other characters.
std::uint16_t altKeyCode(char ch);

// The SGR report a terminal sends for a button (0 left, 1 middle, 2 right)
// pressed or released at a 1-based cell.
std::string sgrMouseReport(int button, int col, int row, bool press);
