// SPDX-License-Identifier: MIT
// The table-driven recogniser behind the configuration file and the command
// line. A grammar is constant packed data: states of entries tried in order,
// each entry a token type, the state to go to after a match and an optional
// action that stores what was recognised. grammar_parse runs one text through
// a grammar; grammar_error_text tells why the last run failed.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

// Packed table layout. A block holds grammars one after another and ends with
// a byte 0. A grammar is a byte 0 followed by its states; a state is a byte 0
// followed by its entries; the entry list of a state ends at the next byte 0
// in the place of a type byte. Entries:
//   offset 0  type (EntryType)
//   offset 1  next state reference, 4 bytes little-endian
//   offset 5  action reference, 4 bytes
//   offset 9  TOKEN_NUMBER: radix, 1 byte
//             TOKEN_KEYWORD: the keyword, zero-terminated
//             TOKEN_SUBGRAMMAR: grammar reference, 4 bytes
// A reference to a grammar or a state is the position of its leading byte in
// the block counted from 1, so that 0 stays the null reference. An action
// reference is the action's index in the block's action table plus 1.
inline constexpr std::size_t ENTRY_HEADER_SIZE = 9;
inline constexpr std::size_t ENTRY_NEXT_OFFSET = 1;
inline constexpr std::size_t ENTRY_ACTION_OFFSET = 5;
inline constexpr std::size_t ENTRY_ARGUMENT_OFFSET = 9;

inline constexpr std::uint32_t NULL_REFERENCE = 0;
inline constexpr std::uint32_t NEXT_ACCEPT = NULL_REFERENCE;
inline constexpr std::uint32_t NEXT_REJECT = 0xFFFFFFFFu;

enum EntryType : std::uint8_t {
    TOKEN_END = 1,         // the end of the text; reads nothing
    TOKEN_BLANKS = 2,      // one or more blanks
    TOKEN_EMPTY = 3,       // always; reads nothing
    TOKEN_CHAR = 4,        // any one character
    TOKEN_LETTER = 5,      // one letter
    TOKEN_WORD = 6,        // a run of letters
    TOKEN_DIGIT = 7,       // one digit
    TOKEN_ALNUM = 8,       // one letter or digit
    TOKEN_IDENTIFIER = 9,  // a letter or "_", then letters, digits and "_"
    TOKEN_NONBLANK = 10,   // a run of printable non-blank characters
    TOKEN_NUMBER = 11,     // an unsigned number in the entry's radix
    TOKEN_REAL = 12,       // a floating-point number
    TOKEN_SIGN = 13,       // "+" or "-"
    TOKEN_YES_NO = 14,     // "yes" or "no", abbreviable
    TOKEN_PATH = 15,       // a path name
    TOKEN_KEYWORD = 16,    // the entry's keyword, abbreviable
    TOKEN_SUBGRAMMAR = 33, // a complete run of another grammar
};

// Size of an entry of the given type with the given keyword length.
constexpr std::size_t entry_length(std::uint8_t type, std::size_t keyword_length) {
    switch (type) {
    case TOKEN_NUMBER: return ENTRY_HEADER_SIZE + 1;
    case TOKEN_SUBGRAMMAR: return ENTRY_HEADER_SIZE + 4;
    case TOKEN_KEYWORD: return ENTRY_HEADER_SIZE + keyword_length + 1;
    default: return ENTRY_HEADER_SIZE;
    }
}

using ParseFlags = std::uint16_t;
enum : ParseFlags {
    PF_NO_AUTO_BLANKS = 0x01, // blanks are not skipped before tokens
    PF_CASE_SENSITIVE = 0x02, // keywords are compared without case folding
    PF_WORD_CASE = 0x04,      // TOKEN_WORD text keeps its case
    PF_IDENT_CASE = 0x08,     // TOKEN_IDENTIFIER text keeps its case
    PF_EXACT_KEYWORDS = 0x10, // keywords must be written in full
    PF_NO_TRUENAME = 0x20,    // TOKEN_PATH text is taken as written
};

enum ParseResult : int {
    PARSE_OK = 0,
    PARSE_BAD_TYPE = 10,
    PARSE_EMPTY_STATE = 11,
    PARSE_SYNTAX = 12,
    PARSE_END = 13,
    PARSE_REJECTED = 14,
};

struct ParseContext;

// An action accepts its token with 0, refuses the whole text with -1, and
// refuses only this entry with any other value.
using ParseAction = int (*)(ParseContext& context);
inline constexpr int ACTION_ACCEPT = 0;
inline constexpr int ACTION_REJECT_TEXT = -1;
inline constexpr int ACTION_REFUSE_ENTRY = 1;

// One block of packed grammars and the action table its references index.
struct GrammarBlock {
    const std::uint8_t* bytes;
    std::size_t size;
    const ParseAction* actions;
    std::size_t action_count;
};

// A grammar: its block and the reference of its leading byte.
struct Grammar {
    const GrammarBlock* block;
    std::uint32_t reference;
};

// Token text capacity: a path of the system's longest, PATH_MAX with its
// terminator, so that any NODELIST path a configuration line can hold fits.
inline constexpr std::size_t PARSE_TEXT_SIZE = PATH_MAX;

// What the engine keeps for one run and hands to matchers and actions.
struct ParseContext {
    const char* input;          // current position
    std::uint16_t length;       // length of text
    std::uint8_t char_value;    // one-character tokens; 1 or 0 for TOKEN_YES_NO
    std::uint32_t number;       // the last TOKEN_NUMBER
    double real_value;          // the last TOKEN_REAL
    std::uint8_t entry_type;    // type of the entry being tried
    Grammar grammar;            // the grammar this run was started with
    std::uint32_t state;        // the state whose entries are being tried
    std::uint32_t entry_next;   // next-state reference of the entry being tried
    std::uint32_t entry;        // the entry being tried
    ParseFlags flags;           // copy of the caller's flags word
    char text[PARSE_TEXT_SIZE]; // the last text token, zero-terminated
};

// Runs the text through the grammar. flags points to the caller's flags word
// or is null (no flags); it is read at the start of the run. The text is
// zero-terminated and is only read. Texts of any length are safe: a token run
// that does not fit ParseContext::text does not match.
ParseResult grammar_parse(const Grammar& grammar, const ParseFlags* flags, const char* text);

// The message of the last run's result; valid until the next grammar_parse.
const char* grammar_error_text();

// The same without the engine's heading "Lexical: ", for a message that
// says elsewhere where the text came from.
const char* grammar_error_detail();

// Where the last successful run stopped reading (the rest was not examined).
const char* grammar_end_position();
