// SPDX-License-Identifier: MIT
// Feeds arbitrary terminal bytes through the key decoder, the way the
// keyboard reads them: in pieces of any size, with the escape delay running
// out between some of them.
//
// Input: one byte that seeds the split into reads, then the terminal bytes.
//
// Checked: every decoded key is a code of the program (1 to 0x1FF), every
// mouse report a known button at a cell of the screen's numbering, an
// unfinished sequence never holds more than a sequence's worth of bytes, and
// the same bytes decode alike whether they come in one read or in many.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

namespace {

// What a terminal type declares through terminfo: xterm's application
// keypad, the linux console's function keys and one that is a prefix of the
// built-in forms.
void declare_keys(KeyDecoder& decoder) {
    static const struct {
        const char* sequence;
        std::uint16_t code;
    } KEYS[] = {
        {"\x1bOP", 0x13B},   {"\x1bOQ", 0x13C},  {"\x1bOH", 0x147},  {"\x1bOF", 0x14F},
        {"\x1bOA", 0x148},   {"\x1bOB", 0x150},  {"\x1b[2~", 0x152}, {"\x1b[3~", 0x153},
        {"\x1b[[A", 0x13B},  {"\x1b[[E", 0x13F}, {"\x1b[5~", 0x149}, {"\x1b[6~", 0x151},
        {"\x1b[18~", 0x141}, {"\x1b[Z", 0x10F},  {"\x1b[1~", 0x147}, {"\x1b[11;3~", 0x13B},
    };
    for (const auto& k : KEYS) decoder.addSequence(k.sequence, k.code);
}

// An unfinished sequence waits for at most this many bytes: the longest
// control sequence looked at, and the three bytes of an X10 mouse report.
constexpr std::size_t MAX_PENDING = 64 + 3;

void check(const std::vector<DecodedInput>& out) {
    for (const DecodedInput& in : out) {
        switch (in.kind) {
        case DecodedInput::KEY:
            if (in.key == 0 || in.key > 0x1FF) std::abort();
            break;
        case DecodedInput::MOUSE:
            if (in.mouse.kind > MouseReport::MOTION) std::abort();
            if (in.mouse.button != 0 && in.mouse.button != 1 && in.mouse.button != 2 &&
                in.mouse.button != 4)
                std::abort();
            if (in.mouse.col < 1 || in.mouse.row < 1) std::abort();
            break;
        case DecodedInput::BREAK: break;
        default: std::abort();
        }
    }
}

std::string summary(const std::vector<DecodedInput>& out) {
    std::string text;
    for (const DecodedInput& in : out) {
        text += std::to_string(in.kind) + ":" + std::to_string(in.key) + ":" +
                std::to_string(in.mouse.kind) + "," + std::to_string(in.mouse.button) + "," +
                std::to_string(in.mouse.col) + "," + std::to_string(in.mouse.row) + " ";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t seed = data[0];
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole, split, expiring;
    for (KeyDecoder* d : {&whole, &split, &expiring}) declare_keys(*d);

    std::vector<DecodedInput> wholeOut;
    whole.feed(bytes, wholeOut);
    whole.expire(wholeOut);
    check(wholeOut);

    // The same bytes in reads of 1 to 8 bytes; the third decoder also lets
    // the escape delay run out after some reads, as a slow terminal would.
    std::vector<DecodedInput> splitOut, expiringOut;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = 1 + next(8);
        const std::string_view piece = bytes.substr(at, n);
        split.feed(piece, splitOut);
        expiring.feed(piece, expiringOut);
        if (next(4) == 0) expiring.expire(expiringOut);
        if (split.pendingBytes() > MAX_PENDING || expiring.pendingBytes() > MAX_PENDING)
            std::abort();
        at += n;
    }
    split.expire(splitOut);
    expiring.expire(expiringOut);
    check(splitOut);
    check(expiringOut);
    if (split.pending() || expiring.pending()) std::abort();
    if (summary(wholeOut) != summary(splitOut)) std::abort();
    return 0;
}
