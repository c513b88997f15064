// SPDX-License-Identifier: MIT
// Builds packed grammar blocks at compile time from readable rows: one row an
// entry, naming its state, token, next state and action by index. The builder
// computes every position and reference, and refuses (fails to compile) a
// table whose rows do not make a valid block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/grammar.h"

namespace grammar_build {

inline constexpr int ACCEPT = -1;    // next: NEXT_ACCEPT
inline constexpr int REJECT = -2;    // next: NEXT_REJECT
inline constexpr int NO_ACTION = -1; // action: none

// One entry of a grammar. state and next are state indices within the same
// grammar; action indexes the block's action table; grammar indexes the
// block's grammars (TOKEN_SUBGRAMMAR).
struct EntrySpec {
    int state = 0;
    std::uint8_t type = TOKEN_EMPTY;
    int next = ACCEPT;
    int action = NO_ACTION;
    std::uint8_t radix = 0;
    const char* keyword = nullptr;
    int grammar = -1;
};

// A grammar: its number of states (a state without rows is an empty state)
// and its rows, in the order of their states.
struct GrammarSpec {
    int state_count;
    std::span<const EntrySpec> entries;
};

constexpr EntrySpec token(int state, std::uint8_t type, int next, int action = NO_ACTION) {
    return {state, type, next, action, 0, nullptr, -1};
}
constexpr EntrySpec keyword(int state, const char* word, int next, int action = NO_ACTION) {
    return {state, TOKEN_KEYWORD, next, action, 0, word, -1};
}
constexpr EntrySpec number(int state, std::uint8_t radix, int next, int action = NO_ACTION) {
    return {state, TOKEN_NUMBER, next, action, radix, nullptr, -1};
}
constexpr EntrySpec subgrammar(int state, int grammar, int next, int action = NO_ACTION) {
    return {state, TOKEN_SUBGRAMMAR, next, action, 0, nullptr, grammar};
}

// Reached only in a constant evaluation of a bad table, which makes it fail.
inline void grammar_table_error(const char* /*why*/) {}

constexpr std::size_t keyword_length(const char* word) {
    std::size_t n = 0;
    while (word[n]) ++n;
    return n;
}

constexpr std::size_t spec_entry_length(const EntrySpec& entry) {
    return entry_length(entry.type, entry.keyword ? keyword_length(entry.keyword) : 0);
}

template <std::size_t G>
constexpr std::size_t block_size(const std::array<GrammarSpec, G>& grammars) {
    std::size_t size = 1; // the block's final 0
    for (const GrammarSpec& grammar : grammars) {
        size += 1 + static_cast<std::size_t>(grammar.state_count);
        for (const EntrySpec& entry : grammar.entries) size += spec_entry_length(entry);
    }
    return size;
}

// Position (0-based) of the leading byte of a state, or of the grammar itself
// when state is -1.
template <std::size_t G>
constexpr std::size_t leading_position(const std::array<GrammarSpec, G>& grammars, int grammar,
                                       int state) {
    std::size_t position = 0;
    for (int g = 0; g < grammar; ++g) {
        position += 1 + static_cast<std::size_t>(grammars[g].state_count);
        for (const EntrySpec& entry : grammars[g].entries) position += spec_entry_length(entry);
    }
    if (state < 0) return position;
    position += 1; // the grammar's leading byte
    for (int s = 0; s < state; ++s) {
        position += 1;
        for (const EntrySpec& entry : grammars[grammar].entries)
            if (entry.state == s) position += spec_entry_length(entry);
    }
    return position;
}

template <std::size_t G>
constexpr std::uint32_t grammar_reference(const std::array<GrammarSpec, G>& grammars, int grammar) {
    return static_cast<std::uint32_t>(leading_position(grammars, grammar, -1) + 1);
}

template <std::size_t G>
constexpr std::uint32_t state_reference(const std::array<GrammarSpec, G>& grammars, int grammar,
                                        int state) {
    return static_cast<std::uint32_t>(leading_position(grammars, grammar, state) + 1);
}

template <std::size_t N>
constexpr void put_reference(std::array<std::uint8_t, N>& out, std::size_t at,
                             std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr void check_entry(const GrammarSpec& grammar, const EntrySpec& entry,
                           std::size_t grammar_count, std::size_t action_count) {
    if (entry.type == 0) grammar_table_error("type 0 ends an entry list");
    if (entry.state < 0 || entry.state >= grammar.state_count) grammar_table_error("bad state");
    if (entry.next != ACCEPT && entry.next != REJECT &&
        (entry.next < 0 || entry.next >= grammar.state_count))
        grammar_table_error("bad next state");
    if (entry.action != NO_ACTION &&
        (entry.action < 0 || static_cast<std::size_t>(entry.action) >= action_count))
        grammar_table_error("bad action");
    if (entry.type == TOKEN_KEYWORD) {
        if (!entry.keyword) grammar_table_error("keyword entry without a keyword");
        std::size_t length = keyword_length(entry.keyword);
        if (length == 0 || length >= PARSE_TEXT_SIZE) grammar_table_error("bad keyword length");
    }
    if (entry.type == TOKEN_NUMBER && (entry.radix < 2 || entry.radix > 36))
        grammar_table_error("bad radix");
    if (entry.type == TOKEN_SUBGRAMMAR &&
        (entry.grammar < 0 || static_cast<std::size_t>(entry.grammar) >= grammar_count))
        grammar_table_error("bad sub-grammar");
}

// The packed block of the grammars, in their order. N must be block_size().
template <std::size_t N, std::size_t G>
constexpr std::array<std::uint8_t, N> build_block(const std::array<GrammarSpec, G>& grammars,
                                                  std::size_t action_count) {
    if (N != block_size(grammars)) grammar_table_error("block size");
    std::array<std::uint8_t, N> out{};
    std::size_t at = 0;
    for (int g = 0; g < static_cast<int>(G); ++g) {
        const GrammarSpec& grammar = grammars[g];
        if (grammar.state_count < 1) grammar_table_error("a grammar needs an initial state");
        out[at++] = 0; // the grammar's leading byte
        int last_state = 0;
        for (const EntrySpec& entry : grammar.entries) {
            check_entry(grammar, entry, G, action_count);
            if (entry.state < last_state) grammar_table_error("rows out of state order");
            last_state = entry.state;
        }
        for (int s = 0; s < grammar.state_count; ++s) {
            out[at++] = 0; // the state's leading byte
            for (const EntrySpec& entry : grammar.entries) {
                if (entry.state != s) continue;
                out[at] = entry.type;
                std::uint32_t next = entry.next == ACCEPT ? NEXT_ACCEPT
                                     : entry.next == REJECT
                                         ? NEXT_REJECT
                                         : state_reference(grammars, g, entry.next);
                put_reference(out, at + ENTRY_NEXT_OFFSET, next);
                put_reference(out, at + ENTRY_ACTION_OFFSET,
                              entry.action == NO_ACTION
                                  ? NULL_REFERENCE
                                  : static_cast<std::uint32_t>(entry.action) + 1);
                std::size_t argument = at + ENTRY_ARGUMENT_OFFSET;
                if (entry.type == TOKEN_NUMBER) out[argument] = entry.radix;
                if (entry.type == TOKEN_SUBGRAMMAR)
                    put_reference(out, argument, grammar_reference(grammars, entry.grammar));
                if (entry.type == TOKEN_KEYWORD)
                    for (std::size_t i = 0; entry.keyword[i]; ++i)
                        out[argument + i] = static_cast<std::uint8_t>(entry.keyword[i]);
                at += spec_entry_length(entry);
            }
        }
    }
    out[at++] = 0; // the block's final 0
    if (at != N) grammar_table_error("layout size");
    return out;
}

} // namespace grammar_build
