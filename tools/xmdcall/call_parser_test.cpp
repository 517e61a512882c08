/*
 * Tests the call-text parser, the host's argument-kind checks, the context-code and repeat-count
 * readers, and the output formatters, each case through its public function. Parsing cases pin
 * down both the values read and the 1-based columns reported, for successes and failures alike.
 * Kind cases parse a call first and then check its arguments against a kinds mask, so they rely on
 * the parser too. Output cases build CallOutcome values by hand and compare the exact line that
 * would be printed, with and without status.
 */
#include "tools/xmdcall/call_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using xmdcall::ParsedCall;
using xmdcall::ParseFailure;
using xmdhost::Arg;

// Uses EXPECT rather than ASSERT so a failed parse still returns a default call, and prints the
// column and message to show where the parse went wrong.
ParsedCall parse_ok(std::string_view text) {
    ParsedCall call;
    ParseFailure failure;
    EXPECT_TRUE(xmdcall::parse_call(text, &call, &failure))
        << "'" << text << "': column " << failure.column << ": " << failure.message;
    return call;
}

// Comparing bit patterns tells -0 from +0 and catches a value that is off by one unit in the last
// place, which comparing the doubles with == would hide for signed zeros.
uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

TEST(CallParser, NameIsUpperCasedAndKeepsItsColumn) {
    // Two leading spaces put the name at column 3; the space between the name and '(' is accepted.
    ParsedCall call = parse_ok("  squantile_2x ( 1 )");
    EXPECT_EQ(call.name, "SQUANTILE_2X");
    EXPECT_EQ(call.name_column, 3);
    ASSERT_EQ(call.args.size(), 1u);
}

// Covers hex floats, the smallest subnormal and overflow: 1e999 becomes infinity rather than
// failing.
TEST(CallParser, NumbersAsStrtodReadsThem) {
    const struct {
        const char* literal;
        double value;
    } cases[] = {
        {"1", 1.0},           {"-2.5", -2.5},        {"+.5", 0.5},
        {"5.", 5.0},          {"1e-300", 1e-300},    {"-4.9406564584124654e-324", -4.9406564584124654e-324},
        {"0x1p-3", 0.125},    {"1E3", 1000.0},       {"0.1", 0.1},
        {"inf", INFINITY},    {"-INF", -INFINITY},   {"infinity", INFINITY},
        {"1e999", INFINITY},  {"13.289707253902945", 13.289707253902945},
    };
    for (const auto& c : cases) {
        ParsedCall call = parse_ok(std::string("F(") + c.literal + ")");
        ASSERT_EQ(call.args.size(), 1u) << c.literal;
        EXPECT_EQ(call.args[0].kind, Arg::NUMBER) << c.literal;
        EXPECT_EQ(bits_of(call.args[0].number), bits_of(c.value)) << c.literal;
    }
    // NaN never compares equal, even to itself, so it is checked with isnan; -0 goes through
    // bits_of to prove the sign survives.
    ParsedCall nan_call = parse_ok("F(nan, -0)");
    EXPECT_TRUE(std::isnan(nan_call.args[0].number));
    EXPECT_EQ(bits_of(nan_call.args[1].number), bits_of(-0.0));
}

TEST(CallParser, TextsInEitherQuoteWithDoubledQuotes) {
    // The raw string uses the delimiter x because the text contains )". A comma or ')' inside
    // quotes does not end the argument.
    ParsedCall call = parse_ok(R"x(F('it''s', "say ""hi""", "a'b", '', ' a, b) ', ""))x");
    ASSERT_EQ(call.args.size(), 6u);
    const char* expected[] = {"it's", "say \"hi\"", "a'b", "", " a, b) ", ""};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(call.args[i].kind, Arg::TEXT) << i;
        EXPECT_EQ(call.args[i].text, expected[i]) << i;
    }
}

// Whitespace alone between the parentheses is no argument, but a trailing or leading comma makes
// an empty place that passes NULL_VALUE.
TEST(CallParser, MissingAndValuelessArguments) {
    // "." is the missing value; an empty place passes no value at all.
    const struct {
        const char* text;
        std::vector<Arg::Kind> kinds;
    } cases[] = {
        {"F()", {}},
        {"F(  )", {}},
        {"F(.)", {Arg::MISSING}},
        {"F( . , .5)", {Arg::MISSING, Arg::NUMBER}},
        {"F(1, , 2)", {Arg::NUMBER, Arg::NULL_VALUE, Arg::NUMBER}},
        {"F(1,)", {Arg::NUMBER, Arg::NULL_VALUE}},
        {"F(,)", {Arg::NULL_VALUE, Arg::NULL_VALUE}},
        {"F(,1)", {Arg::NULL_VALUE, Arg::NUMBER}},
        {"F(\t'x' ,\t. ,  )", {Arg::TEXT, Arg::MISSING, Arg::NULL_VALUE}},
    };
    for (const auto& c : cases) {
        ParsedCall call = parse_ok(c.text);
        std::vector<Arg::Kind> kinds;
        for (const Arg& a : call.args) kinds.push_back(a.kind);
        EXPECT_EQ(kinds, c.kinds) << c.text;
    }
}

// kind_byte 0 on a parsed argument stands for natural kinds, so the parser leaves any kind
// override to the host.
TEST(CallParser, TheRoadOfOneCall) {
    ParsedCall call = parse_ok(R"(SQUANTILE("NORMAL", 0.05, 10, 2))");
    EXPECT_EQ(call.name, "SQUANTILE");
    ASSERT_EQ(call.args.size(), 4u);
    EXPECT_EQ(call.args[0].text, "NORMAL");
    EXPECT_EQ(call.args[1].number, 0.05);
    EXPECT_EQ(call.args[2].number, 10.0);
    EXPECT_EQ(call.args[3].number, 2.0);
    EXPECT_EQ(call.args[0].kind_byte, 0);  // natural kinds
}

// When the text ends early the column is one past the end, e.g. "F(1" has 3 characters and reports
// column 4; a malformed number reports the column where the token starts. The two strings given an
// explicit length of 5 keep an embedded NUL, which counts as an ordinary unexpected character and
// does not end the text.
TEST(CallParser, MalformedCallsNameTheColumn) {
    const struct {
        std::string text;
        int column;
        const char* message;
    } cases[] = {
        {"", 1, "expected a function name"},
        {"   ", 4, "expected a function name"},
        {"1(2)", 1, "expected a function name"},
        {"(1)", 1, "expected a function name"},
        {"F", 2, "expected '('"},
        {"F 1", 3, "expected '('"},
        {"F[1]", 2, "expected '('"},
        {"F(1", 4, "expected ',' or ')'"},
        {"F(1 2)", 5, "expected ',' or ')'"},
        {"F('a' 'b')", 7, "expected ',' or ')'"},
        {"F(1;2)", 4, "expected ',' or ')'"},
        {R"(SQUANTILE("NORMAL" 0.05))", 20, "expected ',' or ')'"},
        {"F(1,", 5, "expected an argument or ')'"},
        {"F(", 3, "expected an argument or ')'"},
        {"F('abc", 3, "unterminated text"},
        {"F(1, \"ab\"\"", 6, "unterminated text"},
        {"F(1.5x)", 3, "malformed number"},
        {"F(1.2.3)", 3, "malformed number"},
        {"F(1e)", 3, "malformed number"},
        {"F(infx)", 3, "malformed number"},
        {"F(0x)", 3, "malformed number"},
        {"F(1'a')", 3, "malformed number"},
        {"F(-)", 3, "malformed number"},
        {"F(- 1)", 3, "malformed number"},
        {"F(x)", 3, "expected a number, a quoted text, '.' or ','"},
        {"F(1))", 5, "unexpected text after ')'"},
        {"F(1) G(2)", 6, "unexpected text after ')'"},
        {std::string("F(1\0)", 5), 4, "expected ',' or ')'"},
        {std::string("F\0(1)", 5), 2, "expected '('"},
    };
    for (const auto& c : cases) {
        ParsedCall call;
        // Presetting the name checks that a failed parse leaves it unchanged.
        call.name = "untouched";
        ParseFailure failure;
        EXPECT_FALSE(xmdcall::parse_call(c.text, &call, &failure)) << c.text;
        EXPECT_EQ(failure.column, c.column) << c.text;
        EXPECT_EQ(failure.message, c.message) << c.text;
        EXPECT_EQ(call.name, "untouched") << c.text;
    }
}

TEST(CallParser, ArgumentColumns) {
    // Columns traced: the quoted text starts at 4, the empty place sits at 12 where its closing
    // comma is, '.' is at 14 and 1e3 at 17.
    ParsedCall call = parse_ok(R"(F( 'a''b' ,, . ,1e3 ))");
    EXPECT_EQ(call.arg_columns, (std::vector<int>{4, 12, 14, 17}));
    EXPECT_TRUE(parse_ok("F()").arg_columns.empty());
}

// Each position takes three bits, lowest first: 0xCA gives 010 = 2 (text), 001 = 1 (number), 011 =
// 3 (either). The expectations show positions past the last declared one repeating the last kind,
// and a zero mask giving 3 at position 1.
TEST(ArgumentKinds, DeclaredByThreeBitsAPosition) {
    // SQUANTILE and the densities: text, then numbers; FINANCE: text, number, either.
    const int32_t distribution = 0x924A, finance = 0xCA;
    const int expected_distribution[] = {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int j = 1; j <= 12; ++j) EXPECT_EQ(xmdcall::declared_arg_kind(distribution, j), expected_distribution[j - 1]) << j;
    EXPECT_EQ(xmdcall::declared_arg_kind(distribution, 66), 1);
    const int expected_finance[] = {2, 1, 3, 3, 3, 3};
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(xmdcall::declared_arg_kind(finance, j), expected_finance[j - 1]) << j;
    EXPECT_EQ(xmdcall::declared_arg_kind(0, 1), 3);
}

// The result is the 1-based position of the first argument that does not fit, or 0. An empty place
// fits a text slot, but '.' does not, and a quoted "0.5" is a text, not a number.
TEST(ArgumentKinds, FirstUnfitArgument) {
    const int32_t distribution = 0x924A, finance = 0xCA;
    const struct {
        const char* call;
        int32_t kinds;
        int unfit;
    } cases[] = {
        {R"(F("NORMAL", 0.5, ., , 2))", distribution, 0},
        {R"(F(, 0.5))", distribution, 0},
        {R"(F(1, 0.5))", distribution, 1},
        {R"(F(., 0.5))", distribution, 1},
        {R"(F("NORMAL", "0.5"))", distribution, 2},
        {R"(F("NORMALMIX", 0.5, 2, 1, 1, 1, 1, 1, "x"))", distribution, 9},
        {R"(F("FV", 0.1, "x", 3, "y"))", finance, 0},
        {R"(F("FV", "x"))", finance, 2},
        {R"(F(2, "x"))", finance, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmdcall::first_unfit_argument(parse_ok(c.call).args, c.kinds), c.unfit) << c.call;
    }
}

// Carriage return counts as whitespace, so a CRLF blank line is blank.
TEST(CallParser, BlankLines) {
    EXPECT_TRUE(xmdcall::is_blank(""));
    EXPECT_TRUE(xmdcall::is_blank(" \t\r"));
    EXPECT_FALSE(xmdcall::is_blank("  F()"));
}

// Presetting 77 checks that a rejected code leaves the output untouched; leading spaces, trailing
// letters and values past 255 are all rejected.
TEST(CallParser, ContextCodes) {
    const struct {
        const char* text;
        bool ok;
        uint8_t code;
    } cases[] = {
        {"0", true, 0},       {"72", true, 72},     {"0x48", true, 0x48}, {"0X88", true, 0x88},
        {"0xff", true, 255},  {"255", true, 255},   {"256", false, 0},    {"0x100", false, 0},
        {"-1", false, 0},     {"", false, 0},       {"0x", false, 0},     {"12a", false, 0},
        {" 1", false, 0},     {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        uint8_t code = 77;
        EXPECT_EQ(xmdcall::parse_context_code(c.text, &code), c.ok) << c.text;
        EXPECT_EQ(code, c.ok ? c.code : 77) << c.text;
    }
}

TEST(CallParser, RepeatCounts) {
    long n = 0;
    EXPECT_TRUE(xmdcall::parse_repeat_count("1", &n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(xmdcall::parse_repeat_count("7", &n));
    EXPECT_EQ(n, 7);
    // Zero, fractions and a count too large for long are all rejected.
    for (const char* bad : {"0", "-1", "", "x", "2.5", "99999999999999999999999"}) {
        EXPECT_FALSE(xmdcall::parse_repeat_count(bad, &n)) << bad;
    }
}

// With result_written false the line is "-" whatever result holds.
TEST(CallOutput, ResultLine) {
    xmdhost::CallOutcome untouched;
    untouched.result = 1.5;
    EXPECT_EQ(xmdcall::format_outcome(untouched, false), "-");

    xmdhost::CallOutcome missing;
    missing.result_written = true;
    missing.result = MISSING_VALUE;
    missing.status = STATUS_INVALID_ARG;
    missing.flagged = {2, 4};
    EXPECT_EQ(xmdcall::format_outcome(missing, false), ".");
    // The status prints as a decimal number and the flagged argument positions are joined by
    // commas.
    EXPECT_EQ(xmdcall::format_outcome(missing, true), ".\t120836\t2,4");

    // Other NaNs are results, not the missing value.
    xmdhost::CallOutcome other_nan;
    other_nan.result_written = true;
    other_nan.result = std::numeric_limits<double>::quiet_NaN();
    // Only MISSING_VALUE prints as "."; any other NaN is printed as a number would be.
    EXPECT_EQ(xmdcall::format_outcome(other_nan, false), "nan");

    // Seventeen significant digits make every double read back exactly: 0.1 needs all of them,
    // while 13.289707253902945 fits exactly.
    const struct {
        double x;
        const char* text;
    } numbers[] = {
        {13.289707253902945, "13.289707253902945"},
        {0.1, "0.10000000000000001"},
        {-0.0, "-0"},
        {1e300, "1.0000000000000001e+300"},
        {5e-324, "4.9406564584124654e-324"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : numbers) {
        xmdhost::CallOutcome o;
        o.result_written = true;
        o.result = c.x;
        EXPECT_EQ(xmdcall::format_outcome(o, false), c.text);
        // A default outcome has status 0 and no flagged arguments, printed as "-".
        EXPECT_EQ(xmdcall::format_outcome(o, true), std::string(c.text) + "\t0\t-");
    }
}

TEST(CallOutput, RaisedCode) {
    // The code is always printed as eight upper-case hex digits, zero-padded.
    EXPECT_EQ(xmdcall::format_raised(0xC0000091u), "raised 0xC0000091");
    EXPECT_EQ(xmdcall::format_raised(5), "raised 0x00000005");
}

}  // namespace
