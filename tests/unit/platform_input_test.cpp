// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/memory_terminal.h"
#include "platform/mouse.h"

namespace {

std::vector<std::uint16_t> keys(const std::string& bytes, KeyDecoder* decoder = nullptr) {
    KeyDecoder local;
    KeyDecoder& d = decoder ? *decoder : local;
    std::vector<DecodedInput> out;
    d.feed(bytes, out);
    d.expire(out);
    std::vector<std::uint16_t> codes;
    for (const auto& in : out)
        codes.push_back(in.kind == DecodedInput::KEY     ? in.key
                        : in.kind == DecodedInput::BREAK ? 0xBBBB
                                                         : 0xAAAA);
    return codes;
}

TEST(KeyDecoder, SequencesOfTheTerminalFamilies) {
    struct Case {
        std::string bytes;
        std::vector<std::uint16_t> codes;
    };
    const Case cases[] = {
        // xterm, tmux and screen
        {"\x1bOP", {0x13B}},
        {"\x1bOQ", {0x13C}},
        {"\x1b[18~", {0x141}},
        {"\x1b[20~", {0x143}},
        {"\x1b[21~", {0x144}},
        {"\x1b[23~", {0x185}},
        {"\x1b[24~", {0x186}},
        {"\x1b[18;2~", {0x15A}},
        {"\x1b[18;5~", {0x164}},
        {"\x1b[18;3~", {0x16E}},
        {"\x1b[1;2P", {0x154}},
        {"\x1b[1;5P", {0x15E}},
        {"\x1b[A", {0x148}},
        {"\x1bOA", {0x148}},
        {"\x1b[B", {0x150}},
        {"\x1b[C", {0x14D}},
        {"\x1b[D", {0x14B}},
        {"\x1b[H", {0x147}},
        {"\x1b[F", {0x14F}},
        {"\x1bOH", {0x147}},
        {"\x1b[1~", {0x147}},
        {"\x1b[4~", {0x14F}},
        {"\x1b[2~", {0x152}},
        {"\x1b[3~", {0x153}},
        {"\x1b[5~", {0x149}},
        {"\x1b[6~", {0x151}},
        {"\x1b[1;5H", {0x177}},
        {"\x1b[1;5F", {0x175}},
        {"\x1b[5;5~", {0x184}},
        {"\x1b[6;5~", {0x176}},
        {"\x1b[1;5A", {0x18D}},
        {"\x1b[1;5D", {0x173}},
        {"\x1b[1;3C", {0x19D}},
        {"\x1b[1;2A", {0x148}},
        {"\x1b[3;5~", {0x193}},
        {"\x1b[Z", {0x10F}},
        // Ctrl/Enter: modifyOtherKeys and CSI u; Ctrl-J
        {"\x1b[27;5;13~", {0x0A}},
        {"\x1b[13;5u", {0x0A}},
        {"\n", {0x0A}},
        {"\x1b[13u", {0x0D}},
        {"\x1b[27;5;99~", {0xBBBB}},
        {"\x1b[104;3u", {0x123}},
        // rxvt and the linux console
        {"\x1b[7~", {0x147}},
        {"\x1b[8~", {0x14F}},
        {"\x1b[11~", {0x13B}},
        {"\x1b[7^", {0x177}},
        {"\x1b[a", {0x148}},
        {"\x1bOd", {0x173}},
        {"\x1b[[A", {0x13B}},
        {"\x1b[[E", {0x13F}},
        // keypad in application mode
        {"\x1bOM", {0x0D}},
        {"\x1bOp", {'0'}},
        {"\x1bOy", {'9'}},
        {"\x1bOk", {'+'}},
        // Alt
        {"\x1bh", {0x123}},
        {"\x1bH", {0x123}},
        {"\x1bq", {0x110}},
        {"\x1bp", {0x119}},
        {"\x1b"
         "a",
         {0x11E}},
        {"\x1bl", {0x126}},
        {"\x1bz", {0x12C}},
        {"\x1bm", {0x132}},
        {"\x1bi", {0x117}},
        {"\x1bg", {0x122}},
        {"\x1b"
         "1",
         {0x178}},
        {"\x1b"
         "0",
         {0x181}},
        {"\x1bO", {0x118}},
        {"\x1b\r", {0x11C}},
        // control keys and break keys
        {"\r", {0x0D}},
        {"\t", {0x09}},
        {"\x7f", {0x08}},
        {"\x08", {0x08}},
        {"\x1b", {0x1B}},
        {"\x1b\x1b", {0x1B, 0x1B}},
        {"\x03", {0xBBBB}},
        {"\x1c", {0xBBBB}},
        {"\x01", {0x01}},
        {std::string("\0", 1), {}},
        // typed text: code page 437 where it has the character, else nothing
        {"a\xc3\xa9\xc3\x9c\xe2\x95\x90\xc2\xb0", {'a', 0x82, 0x9A, 0xCD, 0xF8}},
        {"\xe2\x82\xac"
         "b",
         {'b'}},
        {"\xff"
         "c",
         {'c'}},
        {"\xc3"
         "d",
         {'d'}},
        // unknown sequences vanish whole
        {"\x1b[200~x", {'x'}},
        {"\x1b[?1;2c"
         "y",
         {'y'}},
        {"\x1b[99~z", {'z'}},
        {"\x1b[1;5X", {}},
        {"\x1b[>0;276;0c", {}},
        {"\x1bO\x01", {0x01}},
        // several at once
        {"\x1b[A\x1b[Bq", {0x148, 0x150, 'q'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys(c.bytes), c.codes) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, UnfinishedSequencesWaitForTheirRest) {
    KeyDecoder d;
    std::vector<DecodedInput> out;
    const std::string sequence = "\x1b[18;5~";
    for (char c : sequence) {
        d.feed(std::string(1, c), out);
        EXPECT_EQ(out.empty(), c != '~');
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 0x164);
    out.clear();
    d.feed("\xe2\x95", out);
    EXPECT_TRUE(d.pending());
    d.feed("\x90", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 0xCD);
    out.clear();
    d.feed("\x1b[1;", out);
    d.expire(out); // cut off: dropped
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(d.pending());
    d.feed(std::string(100, '\x1b').substr(0, 1) + "[" + std::string(80, '1'), out);
    EXPECT_FALSE(d.pending()) << "an overlong sequence is dropped";
    d.feed("\x1bO" + std::string(100, '5'), out);
    EXPECT_LE(d.pendingBytes(), 64u) << "an overlong SS3 sequence is dropped too";
}

// However the terminal's bytes are split into reads, they decode the same,
// and nothing in them upsets the decoder.
TEST(KeyDecoder, ReadsSplitAnywhereDecodeAlike) {
    const std::string alphabet =
        "\x1b\x1b\x1b[[[OO<;;;0123456789~~MmuAHPZa\x7f\r\x03\xc3\xa9\xe2\x95\x90\x80";
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto decodeAll = [](KeyDecoder& d, const std::vector<std::string>& chunks) {
        std::vector<DecodedInput> out;
        for (const auto& c : chunks) d.feed(c, out);
        d.expire(out);
        std::string summary;
        for (const auto& in : out)
            summary += std::to_string(in.kind) + ":" + std::to_string(in.key) + ":" +
                       std::to_string(in.mouse.kind) + std::to_string(in.mouse.button) + "," +
                       std::to_string(in.mouse.col) + "," + std::to_string(in.mouse.row) + " ";
        return summary;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        std::size_t length = next(120);
        for (std::size_t i = 0; i < length; ++i)
            bytes += alphabet[next(std::uint32_t(alphabet.size()))];
        if (round % 50 == 0) bytes = "\x1b[" + std::string(next(150), '1') + "~x";
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t n = 1 + next(6);
            chunks.push_back(bytes.substr(at, n));
            at += n;
        }
        KeyDecoder whole, split;
        EXPECT_EQ(decodeAll(whole, {bytes}), decodeAll(split, chunks))
            << testing::PrintToString(bytes);
    }
}

TEST(KeyDecoder, TerminfoSequencesComeFirst) {
    KeyDecoder d;
    d.addSequence("\x1b[11;3~", 0x13B);
    d.addSequence("plain", 0x150); // not an escape sequence: ignored
    EXPECT_EQ(keys("\x1b[11;3~plain", &d),
              (std::vector<std::uint16_t>{0x13B, 'p', 'l', 'a', 'i', 'n'}));
}

TEST(KeyDecoder, MouseReports) {
    struct Case {
        const char* bytes;
        MouseReport::Kind kind;
        int button, col, row;
    };
    const Case cases[] = {
        {"\x1b[<0;10;5M", MouseReport::PRESS, 1, 10, 5},
        {"\x1b[<0;10;5m", MouseReport::RELEASE, 1, 10, 5},
        {"\x1b[<2;300;90M", MouseReport::PRESS, 2, 300, 90},
        {"\x1b[<1;1;1M", MouseReport::PRESS, 4, 1, 1},
        {"\x1b[<32;11;6M", MouseReport::MOTION, 1, 11, 6},
        {"\x1b[<35;12;7M", MouseReport::MOTION, 0, 12, 7},
        {"\x1b[<16;4;4M", MouseReport::PRESS, 1, 4, 4}, // with Ctrl
        {"\x1b[<0;0;0M", MouseReport::PRESS, 1, 1, 1},
        {"\x1b[M #%", MouseReport::PRESS, 1, 3, 5}, // X10
        {"\x1b[M##%", MouseReport::RELEASE, 0, 3, 5},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        std::vector<DecodedInput> out;
        d.feed(c.bytes, out);
        ASSERT_EQ(out.size(), 1u) << c.bytes + 1;
        EXPECT_EQ(out[0].kind, DecodedInput::MOUSE);
        EXPECT_EQ(out[0].mouse.kind, c.kind) << c.bytes + 1;
        EXPECT_EQ(out[0].mouse.button, c.button) << c.bytes + 1;
        EXPECT_EQ(out[0].mouse.col, c.col) << c.bytes + 1;
        EXPECT_EQ(out[0].mouse.row, c.row) << c.bytes + 1;
    }
    EXPECT_EQ(keys("\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<64;5;5m"),
              (std::vector<std::uint16_t>{0x148, 0x150}));
}

TEST(Cp437, GlyphsAndTheWayBack) {
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(std::uint8_t(b))), b) << b;
    for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(cp437_to_unicode(std::uint8_t(b)), char32_t(b));
    EXPECT_EQ(cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
    EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
    EXPECT_EQ(cp437_to_unicode(0xF0), U'\u2261');
    EXPECT_EQ(cp437_to_unicode(0xFB), U'\u221A');
    EXPECT_EQ(cp437_to_unicode(0xB2), U'\u2593');
    EXPECT_EQ(unicode_to_cp437(U'\u263A'), 0) << "typed control glyphs are no keys";
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), 0);
    for (int b = 0; b < 256; ++b) {
        char a = cp437_to_ascii(std::uint8_t(b));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
    }
    EXPECT_EQ(cp437_to_ascii(0xC4), '-');
    EXPECT_EQ(cp437_to_ascii(0xB3), '|');
    EXPECT_EQ(cp437_to_ascii(0xDA), '+');
    EXPECT_EQ(cp437_to_ascii(0xDB), '#');
}

// The driver as the poll reads it: one reading per state change, in order;
// the program's own readings stop before a new press.
TEST(MouseDriver, EveryChangeIsReadOnceInOrder) {
    MemoryTerminal term;
    resetKeyboard();
    installTerminal(&term, true);
    mouseReset();
    mouseSetHorizontalRange(0, 79 * 8);
    mouseSetVerticalRange(0, 24 * 8);
    auto read = [](MouseRead how = MouseRead::TAKE_PRESS) {
        std::uint16_t b = 0, x = 0, y = 0;
        mouseState(b, x, y, how);
        return std::vector<int>{b, x / 8 + 1, y / 8 + 1};
    };
    term.type("\x1b[<0;5;5M\x1b[<0;5;5m"); // press and release between two readings
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{0, 1, 1})) << "the poll's press";
    EXPECT_EQ(read(), (std::vector<int>{1, 5, 5}));
    EXPECT_EQ(read(), (std::vector<int>{0, 5, 5}));
    EXPECT_EQ(read(), (std::vector<int>{0, 5, 5}));
    term.type("\x1b[<2;3;3M\x1b[<0;3;3M"); // pressed together
    EXPECT_EQ(read(), (std::vector<int>{3, 3, 3}));
    term.type("\x1b[<32;4;3M\x1b[<32;6;3M\x1b[<32;9;4M\x1b[<0;9;4m"); // moves merge
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{3, 9, 4}));
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{2, 9, 4}));
    term.type("\x1b[<0;9;4M\x1b[<2;9;4m"); // a press while a button is down is no new click
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{3, 9, 4}));
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{1, 9, 4}));
    term.type("\x1b[<0;9;4m\x1b[<2;7;7M");
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{0, 9, 4}));
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{0, 9, 4})) << "stops before it";
    EXPECT_EQ(mousePendingCount(), 1u);
    EXPECT_EQ(read(), (std::vector<int>{2, 7, 7}));
    mouseReadAgain(); // the poll leaves it for the next poll
    EXPECT_EQ(read(MouseRead::UP_TO_PRESS), (std::vector<int>{0, 9, 4}));
    EXPECT_EQ(read(), (std::vector<int>{2, 7, 7}));
    term.type("\x1b[<2;7;7m\x1b[<0;200;200M");
    read();
    EXPECT_EQ(read(), (std::vector<int>{1, 80, 25})) << "kept in its ranges";
    EXPECT_EQ(term.reporting(), MouseReporting::BUTTON_MOTION);
    mouseReportAllMotion(true);
    EXPECT_EQ(term.reporting(), MouseReporting::ANY_MOTION);
    mouseReportAllMotion(false);
    installTerminal(nullptr, false);
}

} // namespace

// A key that arrives after the last look for input and before the wait is
// read by the wait's first pump: the wait then ends at once, however long it
// was to be (the time to the screensaver, or for ever), so the key is not
// left in the queue meanwhile.
TEST(Keyboard, AKeyReadAtTheStartOfAWaitEndsIt) {
    for (int ms : {60000, -1}) {
        MemoryTerminal term;
        resetKeyboard();
        installTerminal(&term, true);
        term.advance(1000);
        term.type("k");
        waitForInput(ms);
        EXPECT_EQ(term.nowMs(), 1000u) << ms;
        EXPECT_FALSE(inputClosed()) << ms;
        ASSERT_TRUE(keyWaiting()) << ms;
        EXPECT_EQ(readKeyCode(), 'k') << ms;
        // The end of the input, seen by the same pump, ends it too.
        term.closeInput();
        waitForInput(60000);
        EXPECT_EQ(term.nowMs(), 1000u) << ms;
        EXPECT_TRUE(inputClosed());
        installTerminal(nullptr, false);
    }
}
