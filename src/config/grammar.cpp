// SPDX-License-Identifier: MIT
#include "config/grammar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/upper_case.h"
#include "platform/files.h"

namespace {

// The engine's state for the program: overwritten by every run.
struct EngineState {
    ParseResult result = PARSE_OK;
    const char* error_position = "";
    const char* end_position = "";
    int bad_type = 0;
    std::uint32_t empty_state = NULL_REFERENCE;
    char message[128] = "";
};
EngineState engine;

// ---------------------------------------------------------------- tables

std::uint8_t byte_at(const GrammarBlock& block, std::uint32_t reference) {
    return block.bytes[reference - 1];
}

std::uint32_t reference_at(const GrammarBlock& block, std::uint32_t reference) {
    const std::uint8_t* p = block.bytes + (reference - 1);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

const char* keyword_at(const GrammarBlock& block, std::uint32_t entry) {
    return reinterpret_cast<const char*>(block.bytes + (entry - 1) + ENTRY_ARGUMENT_OFFSET);
}

std::uint32_t next_entry(const GrammarBlock& block, std::uint32_t entry) {
    std::uint8_t type = byte_at(block, entry);
    std::size_t keyword = type == TOKEN_KEYWORD ? std::strlen(keyword_at(block, entry)) : 0;
    return entry + static_cast<std::uint32_t>(entry_length(type, keyword));
}

bool is_defined_type(std::uint8_t type) {
    return (type >= TOKEN_END && type <= TOKEN_KEYWORD) || type == TOKEN_SUBGRAMMAR;
}

// ---------------------------------------------------------------- character classes

bool is_blank(char c) {
    return (c >= 0x09 && c <= 0x0D) || c == ' ';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_printable_nonblank(char c) {
    return c > ' ' && c <= 0x7E;
}
bool is_identifier_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_';
}

bool is_path_char(char c) {
    return is_letter(c) || is_digit(c) || (c != 0 && std::strchr("-_$#&@!%(){}'~^\\:./", c));
}

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// ---------------------------------------------------------------- matchers

// Copies a run of n characters into text. False when it does not fit.
bool store_text(ParseContext& context, const char* run, std::size_t n) {
    if (n >= PARSE_TEXT_SIZE) return false;
    std::memcpy(context.text, run, n);
    context.text[n] = 0;
    context.length = static_cast<std::uint16_t>(n);
    return true;
}

// A run of characters, the first of one class and the rest of another,
// copied to text.
bool match_run(ParseContext& context, bool first_belongs, bool (*rest_belongs)(char)) {
    if (!first_belongs) return false;
    const char* p = context.input + 1;
    while (rest_belongs(*p)) ++p;
    if (!store_text(context, context.input, static_cast<std::size_t>(p - context.input)))
        return false;
    context.input = p;
    return true;
}

bool match_one(ParseContext& context, bool belongs) {
    if (!belongs) return false;
    context.char_value = static_cast<std::uint8_t>(*context.input++);
    return true;
}

int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Like strtoul with a 32-bit unsigned long: blanks, one sign, "0x" in radix
// 16, digits; "-" negates modulo 2^32; a value beyond 32 bits saturates.
bool match_number(ParseContext& context, unsigned radix) {
    const char* p = skip_blanks(context.input);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16)
        p += 2;
    const char* digits = p;
    std::uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = digit_value(*p)) < static_cast<int>(radix); ++p) {
        value = value * radix + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (p == digits) return false;
    if (!store_text(context, context.input, static_cast<std::size_t>(p - context.input)))
        return false;
    std::uint32_t number = static_cast<std::uint32_t>(value);
    if (negative && !overflow) number = 0u - number;
    context.number = number;
    context.input = p;
    return true;
}

// Like strtod in the C locale, for the decimal forms: blanks, one sign,
// digits with an optional fraction, an optional exponent.
bool match_real(ParseContext& context) {
    const char* p = skip_blanks(context.input);
    if (*p == '+' || *p == '-') ++p;
    const char* mantissa = p;
    while (is_digit(*p)) ++p;
    std::size_t digits = static_cast<std::size_t>(p - mantissa);
    if (*p == '.') {
        const char* fraction = ++p;
        while (is_digit(*p)) ++p;
        digits += static_cast<std::size_t>(p - fraction);
        if (digits == 0) return false;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
    if (!store_text(context, context.input, static_cast<std::size_t>(p - context.input)))
        return false;
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    context.real_value =
        c_locale ? strtod_l(context.text, nullptr, c_locale) : std::strtod(context.text, nullptr);
    context.input = p;
    return true;
}

bool match_keyword_text(ParseContext& context, const char* keyword) {
    std::size_t length = std::strlen(keyword);
    bool case_sensitive = context.flags & PF_CASE_SENSITIVE;
    std::memcpy(context.text, keyword, length + 1);
    context.length = static_cast<std::uint16_t>(length);

    char scratch[PARSE_TEXT_SIZE];
    std::size_t copied = 0;
    while (copied < length && context.input[copied]) {
        scratch[copied] = context.input[copied];
        ++copied;
    }
    scratch[copied] = 0;
    if (!case_sensitive) {
        to_upper_text(context.text);
        to_upper_text(scratch);
    }

    if (context.flags & PF_EXACT_KEYWORDS) {
        if (copied < length || std::memcmp(scratch, context.text, length) != 0) return false;
        context.input += length;
        return true;
    }

    std::size_t n = 0;
    while (n < copied && scratch[n] == context.text[n]) ++n;
    if (n == 0) return false;

    // An abbreviation that another keyword of the state shares is no match.
    if (context.entry_type != TOKEN_YES_NO) {
        const GrammarBlock& block = *context.grammar.block;
        for (std::uint32_t other = context.state + 1; byte_at(block, other) != 0;
             other = next_entry(block, other)) {
            if (other == context.entry || byte_at(block, other) != TOKEN_KEYWORD) continue;
            const char* other_keyword = keyword_at(block, other);
            if (std::strlen(other_keyword) < n) continue;
            char other_start[PARSE_TEXT_SIZE];
            std::memcpy(other_start, other_keyword, n);
            other_start[n] = 0;
            if (!case_sensitive) to_upper_text(other_start);
            if (std::memcmp(other_start, context.text, n) == 0) return false;
        }
    }
    context.input += n;
    return true;
}

bool match_yes_no(ParseContext& context) {
    ParseFlags saved = context.flags;
    context.flags &= static_cast<ParseFlags>(~(PF_CASE_SENSITIVE | PF_EXACT_KEYWORDS));
    bool matched = true;
    if (match_keyword_text(context, "yes"))
        context.char_value = 1;
    else if (match_keyword_text(context, "no"))
        context.char_value = 0;
    else
        matched = false;
    context.flags = saved;
    return matched;
}

bool match_path(ParseContext& context) {
    const char* p = context.input;
    while (is_path_char(*p)) ++p;
    std::size_t n = static_cast<std::size_t>(p - context.input);
    if (n >= PARSE_TEXT_SIZE) return false;
    if (context.flags & PF_NO_TRUENAME) {
        store_text(context, context.input, n);
    } else {
        char run[PARSE_TEXT_SIZE];
        std::memcpy(run, context.input, n);
        run[n] = 0;
        if (!truename(run, context.text, sizeof context.text)) return false;
        context.length = static_cast<std::uint16_t>(std::strlen(context.text));
    }
    context.input = p;
    return true;
}

// The inner run gets the caller's flags reference and reads the word afresh.
bool match_subgrammar(ParseContext& context, const ParseFlags* caller_flags) {
    const GrammarBlock& block = *context.grammar.block;
    Grammar inner{&block, reference_at(block, context.entry + ENTRY_ARGUMENT_OFFSET)};
    if (grammar_parse(inner, caller_flags, context.input) != PARSE_OK) {
        engine.result = PARSE_OK;
        return false;
    }
    context.input = engine.end_position;
    return true;
}

bool run_matcher(ParseContext& context, const ParseFlags* caller_flags) {
    const char* p = context.input;
    char c = *p;
    const GrammarBlock& block = *context.grammar.block;
    switch (context.entry_type) {
    case TOKEN_END: return c == 0;
    case TOKEN_BLANKS:
        if (!is_blank(c)) return false;
        context.input = skip_blanks(p);
        return true;
    case TOKEN_EMPTY: return true;
    case TOKEN_CHAR: return match_one(context, c != 0);
    case TOKEN_LETTER: return match_one(context, is_letter(c));
    case TOKEN_DIGIT: return match_one(context, is_digit(c));
    case TOKEN_ALNUM: return match_one(context, is_letter(c) || is_digit(c));
    case TOKEN_SIGN: return match_one(context, c == '+' || c == '-');
    case TOKEN_WORD:
        if (!match_run(context, is_letter(c), is_letter)) return false;
        if (!(context.flags & PF_WORD_CASE)) to_upper_text(context.text);
        return true;
    case TOKEN_IDENTIFIER:
        if (!match_run(context, is_letter(c) || c == '_', is_identifier_char)) return false;
        if (!(context.flags & PF_IDENT_CASE)) to_upper_text(context.text);
        return true;
    case TOKEN_NONBLANK: return match_run(context, is_printable_nonblank(c), is_printable_nonblank);
    case TOKEN_NUMBER:
        return match_number(context, byte_at(block, context.entry + ENTRY_ARGUMENT_OFFSET));
    case TOKEN_REAL: return match_real(context);
    case TOKEN_YES_NO: return match_yes_no(context);
    case TOKEN_PATH: return match_path(context);
    case TOKEN_KEYWORD: return match_keyword_text(context, keyword_at(block, context.entry));
    case TOKEN_SUBGRAMMAR: return match_subgrammar(context, caller_flags);
    default: return false;
    }
}

ParseResult finish(ParseResult result, const char* error_position) {
    engine.result = result;
    engine.error_position = error_position;
    return result;
}

} // namespace

ParseResult grammar_parse(const Grammar& grammar, const ParseFlags* flags, const char* text) {
    const GrammarBlock& block = *grammar.block;
    ParseContext context{};
    engine.result = PARSE_OK;
    context.flags = flags ? *flags : 0;
    context.grammar = grammar;
    context.input = text;

    std::uint32_t state = grammar.reference + 1;
    for (;;) {
        if (byte_at(block, state + 1) == 0) {
            engine.empty_state = state;
            return finish(PARSE_EMPTY_STATE, context.input);
        }
        bool entered = false;
        for (std::uint32_t entry = state + 1; byte_at(block, entry) != 0;
             entry = next_entry(block, entry)) {
            const char* start = context.input;
            std::uint8_t type = byte_at(block, entry);
            context.state = state;
            context.entry = entry;
            context.entry_type = type;
            context.entry_next = reference_at(block, entry + ENTRY_NEXT_OFFSET);
            if (type != TOKEN_BLANKS && type != TOKEN_EMPTY && type != TOKEN_SUBGRAMMAR &&
                !(context.flags & PF_NO_AUTO_BLANKS))
                context.input = skip_blanks(context.input);
            if (!is_defined_type(type)) {
                engine.bad_type = type;
                return finish(PARSE_BAD_TYPE, context.input);
            }
            if (!run_matcher(context, flags)) continue;

            std::uint32_t action = reference_at(block, entry + ENTRY_ACTION_OFFSET);
            if (action != NULL_REFERENCE && action <= block.action_count) {
                int verdict = block.actions[action - 1](context);
                if (verdict == ACTION_REJECT_TEXT) return finish(PARSE_REJECTED, start);
                if (verdict != ACTION_ACCEPT) {
                    context.input = start;
                    continue;
                }
            }
            if (context.entry_next == NEXT_ACCEPT) {
                engine.end_position = context.input;
                return finish(PARSE_OK, context.input);
            }
            if (context.entry_next == NEXT_REJECT) return finish(PARSE_REJECTED, start);
            state = context.entry_next;
            entered = true;
            break;
        }
        if (!entered) return finish(*context.input ? PARSE_SYNTAX : PARSE_END, context.input);
    }
}

const char* grammar_error_text() {
    char* out = engine.message;
    std::size_t size = sizeof engine.message;
    switch (engine.result) {
    case PARSE_OK: out[0] = 0; break;
    case PARSE_BAD_TYPE:
        std::snprintf(out, size, "Lexical: unknown type definition '%d'", engine.bad_type);
        break;
    case PARSE_EMPTY_STATE:
        // The state's position in its table block.
        std::snprintf(out, size, "Lexical: empty state at address %04Xh",
                      static_cast<unsigned>(engine.empty_state - 1));
        break;
    case PARSE_SYNTAX:
        std::snprintf(out, size, "Lexical: syntax error at or near '%-.12s'",
                      engine.error_position);
        break;
    case PARSE_END: std::snprintf(out, size, "Lexical: unexpected end of command"); break;
    case PARSE_REJECTED:
        std::snprintf(out, size, "Lexical: failed translation at or near '%-.12s'",
                      engine.error_position);
        break;
    default: std::snprintf(out, size, "Lexical: unknown error"); break;
    }
    return out;
}

const char* grammar_end_position() {
    return engine.end_position;
}

const char* grammar_error_detail() {
    const char* text = grammar_error_text();
    constexpr std::size_t heading = sizeof "Lexical: " - 1;
    return std::strncmp(text, "Lexical: ", heading) == 0 ? text + heading : text;
}
