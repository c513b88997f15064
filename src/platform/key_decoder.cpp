// SPDX-License-Identifier: MIT
#include "platform/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace {

constexpr char ESC = 0x1B;
constexpr std::size_t MAX_SEQUENCE = 64;

// Keys whose code depends on Shift, Ctrl and Alt, in the columns plain,
// Shift, Ctrl, Alt (PC scan codes).
enum Base { UP, DOWN, RIGHT, LEFT, HOME, END, INS, DEL, PGUP, PGDN, F1 };
constexpr int F_KEYS = 12;
constexpr std::array<std::array<std::uint8_t, 4>, F1 + F_KEYS> SCAN_CODES = {{
    {0x48, 0x48, 0x8D, 0x98}, // Up
    {0x50, 0x50, 0x91, 0xA0}, // Down
    {0x4D, 0x4D, 0x74, 0x9D}, // Right
    {0x4B, 0x4B, 0x73, 0x9B}, // Left
    {0x47, 0x47, 0x77, 0x97}, // Home
    {0x4F, 0x4F, 0x75, 0x9F}, // End
    {0x52, 0x52, 0x92, 0xA2}, // Ins
    {0x53, 0x53, 0x93, 0xA3}, // Del
    {0x49, 0x49, 0x84, 0x99}, // PgUp
    {0x51, 0x51, 0x76, 0xA1}, // PgDn
    {0x3B, 0x54, 0x5E, 0x68}, // F1
    {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, // F7
    {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, // F10
    {0x85, 0x87, 0x89, 0x8B},                                                     // F11
    {0x86, 0x88, 0x8A, 0x8C},                                                     // F12
}};

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8).
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;

std::uint16_t keyCode(int base, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    int column = (bits & (MOD_ALT | MOD_META)) ? 3
                 : (bits & MOD_CTRL)           ? 2
                 : (bits & MOD_SHIFT)          ? 1
                                               : 0;
    return std::uint16_t(0x100 + SCAN_CODES[base][column]);
}

void emitKey(std::vector<DecodedInput>& out, std::uint16_t code) {
    if (code == 0) return;
    DecodedInput in;
    if (code == 0x03 || code == 0x1C) {
        in.kind = DecodedInput::BREAK; // Ctrl-C and Ctrl-\ are the break keys
    } else {
        in.kind = DecodedInput::KEY;
        in.key = code;
    }
    out.push_back(in);
}

void emitMouse(std::vector<DecodedInput>& out, MouseReport::Kind kind, int button, int col,
               int row) {
    DecodedInput in;
    in.kind = DecodedInput::MOUSE;
    in.mouse.kind = kind;
    in.mouse.button = std::uint8_t(button);
    in.mouse.col = std::max(col, 1);
    in.mouse.row = std::max(row, 1);
    out.push_back(in);
}

// A control byte as typed.
std::uint16_t controlCode(unsigned char b) {
    if (b == 0x7F || b == 0x08) return 0x08; // BackSpace, however the terminal sends it
    return b;                                // NUL gives 0 and is ignored
}

// A key given by its Unicode value and modifier (modifyOtherKeys, CSI u).
std::uint16_t otherKey(long key, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    bool alt = bits & (MOD_ALT | MOD_META), ctrl = bits & MOD_CTRL, shift = bits & MOD_SHIFT;
    switch (key) {
    case 13: return alt ? 0x11C : ctrl ? 0x0A : 0x0D;
    case 9: return alt ? 0x1A5 : ctrl ? 0x194 : shift ? 0x10F : 0x09;
    case 27: return 0x1B;
    case 8:
    case 127: return alt ? 0x10E : ctrl ? 0x7F : 0x08;
    default: break;
    }
    if (key > 0 && key < 0x80) {
        char ch = char(key);
        if (alt && altKeyCode(ch)) return altKeyCode(ch);
        if (ctrl && ((ch >= 'a' && ch <= 'z') || (ch >= '@' && ch <= '_'))) return ch & 0x1F;
        if (ch < 0x20) return controlCode(std::uint8_t(ch));
        return std::uint16_t(ch);
    }
    if (key >= 0x80 && key <= 0x10FFFF) return unicode_to_cp437(char32_t(key));
    return 0;
}

// Parameters of a CSI sequence; sub-parameters after ':' are ignored.
std::vector<long> parameters(std::string_view p) {
    std::vector<long> values;
    long value = -1;
    bool sub = false;
    for (char c : p) {
        if (c == ';') {
            values.push_back(value);
            value = -1;
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= '0' && c <= '9' && !sub) {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 1000000) value = 1000000;
        }
    }
    values.push_back(value);
    return values;
}

long param(const std::vector<long>& values, std::size_t i, long fallback) {
    return i < values.size() && values[i] >= 0 ? values[i] : fallback;
}

// The keys of "CSI n ~" (VT220 style, also linux, screen and tmux).
int tildeKey(long n) {
    switch (n) {
    case 1:
    case 7: return HOME;
    case 2: return INS;
    case 3: return DEL;
    case 4:
    case 8: return END;
    case 5: return PGUP;
    case 6: return PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return F1 + int(n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return F1 + 5 + int(n - 17);
    case 23:
    case 24: return F1 + 10 + int(n - 23);
    default: return -1;
    }
}

// The keys of a final letter (CSI 1;m X and SS3 X).
int letterKey(char final) {
    switch (final) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F1 + 1;
    case 'R': return F1 + 2;
    case 'S': return F1 + 3;
    default: return -1;
    }
}

bool isUtf8Continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

std::uint16_t altKeyCode(char ch) {
    static constexpr char ROWS[3][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::uint8_t FIRST[3] = {0x10, 0x1E, 0x2C};
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    for (int r = 0; r < 3; ++r)
        for (int i = 0; ROWS[r][i]; ++i)
            if (ROWS[r][i] == ch) return std::uint16_t(0x100 + FIRST[r] + i);
    if (ch >= '1' && ch <= '9') return std::uint16_t(0x178 + (ch - '1'));
    if (ch == '0') return 0x181;
    if (ch == '-') return 0x182;
    if (ch == '=') return 0x183;
    return 0;
}

std::string sgrMouseReport(int button, int col, int row, bool press) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" +
           std::to_string(row) + (press ? "M" : "m");
}

void KeyDecoder::addSequence(std::string sequence, std::uint16_t code) {
    if (sequence.size() < 2 || sequence[0] != ESC || code == 0) return;
    sequences_.emplace_back(std::move(sequence), code);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<DecodedInput>& out) {
    buffer_.append(bytes);
    std::size_t used = 0;
    while (used < buffer_.size()) {
        std::size_t n = decodeOne(std::string_view(buffer_).substr(used), out, false);
        if (n == 0) break;
        used += n;
    }
    buffer_.erase(0, used);
}

void KeyDecoder::expire(std::vector<DecodedInput>& out) {
    std::size_t used = 0;
    while (used < buffer_.size())
        used += decodeOne(std::string_view(buffer_).substr(used), out, true);
    buffer_.clear();
}

// Decodes the input at the start of s. Returns the bytes used, or 0 when the
// input is unfinished and more bytes may complete it; with final set it always
// uses at least one byte.
std::size_t KeyDecoder::decodeOne(std::string_view s, std::vector<DecodedInput>& out, bool final) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b == ESC) {
        if (s.size() == 1) {
            if (!final) return 0;
            emitKey(out, 0x1B);
            return 1;
        }
        bool partial = false;
        for (const auto& [sequence, code] : sequences_) {
            if (s.substr(0, sequence.size()) == sequence) {
                emitKey(out, code);
                return sequence.size();
            }
            if (s.size() < sequence.size() && sequence.compare(0, s.size(), s) == 0) partial = true;
        }
        if (partial && !final) return 0;
        auto c = static_cast<unsigned char>(s[1]);
        if (c == '[') return decodeCsi(s, out, final);
        if (c == 'O') return decodeSs3(s, out, final);
        if (c == '\r') {
            emitKey(out, 0x11C);
        } else if (c == '\t') {
            emitKey(out, 0x1A5);
        } else if (c == 0x7F || c == 0x08) {
            emitKey(out, 0x10E);
        } else if (c >= 0x20 && c < 0x7F) {
            std::uint16_t alt = altKeyCode(char(c));
            emitKey(out, alt ? alt : c); // Alt with other characters: the character
        } else {
            emitKey(out, 0x1B); // Esc, then whatever follows on its own
            return 1;
        }
        return 2;
    }
    if (b < 0x20 || b == 0x7F) {
        emitKey(out, controlCode(b));
        return 1;
    }
    if (b < 0x80) {
        emitKey(out, b);
        return 1;
    }
    // UTF-8
    std::size_t length = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (length == 0 || b >= 0xF8) return 1; // not a lead byte: dropped
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return final ? s.size() : 0;
        if (!isUtf8Continuation(static_cast<unsigned char>(s[i]))) return i; // broken: dropped
    }
    char32_t ch = b & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        ch = (ch << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    emitKey(out, unicode_to_cp437(ch));
    return length;
}

std::size_t KeyDecoder::decodeCsi(std::string_view s, std::vector<DecodedInput>& out, bool final) {
    // At most MAX_SEQUENCE bytes are looked at, so that the result does not
    // depend on how the bytes were split into reads.
    const std::size_t limit = std::min(s.size(), MAX_SEQUENCE);
    std::size_t i = 2;
    char marker = 0;
    if (i < limit && (s[i] == '<' || s[i] == '=' || s[i] == '>' || s[i] == '?')) marker = s[i++];
    std::size_t paramStart = i;
    while (i < limit && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    std::size_t paramEnd = i;
    while (i < limit && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i >= limit) {
        if (i >= MAX_SEQUENCE) return MAX_SEQUENCE; // overlong: dropped
        return final ? s.size() : 0;                // cut off: dropped, or wait
    }
    char fin = s[i];
    if (fin < 0x40 || fin > 0x7E) return i; // broken by a control byte: dropped up to it
    std::size_t used = i + 1;
    bool intermediates = paramEnd != i;
    std::vector<long> p = parameters(s.substr(paramStart, paramEnd - paramStart));
    bool noParams = paramEnd == paramStart;

    if (marker == '<' && (fin == 'M' || fin == 'm') && !intermediates) {
        long code = param(p, 0, 0), col = param(p, 1, 1), row = param(p, 2, 1);
        if (code & 64) { // wheel: scrolls like Up and Down
            if (fin == 'M') {
                if ((code & 3) == 0) emitKey(out, keyCode(UP, 1));
                if ((code & 3) == 1) emitKey(out, keyCode(DOWN, 1));
            }
            return used;
        }
        static constexpr int BUTTONS[4] = {1, 4, 2, 0};
        int button = BUTTONS[code & 3];
        if (fin == 'm')
            emitMouse(out, MouseReport::RELEASE, button, int(col), int(row));
        else if (code & 32)
            emitMouse(out, MouseReport::MOTION, button, int(col), int(row));
        else if (button)
            emitMouse(out, MouseReport::PRESS, button, int(col), int(row));
        return used;
    }
    if (marker) return used;
    if (fin == 'M' && noParams && !intermediates) { // X10 mouse: three bytes follow
        if (s.size() < used + 3) return final ? s.size() : 0;
        int code = static_cast<unsigned char>(s[used]) - 32;
        int col = static_cast<unsigned char>(s[used + 1]) - 32;
        int row = static_cast<unsigned char>(s[used + 2]) - 32;
        static constexpr int BUTTONS[4] = {1, 4, 2, 0};
        if (code >= 0 && !(code & 64)) {
            if ((code & 3) == 3)
                emitMouse(out, MouseReport::RELEASE, 0, col, row);
            else
                emitMouse(out, code & 32 ? MouseReport::MOTION : MouseReport::PRESS,
                          BUTTONS[code & 3], col, row);
        }
        return used + 3;
    }
    if (fin == '[' && noParams && !intermediates) { // linux console F1-F5: CSI [ A-E
        if (s.size() <= used) return final ? s.size() : 0;
        char k = s[used];
        if (k >= 'A' && k <= 'E') emitKey(out, keyCode(F1 + (k - 'A'), 1));
        return used + 1;
    }
    if (intermediates) return used;
    switch (fin) {
    case '~':
    case '^':   // rxvt: Ctrl
    case '@': { // rxvt: Ctrl+Shift
        long n = param(p, 0, 0);
        if (n == 27 && fin == '~') { // modifyOtherKeys: CSI 27;m;k~
            emitKey(out, otherKey(param(p, 2, 0), int(param(p, 1, 1))));
            return used;
        }
        int key = tildeKey(n);
        int modifier = fin == '~' ? int(param(p, 1, 1)) : fin == '^' ? 5 : 6;
        if (key >= 0) emitKey(out, keyCode(key, modifier));
        return used;
    }
    case 'u': emitKey(out, otherKey(param(p, 0, 0), int(param(p, 1, 1)))); return used;
    case 'Z': emitKey(out, 0x10F); return used;
    case 'a':
    case 'b':
    case 'c':
    case 'd': // rxvt: Shift with the arrows
        emitKey(out, keyCode(UP + (fin - 'a'), 2));
        return used;
    default: {
        int key = letterKey(fin);
        if (key >= 0) emitKey(out, keyCode(key, int(param(p, 1, 1))));
        return used;
    }
    }
}

std::size_t KeyDecoder::decodeSs3(std::string_view s, std::vector<DecodedInput>& out, bool final) {
    // As with CSI, at most MAX_SEQUENCE bytes are looked at: an endless run of
    // digits is dropped instead of being held.
    const std::size_t limit = std::min(s.size(), MAX_SEQUENCE);
    std::size_t i = 2;
    int modifier = 0; // some terminals put the modifier digit between O and the final
    while (i < limit && s[i] >= '0' && s[i] <= '9')
        modifier = std::min(modifier * 10 + (s[i++] - '0'), 99);
    if (modifier == 0) modifier = 1;
    if (i >= MAX_SEQUENCE) return MAX_SEQUENCE; // overlong: dropped
    if (i >= s.size()) {
        if (!final) return 0;
        if (i == 2) {
            emitKey(out, altKeyCode('O')); // "Esc O" alone: Alt with O
            return 2;
        }
        return s.size();
    }
    char fin = s[i];
    std::size_t used = i + 1;
    if (fin < 0x40 || fin > 0x7E) return i;
    int key = letterKey(fin);
    if (key >= 0) {
        emitKey(out, keyCode(key, modifier));
        return used;
    }
    static constexpr std::string_view KEYPAD = "*+,-./0123456789"; // SS3 j … y
    if (fin >= 'j' && fin <= 'y') {
        emitKey(out, std::uint8_t(KEYPAD[fin - 'j']));
    } else if (fin >= 'a' && fin <= 'd') { // rxvt: Ctrl with the arrows
        emitKey(out, keyCode(UP + (fin - 'a'), 5));
    } else if (fin == 'M') {
        emitKey(out, 0x0D);
    } else if (fin == 'X') {
        emitKey(out, '=');
    }
    return used;
}
