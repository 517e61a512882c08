/*
 * Parses one function call written as NAME(arg, ...) into a ParsedCall holding the upper-cased
 * name, the argument values and their 1-based columns, and stops at the first syntax error,
 * reporting its column and message through an optional ParseFailure. parse_call walks a Cursor
 * over a copy of the text and calls read_argument once per argument slot. read_argument hands
 * quoted texts to read_text, numbers to strtod, and turns '.' or an empty slot into special
 * values. The remaining functions check a context code (decimal or 0x hex, 0 to 255) and a repeat
 * count (1 to 1e9), and format an outcome or a raised code as one output line.
 */
#include "tools/xmdcall/call_parser.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace xmdcall {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A cursor over a NUL-terminated copy of the call, so that strtod may read from it; the
// copy may hold NULs of its own, so the end is the length, not the first NUL.
struct Cursor {
    std::string text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return at_end() ? '\0' : text[pos]; }
    int column() const { return static_cast<int>(pos) + 1; }
    void skip_space() {
        while (!at_end() && is_space(text[pos])) ++pos;
    }
};

// Records where and why parsing stopped when the caller passed a ParseFailure, and always returns
// false, so callers can return its result directly.
bool fail(ParseFailure* failure, int column, std::string message) {
    if (failure) {
        failure->column = column;
        failure->message = std::move(message);
    }
    return false;
}

// A quoted text starting at the opening quote.
bool read_text(Cursor& in, std::string* out, ParseFailure* failure) {
    const char quote = in.peek();
    const int open_column = in.column();
    ++in.pos;
    out->clear();
    for (;;) {
        // A text with no closing quote is reported at the column of its opening quote.
        if (in.at_end()) return fail(failure, open_column, "unterminated text");
        char c = in.text[in.pos++];
        // Only the quote that opened the text closes it, so 'a"b' keeps the double quote as an
        // ordinary character; a doubled closing quote stands for one quote, so 'it''s' reads as
        // it's.
        if (c == quote) {
            if (in.peek() == quote && !in.at_end()) {
                out->push_back(quote);
                ++in.pos;
                continue;
            }
            return true;
        }
        out->push_back(c);
    }
}

// One argument at the cursor (whitespace already skipped); leaves the cursor behind it.
bool read_argument(Cursor& in, xmdhost::Arg* arg, ParseFailure* failure) {
    if (in.at_end()) return fail(failure, in.column(), "expected an argument or ')'");
    const char c = in.peek();
    // An empty slot, as in f(,1) or f(1,), becomes a null argument and consumes nothing, so the
    // caller then sees the comma or bracket.
    if (c == ',' || c == ')') {
        *arg = xmdhost::Arg::null_value();
        return true;
    }
    if (c == '"' || c == '\'') {
        std::string text;
        if (!read_text(in, &text, failure)) return false;
        *arg = xmdhost::Arg(std::move(text));
        return true;
    }
    const int start_column = in.column();
    const char* begin = in.text.c_str() + in.pos;
    char* end = nullptr;
    double x = std::strtod(begin, &end);
    size_t used = static_cast<size_t>(end - begin);
    if (used > 0 && in.pos + used <= in.text.size()) {
        in.pos += used;
        // "1.5x", "1e", "1.2.3", "infx": the literal runs on past what strtod took.
        char next = in.peek();
        if (!in.at_end() && (is_letter(next) || is_digit(next) || next == '.' || next == '"' ||
                             next == '\'')) {
            return fail(failure, start_column, "malformed number");
        }
        *arg = xmdhost::Arg(x);
        return true;
    }
    // This is reached only when strtod took nothing, so ".5" has already been read as 0.5 and a
    // bare '.' here means a missing value.
    if (c == '.') {
        ++in.pos;
        *arg = xmdhost::Arg::missing();
        return true;
    }
    // A leading sign that strtod could not use, such as "-" or "+x", is reported as a malformed
    // number rather than an unknown token.
    if (is_digit(c) || c == '+' || c == '-') return fail(failure, start_column, "malformed number");
    return fail(failure, start_column, "expected a number, a quoted text, '.' or ','");
}

}  // namespace

bool is_blank(std::string_view text) {
    for (char c : text) {
        if (!is_space(c)) return false;
    }
    return true;
}

bool parse_call(std::string_view text, ParsedCall* call, ParseFailure* failure) {
    Cursor in{std::string(text)};
    ParsedCall parsed;

    in.skip_space();
    // The name must start with a letter or underscore and may go on with digits; it is folded to
    // upper case, so foo(1) and FOO(1) give the same name.
    if (!is_letter(in.peek()) || in.at_end()) return fail(failure, in.column(), "expected a function name");
    parsed.name_column = in.column();
    while (!in.at_end() && (is_letter(in.peek()) || is_digit(in.peek()))) {
        parsed.name.push_back(upper(in.peek()));
        ++in.pos;
    }
    in.skip_space();
    if (in.at_end() || in.peek() != '(') return fail(failure, in.column(), "expected '('");
    ++in.pos;

    in.skip_space();
    // Only f( ) with nothing but spaces inside has no arguments; f(,) yields two null arguments.
    if (!in.at_end() && in.peek() == ')') {
        ++in.pos;  // f(): no arguments
    } else {
        for (;;) {
            in.skip_space();
            xmdhost::Arg arg(0.0);
            parsed.arg_columns.push_back(in.column());
            if (!read_argument(in, &arg, failure)) return false;
            parsed.args.push_back(std::move(arg));
            in.skip_space();
            if (in.at_end()) return fail(failure, in.column(), "expected ',' or ')'");
            char c = in.peek();
            ++in.pos;
            if (c == ')') break;
            // The cursor has already stepped past the offending character, so column() - 1 points
            // back at it.
            if (c != ',') return fail(failure, in.column() - 1, "expected ',' or ')'");
        }
    }

    in.skip_space();
    if (!in.at_end()) return fail(failure, in.column(), "unexpected text after ')'");
    // The result is written only on success, so a failed parse leaves *call untouched, and a null
    // call just checks the syntax.
    if (call) *call = std::move(parsed);
    return true;
}

bool parse_context_code(std::string_view text, uint8_t* code) {
    if (text.empty()) return false;
    unsigned base = 10;
    // "0xff" gives 255, while a bare "0x" stays decimal and then fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned value = 0;
    for (char c : text) {
        unsigned d;
        if (is_digit(c)) d = static_cast<unsigned>(c - '0');
        else if (base == 16 && upper(c) >= 'A' && upper(c) <= 'F') d = static_cast<unsigned>(upper(c) - 'A' + 10);
        else return false;
        value = value * base + d;
        // Checking after every digit stops long inputs from overflowing, so "256" and "0x100" are
        // both rejected.
        if (value > 255) return false;
    }
    *code = static_cast<uint8_t>(value);
    return true;
}

bool parse_repeat_count(std::string_view text, long* count) {
    if (text.empty()) return false;
    long value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
        // Leading zeros are accepted, but the result must be at least 1, so "0" fails.
        if (value > 1000000000L) return false;
    }
    if (value < 1) return false;
    *count = value;
    return true;
}

std::string format_outcome(const xmdhost::CallOutcome& outcome, bool with_status) {
    std::string line;
    // "-" means no result was written, "." a missing result, and otherwise %.17g prints enough
    // digits to read the double back exactly.
    if (!outcome.result_written) {
        line = "-";
    } else if (outcome.result_is_missing()) {
        line = ".";
    } else {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", outcome.result);
        line = buffer;
    }
    // The optional status columns are tab-separated: the status number, then the flagged entries
    // joined by commas, or "-" when there are none.
    if (with_status) {
        line += '\t';
        line += std::to_string(outcome.status);
        line += '\t';
        if (outcome.flagged.empty()) {
            line += '-';
        } else {
            for (size_t i = 0; i < outcome.flagged.size(); ++i) {
                if (i > 0) line += ',';
                line += std::to_string(outcome.flagged[i]);
            }
        }
    }
    return line;
}

std::string format_raised(uint32_t code) {
    char buffer[32];
    // Code 255 prints as "raised 0x000000FF".
    std::snprintf(buffer, sizeof buffer, "raised 0x%08" PRIX32, code);
    return buffer;
}

}  // namespace xmdcall
