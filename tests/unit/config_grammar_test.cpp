// SPDX-License-Identifier: MIT
// The grammar engine on small grammars of its own: the packed layout, every
// token type, keyword abbreviation, actions, errors and their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>

#include "config/grammar.h"
#include "config/grammar_builder.h"
#include "core/settings.h"
#include "core/upper_case.h"
#include "platform/cp437_case.h"

namespace {

using namespace grammar_build;

// What the recording action saw last.
ParseContext seen{};
int record_calls = 0;
int verdict = ACTION_ACCEPT;

int record(ParseContext& context) {
    seen = context;
    ++record_calls;
    return ACTION_ACCEPT;
}

int judge(ParseContext& context) {
    seen = context;
    ++record_calls;
    return verdict;
}

enum TestAction { RECORD, JUDGE, TEST_ACTIONS };
constexpr ParseAction test_actions[TEST_ACTIONS] = {record, judge};

enum TestGrammar {
    G_END,
    G_BLANKS,
    G_EMPTY,
    G_CHAR,
    G_LETTER,
    G_WORD,
    G_DIGIT,
    G_ALNUM,
    G_IDENT,
    G_NONBLANK,
    G_DECIMAL,
    G_HEX,
    G_REAL,
    G_SIGN,
    G_YES_NO,
    G_PATH,
    G_KEYWORDS,
    G_JUDGED,
    G_NESTED,
    G_HOLLOW,
    G_BARE,
    G_ODD,
    G_SKIP,
    TEST_GRAMMARS
};

// One grammar per token type: the token, recorded, then accept.
constexpr EntrySpec end_rows[] = {token(0, TOKEN_END, ACCEPT, RECORD)};
constexpr EntrySpec blanks_rows[] = {token(0, TOKEN_BLANKS, ACCEPT, RECORD)};
constexpr EntrySpec empty_rows[] = {token(0, TOKEN_EMPTY, ACCEPT, RECORD)};
constexpr EntrySpec char_rows[] = {token(0, TOKEN_CHAR, ACCEPT, RECORD)};
constexpr EntrySpec letter_rows[] = {token(0, TOKEN_LETTER, ACCEPT, RECORD)};
constexpr EntrySpec word_rows[] = {token(0, TOKEN_WORD, ACCEPT, RECORD)};
constexpr EntrySpec digit_rows[] = {token(0, TOKEN_DIGIT, ACCEPT, RECORD)};
constexpr EntrySpec alnum_rows[] = {token(0, TOKEN_ALNUM, ACCEPT, RECORD)};
constexpr EntrySpec ident_rows[] = {token(0, TOKEN_IDENTIFIER, ACCEPT, RECORD)};
constexpr EntrySpec nonblank_rows[] = {token(0, TOKEN_NONBLANK, ACCEPT, RECORD)};
constexpr EntrySpec decimal_rows[] = {number(0, 10, ACCEPT, RECORD)};
constexpr EntrySpec hex_rows[] = {number(0, 16, ACCEPT, RECORD)};
constexpr EntrySpec real_rows[] = {token(0, TOKEN_REAL, ACCEPT, RECORD)};
constexpr EntrySpec sign_rows[] = {token(0, TOKEN_SIGN, ACCEPT, RECORD)};
constexpr EntrySpec yes_no_rows[] = {token(0, TOKEN_YES_NO, ACCEPT, RECORD)};
constexpr EntrySpec path_rows[] = {token(0, TOKEN_PATH, ACCEPT, RECORD)};
// Two keywords sharing a beginning.
constexpr EntrySpec keyword_rows[] = {
    keyword(0, "NODELIST", ACCEPT, RECORD),
    keyword(0, "NOTRUENAME", ACCEPT, RECORD),
};
// A number whose action decides, then a fallback run; a rejecting keyword.
constexpr EntrySpec judged_rows[] = {
    number(0, 10, ACCEPT, JUDGE),
    keyword(0, "BAD", REJECT),
    token(0, TOKEN_NONBLANK, ACCEPT, RECORD),
};
// A decimal number in place, then "!"; the recorded keyword sees the outer
// context.
constexpr EntrySpec nested_rows[] = {
    subgrammar(0, G_DECIMAL, 1),
    keyword(1, "!", ACCEPT, RECORD),
};
// An empty second state; an empty first state.
constexpr EntrySpec hollow_rows[] = {keyword(0, "GO", 1)};
// An undefined type after a keyword that does not match.
constexpr EntrySpec odd_rows[] = {keyword(0, "X", ACCEPT), token(0, 17, ACCEPT)};
// A keyword that fails after the blank skip, then a blanks entry.
constexpr EntrySpec skip_rows[] = {keyword(0, "A", ACCEPT), token(0, TOKEN_BLANKS, ACCEPT)};

constexpr std::array<GrammarSpec, TEST_GRAMMARS> test_specs = {{
    {1, end_rows},     {1, blanks_rows},  {1, empty_rows},  {1, char_rows},   {1, letter_rows},
    {1, word_rows},    {1, digit_rows},   {1, alnum_rows},  {1, ident_rows},  {1, nonblank_rows},
    {1, decimal_rows}, {1, hex_rows},     {1, real_rows},   {1, sign_rows},   {1, yes_no_rows},
    {1, path_rows},    {1, keyword_rows}, {1, judged_rows}, {2, nested_rows}, {2, hollow_rows},
    {1, {}},           {1, odd_rows},     {1, skip_rows},
}};

constexpr std::size_t TEST_SIZE = block_size(test_specs);
constexpr std::array<std::uint8_t, TEST_SIZE> test_bytes =
    build_block<TEST_SIZE>(test_specs, TEST_ACTIONS);
const GrammarBlock test_block{test_bytes.data(), test_bytes.size(), test_actions, TEST_ACTIONS};

Grammar grammar(TestGrammar g) {
    return {&test_block, grammar_reference(test_specs, g)};
}

std::uint32_t read_reference(std::size_t position) {
    return test_bytes[position] | test_bytes[position + 1] << 8 | test_bytes[position + 2] << 16 |
           static_cast<std::uint32_t>(test_bytes[position + 3]) << 24;
}

struct Outcome {
    ParseResult result;
    std::string message;
    std::string rest; // where a successful run stopped
};

Outcome run(TestGrammar g, const char* text, ParseFlags flags = 0) {
    seen = ParseContext{};
    record_calls = 0;
    ParseResult result = grammar_parse(grammar(g), &flags, text);
    return {result, grammar_error_text(), result == PARSE_OK ? grammar_end_position() : ""};
}

TEST(GrammarLayout, EntriesArePackedWithTheirLengthsAndReferences) {
    // The keyword grammar: its leading byte, its state's, then two keyword
    // entries of 9 + length + 1 bytes, then the next grammar's leading byte.
    std::size_t g = grammar_reference(test_specs, G_KEYWORDS) - 1;
    EXPECT_EQ(test_bytes[g], 0);
    EXPECT_EQ(test_bytes[g + 1], 0);
    std::size_t first = g + 2;
    EXPECT_EQ(test_bytes[first], TOKEN_KEYWORD);
    EXPECT_EQ(read_reference(first + 1), NEXT_ACCEPT);
    EXPECT_EQ(read_reference(first + 5), RECORD + 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&test_bytes[first + 9]), "NODELIST");
    std::size_t second = first + 9 + 8 + 1;
    EXPECT_EQ(test_bytes[second], TOKEN_KEYWORD);
    std::size_t after = second + 9 + 10 + 1;
    EXPECT_EQ(test_bytes[after], 0);
    EXPECT_EQ(after, grammar_reference(test_specs, G_JUDGED) - 1);

    // Number entries are 10 bytes with their radix; a rejecting next is the
    // reserved value.
    std::size_t judged = after + 2;
    EXPECT_EQ(test_bytes[judged], TOKEN_NUMBER);
    EXPECT_EQ(test_bytes[judged + 9], 10);
    EXPECT_EQ(read_reference(judged + 5), JUDGE + 1u);
    std::size_t bad = judged + 10;
    EXPECT_EQ(read_reference(bad + 1), NEXT_REJECT);
    EXPECT_EQ(read_reference(bad + 5), NULL_REFERENCE);

    // Sub-grammar entries are 13 bytes: next is the second state, the
    // argument the called grammar's reference.
    std::size_t nested = grammar_reference(test_specs, G_NESTED) - 1 + 2;
    EXPECT_EQ(test_bytes[nested], TOKEN_SUBGRAMMAR);
    EXPECT_EQ(read_reference(nested + 1), nested + 13 + 1);
    EXPECT_EQ(test_bytes[nested + 13], 0);
    EXPECT_EQ(read_reference(nested + 9), grammar_reference(test_specs, G_DECIMAL));

    // Plain entries are 9 bytes; the block ends with a 0.
    std::size_t end_entry = grammar_reference(test_specs, G_END) - 1 + 2;
    EXPECT_EQ(test_bytes[end_entry + 9], 0);
    EXPECT_EQ(test_bytes.back(), 0);
}

struct TokenCase {
    TestGrammar grammar;
    const char* input;
    ParseFlags flags;
    bool matches;
    const char* text; // expected text, or null when not checked
    int char_value;   // expected char_value, or -1
    const char* rest; // what is left after the token
};

// The grammar names as test names show them.
constexpr const char* GRAMMAR_NAMES[TEST_GRAMMARS] = {
    "End",      "Blanks",   "Empty",   "Char",   "Letter", "Word", "Digit", "Alnum",
    "Ident",    "Nonblank", "Decimal", "Hex",    "Real",   "Sign", "YesNo", "Path",
    "Keywords", "Judged",   "Nested",  "Hollow", "Bare",   "Odd",  "Skip",
};

void PrintTo(const TokenCase& c, std::ostream* out) {
    *out << GRAMMAR_NAMES[c.grammar] << " on " << testing::PrintToString(c.input) << " flags "
         << c.flags;
}

// "Word_13_matches": the grammar, the case's place in the table, the outcome.
std::string token_case_name(const testing::TestParamInfo<TokenCase>& info) {
    return std::string(GRAMMAR_NAMES[info.param.grammar]) + "_" + std::to_string(info.index) +
           (info.param.matches ? "_matches" : "_rejects");
}

class TokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenTest, MatchesAndStores) {
    const TokenCase& c = GetParam();
    Outcome r = run(c.grammar, c.input, c.flags);
    if (!c.matches) {
        EXPECT_NE(r.result, PARSE_OK);
        EXPECT_EQ(record_calls, 0);
        return;
    }
    ASSERT_EQ(r.result, PARSE_OK) << r.message;
    EXPECT_EQ(record_calls, 1);
    EXPECT_EQ(r.rest, c.rest);
    if (c.text) {
        EXPECT_STREQ(seen.text, c.text);
        EXPECT_EQ(seen.length, std::strlen(c.text));
    }
    if (c.char_value >= 0) {
        EXPECT_EQ(seen.char_value, c.char_value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenTest,
    testing::Values(
        TokenCase{G_END, "", 0, true, nullptr, -1, ""},
        TokenCase{G_END, "   ", 0, true, nullptr, -1, ""}, // blanks skipped first
        TokenCase{G_END, "x", 0, false, nullptr, -1, ""},
        TokenCase{G_END, " ", PF_NO_AUTO_BLANKS, false, nullptr, -1, ""},
        TokenCase{G_BLANKS, " \t\r\v\fx", 0, true, nullptr, -1, "x"},
        TokenCase{G_BLANKS, "x", 0, false, nullptr, -1, ""},
        TokenCase{G_BLANKS, "", 0, false, nullptr, -1, ""},
        TokenCase{G_EMPTY, " x", 0, true, nullptr, -1, " x"},
        TokenCase{G_CHAR, "\x82z", 0, true, nullptr, 0x82, "z"},
        TokenCase{G_CHAR, "  ", 0, false, nullptr, -1, ""},
        TokenCase{G_LETTER, "ab", 0, true, nullptr, 'a', "b"},
        TokenCase{G_LETTER, "1", 0, false, nullptr, -1, ""},
        TokenCase{G_LETTER, "\x84", 0, false, nullptr, -1, ""}, // national letters are no letters
        TokenCase{G_WORD, "abC1", 0, true, "ABC", -1, "1"},
        TokenCase{G_WORD, "abC1", PF_WORD_CASE, true, "abC", -1, "1"},
        TokenCase{G_WORD, "_a", 0, false, nullptr, -1, ""},
        TokenCase{G_DIGIT, "12", 0, true, nullptr, '1', "2"},
        TokenCase{G_DIGIT, "a", 0, false, nullptr, -1, ""},
        TokenCase{G_ALNUM, "x1", 0, true, nullptr, 'x', "1"},
        TokenCase{G_ALNUM, "_", 0, false, nullptr, -1, ""},
        TokenCase{G_IDENT, "_ab1_c d", 0, true, "_AB1_C", -1, " d"},
        TokenCase{G_IDENT, "ab1", PF_IDENT_CASE, true, "ab1", -1, ""},
        TokenCase{G_IDENT, "1a", 0, false, nullptr, -1, ""},
        TokenCase{G_NONBLANK, " a,B;c d", 0, true, "a,B;c", -1, " d"},
        TokenCase{G_NONBLANK, "\x84x", 0, false, nullptr, -1, ""},
        TokenCase{G_SIGN, "+1", 0, true, nullptr, '+', "1"},
        TokenCase{G_SIGN, "-", 0, true, nullptr, '-', ""},
        TokenCase{G_SIGN, "1", 0, false, nullptr, -1, ""},
        TokenCase{G_YES_NO, "y", 0, true, "YES", 1, ""},
        TokenCase{G_YES_NO, "YE", 0, true, "YES", 1, ""},
        TokenCase{G_YES_NO, "Yes", 0, true, "YES", 1, ""},
        TokenCase{G_YES_NO, "n", 0, true, "NO", 0, ""},
        TokenCase{G_YES_NO, "NO", 0, true, "NO", 0, ""},
        TokenCase{G_YES_NO, "yesterday", 0, true, "YES", 1, "terday"},
        // The keyword flags do not apply to yes and no.
        TokenCase{G_YES_NO, "y", PF_CASE_SENSITIVE | PF_EXACT_KEYWORDS, true, "YES", 1, ""},
        TokenCase{G_YES_NO, "x", 0, false, nullptr, -1, ""},
        TokenCase{G_PATH, "../NL rest", PF_NO_TRUENAME, true, "../NL", -1, " rest"},
        TokenCase{G_PATH, "a-_$#&@!%(){}'~^\\:./z;x", PF_NO_TRUENAME, true,
                  "a-_$#&@!%(){}'~^\\:./z", -1, ";x"},
        TokenCase{G_PATH, "", PF_NO_TRUENAME, true, "", -1, ""},
        TokenCase{G_PATH, ";", PF_NO_TRUENAME, true, "", -1, ";"},
        TokenCase{G_PATH, "", 0, false, nullptr, -1, ""}, // no canonical form of nothing
        TokenCase{G_PATH, "/a/b/../c/./d x", 0, true, "/a/c/d", -1, " x"}),
    token_case_name);

TEST(GrammarNumbers, ConvertLikeAThirtyTwoBitStrtoul) {
    struct Case {
        TestGrammar grammar;
        const char* input;
        ParseFlags flags;
        std::uint32_t number;
        const char* text;
        const char* rest;
    };
    const Case cases[] = {
        {G_HEX, "b800", 0, 47104, "b800", ""},
        {G_HEX, "0xB800:0", 0, 47104, "0xB800", ":0"},
        {G_HEX, "0XffffFFFF", 0, 0xFFFFFFFFu, "0XffffFFFF", ""},
        {G_HEX, "0xg", 0, 0, "0", "xg"}, // no hex digit after the prefix
        {G_HEX, "0x", 0, 0, "0", "x"},
        {G_HEX, "100000000", 0, 0xFFFFFFFFu, "100000000", ""},
        {G_DECIMAL, "-5", 0, 4294967291u, "-5", ""},
        {G_DECIMAL, "+12x", 0, 12, "+12", "x"},
        {G_DECIMAL, "0x10", 0, 0, "0", "x10"},
        {G_DECIMAL, "4294967295", 0, 4294967295u, "4294967295", ""},
        {G_DECIMAL, "4294967296", 0, 4294967295u, "4294967296", ""},
        {G_DECIMAL, "-99999999999", 0, 4294967295u, "-99999999999", ""},
        // Without the automatic skip the number still takes its own blanks.
        {G_DECIMAL, " \t+7", PF_NO_AUTO_BLANKS, 7, " \t+7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Outcome r = run(c.grammar, c.input, c.flags);
        ASSERT_EQ(r.result, PARSE_OK);
        EXPECT_EQ(seen.number, c.number);
        EXPECT_STREQ(seen.text, c.text);
        EXPECT_EQ(r.rest, c.rest);
    }
    for (const char* bad : {"", "-", "+x", "x1", "g"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(run(G_HEX, bad).result, PARSE_OK);
        EXPECT_EQ(record_calls, 0);
    }
    // A number run that does not fit the token text is no match.
    std::string long_number(PARSE_TEXT_SIZE, '0');
    EXPECT_EQ(run(G_DECIMAL, long_number.c_str()).result, PARSE_SYNTAX);
}

TEST(GrammarNumbers, RealsInDecimalNotation) {
    struct Case {
        const char* input;
        double value;
        const char* rest;
    };
    const Case cases[] = {
        {"3.25e2x", 325.0, "x"}, {"-.5", -0.5, ""}, {"7.", 7.0, ""},
        {"1e", 1.0, "e"},        {"2E-1", 0.2, ""}, {"1e999", HUGE_VAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Outcome r = run(G_REAL, c.input);
        ASSERT_EQ(r.result, PARSE_OK);
        EXPECT_DOUBLE_EQ(seen.real_value, c.value);
        EXPECT_EQ(r.rest, c.rest);
    }
    for (const char* bad : {".", "-", "e5", "inf", "nan"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(run(G_REAL, bad).result, PARSE_OK);
    }
}

TEST(GrammarKeywords, AbbreviationsAmbiguityAndFlags) {
    struct Case {
        const char* input;
        ParseFlags flags;
        const char* keyword; // null: no match
        const char* rest;
    };
    const Case cases[] = {
        {"nodelist x", 0, "NODELIST", " x"},
        {"NOD x", 0, "NODELIST", " x"},
        {"NODELISTX", 0, "NODELIST", "X"},
        {"  notr", 0, "NOTRUENAME", ""},
        {"NOTRUENAMES", 0, "NOTRUENAME", "S"},
        {"NO x", 0, nullptr, ""}, // shared by both keywords
        {"N x", 0, nullptr, ""},
        {"x", 0, nullptr, ""},
        {"NOD", PF_EXACT_KEYWORDS, nullptr, ""},
        {"nodelist", PF_EXACT_KEYWORDS, "NODELIST", ""},
        {"NODELISTS", PF_EXACT_KEYWORDS, "NODELIST", "S"},
        {"nod", PF_CASE_SENSITIVE, nullptr, ""},
        {"NOD", PF_CASE_SENSITIVE, "NODELIST", ""},
        {" NOD", PF_NO_AUTO_BLANKS, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Outcome r = run(G_KEYWORDS, c.input, c.flags);
        if (!c.keyword) {
            EXPECT_EQ(r.result, PARSE_SYNTAX);
            continue;
        }
        ASSERT_EQ(r.result, PARSE_OK) << r.message;
        EXPECT_STREQ(seen.text, c.keyword);
        EXPECT_EQ(seen.length, std::strlen(c.keyword));
        EXPECT_EQ(r.rest, c.rest);
    }
}

TEST(GrammarPaths, RunLengthAndCanonicalForm) {
    // A run as long as the longest path (PATH_MAX - 1 characters) matches;
    // one character more does not.
    const std::size_t longest = PARSE_TEXT_SIZE - 1;
    std::string fits(longest, 'p');
    std::string too_long(longest + 1, 'p');
    Outcome r = run(G_PATH, fits.c_str(), PF_NO_TRUENAME);
    ASSERT_EQ(r.result, PARSE_OK);
    EXPECT_EQ(seen.text, fits);
    EXPECT_EQ(run(G_PATH, too_long.c_str(), PF_NO_TRUENAME).result, PARSE_SYNTAX);

    // The canonical form is absolute: relative to the working directory.
    std::string cwd = std::filesystem::current_path().string();
    std::string expected = (cwd == "/" ? "" : cwd) + "/sub";
    r = run(G_PATH, "sub/../sub/.", 0);
    ASSERT_EQ(r.result, PARSE_OK);
    EXPECT_EQ(seen.text, expected);

    // A canonical form longer than the token text does not fit and does not
    // match, though its run does. (Names of 99 characters: each name of a
    // path is limited on its own.)
    std::string deep;
    while (deep.size() < longest)
        deep += "/" + std::string(std::min<std::size_t>(99, longest - deep.size() - 1), 'q');
    ASSERT_EQ(deep.size(), longest);
    EXPECT_EQ(run(G_PATH, deep.c_str(), 0).result, PARSE_OK);
    EXPECT_EQ(seen.length, longest);
    if (cwd != "/") {
        EXPECT_EQ(run(G_PATH, fits.c_str(), 0).result, PARSE_SYNTAX);
    }
}

TEST(GrammarActions, RefusalsRejectionsAndTheirMessages) {
    // 1 refuses the entry: the next entry gets the text from before the
    // refused token.
    verdict = 1;
    Outcome r = run(G_JUDGED, "  42");
    ASSERT_EQ(r.result, PARSE_OK);
    EXPECT_EQ(record_calls, 2);
    EXPECT_STREQ(seen.text, "42");
    EXPECT_EQ(seen.entry_type, TOKEN_NONBLANK);

    // -1 rejects the text, quoting it from the first blank before the token.
    verdict = -1;
    r = run(G_JUDGED, "  42 and more");
    EXPECT_EQ(r.result, PARSE_REJECTED);
    EXPECT_EQ(r.message, "Lexical: failed translation at or near '  42 and mor'");

    verdict = 0;
    r = run(G_JUDGED, "42 rest");
    ASSERT_EQ(r.result, PARSE_OK);
    EXPECT_EQ(seen.number, 42u);
    EXPECT_EQ(r.rest, " rest");
    EXPECT_EQ(r.message, "");

    // A next state of NEXT_REJECT ends the run like a rejecting action. The
    // number entry before it has already skipped the blank.
    r = run(G_JUDGED, " bad");
    EXPECT_EQ(r.result, PARSE_REJECTED);
    EXPECT_EQ(r.message, "Lexical: failed translation at or near 'bad'");
}

TEST(GrammarActions, ContextNamesTheEntryBeingTried) {
    verdict = 0;
    ASSERT_EQ(run(G_JUDGED, "7").result, PARSE_OK);
    std::uint32_t g = grammar_reference(test_specs, G_JUDGED);
    EXPECT_EQ(seen.grammar.reference, g);
    EXPECT_EQ(seen.state, g + 1);
    EXPECT_EQ(seen.entry, g + 2);
    EXPECT_EQ(seen.entry_type, TOKEN_NUMBER);
    EXPECT_EQ(seen.entry_next, NEXT_ACCEPT);
}

TEST(GrammarSubgrammar, RunsInPlaceAndDropsItsErrors) {
    Outcome r = run(G_NESTED, " 12 !x");
    ASSERT_EQ(r.result, PARSE_OK) << r.message;
    EXPECT_EQ(r.rest, "x");
    // The outer context keeps its own token fields: the inner number is not
    // in it.
    EXPECT_STREQ(seen.text, "!");
    EXPECT_EQ(seen.number, 0u);

    r = run(G_NESTED, "x!");
    EXPECT_EQ(r.result, PARSE_SYNTAX);
    EXPECT_EQ(r.message, "Lexical: syntax error at or near 'x!'");
}

TEST(GrammarErrors, MessagesOfEveryFailure) {
    struct Case {
        TestGrammar grammar;
        const char* input;
        ParseResult result;
        std::string message;
    };
    char hollow[64], bare[64];
    std::snprintf(hollow, sizeof hollow, "Lexical: empty state at address %04Xh",
                  state_reference(test_specs, G_HOLLOW, 1) - 1);
    std::snprintf(bare, sizeof bare, "Lexical: empty state at address %04Xh",
                  state_reference(test_specs, G_BARE, 0) - 1);
    const Case cases[] = {
        {G_DECIMAL, "abc", PARSE_SYNTAX, "Lexical: syntax error at or near 'abc'"},
        {G_DECIMAL, "abcdefghijklmnop", PARSE_SYNTAX,
         "Lexical: syntax error at or near 'abcdefghijkl'"},
        {G_DECIMAL, "", PARSE_END, "Lexical: unexpected end of command"},
        {G_DECIMAL, "   ", PARSE_END, "Lexical: unexpected end of command"},
        {G_HOLLOW, "GO", PARSE_EMPTY_STATE, hollow},
        {G_BARE, "x", PARSE_EMPTY_STATE, bare},
        {G_ODD, "  y", PARSE_BAD_TYPE, "Lexical: unknown type definition '17'"},
        // The blank skip of a failed entry stands: the blanks entry finds none.
        {G_SKIP, "  y", PARSE_SYNTAX, "Lexical: syntax error at or near 'y'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Outcome r = run(c.grammar, c.input);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.message, c.message);
    }
    // Without a flags word the engine runs with flags 0.
    EXPECT_EQ(grammar_parse(grammar(G_KEYWORDS), nullptr, "nod"), PARSE_OK);
}

TEST(UpperCase, LettersAndTheCodePageTable) {
    char text[] = "abc\x84\x81z{\xe1";
    EXPECT_EQ(to_upper_text(text), text);
    const char expected[] = {'A',
                             'B',
                             'C',
                             static_cast<char>(cp437_upper(0x84)),
                             static_cast<char>(0x9A),
                             'Z',
                             '{',
                             static_cast<char>(cp437_upper(0xE1)),
                             0};
    EXPECT_STREQ(text, expected);
    EXPECT_EQ(static_cast<unsigned char>(text[3]), 0x8E); // a umlaut
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char one[2] = {static_cast<char>(byte), 0};
        to_upper_text(one);
        EXPECT_EQ(static_cast<unsigned char>(one[0]), cp437_upper(static_cast<std::uint8_t>(byte)));
    }
}

} // namespace
