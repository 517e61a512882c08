#pragma once
// The evaluator's call syntax: NAME(arg, ...), one call per text.
//   number   a floating literal as strtod reads it, with sign; inf and nan included
//   'text'   or "text"; a doubled quote inside stands for one quote
//   .        the missing value
//   (empty)  an argument without a value: f(1, , 2), f(1,)
// f() has no arguments. Whitespace around tokens is ignored.
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace xmdcall {

struct ParsedCall {
    std::string name;      // upper-cased, as the host registers function names
    int name_column = 0;   // from 1
    std::vector<xmdhost::Arg> args;
    std::vector<int> arg_columns;  // where each argument starts, from 1
};

struct ParseFailure {
    int column = 0;        // from 1; one past the end when the text ended too early
    std::string message;
};

// Reads one call; false with the column and a message when the text is not a call.
bool parse_call(std::string_view text, ParsedCall* call, ParseFailure* failure);

// The descriptor's argument kinds, read as the host reads them.
using xmdhost::declared_arg_kind;
using xmdhost::first_unfit_argument;

// A line of nothing but whitespace holds no call.
bool is_blank(std::string_view text);

// Reads a call-context code: decimal or 0x hex, 0 to 255. False when it is not one.
bool parse_context_code(std::string_view text, uint8_t* code);

// Reads a repeat count: a decimal integer from 1 to 1e9. False when it is not one.
bool parse_repeat_count(std::string_view text, long* count);

// The output line of a call, without the newline: the result with 17 significant digits,
// "." for the missing value, "-" when the result was left untouched; with status, a tab,
// the status, a tab and the flagged arguments ("2,4" or "-").
std::string format_outcome(const xmdhost::CallOutcome& outcome, bool with_status);

// "raised 0xC0000091"
std::string format_raised(uint32_t code);

}  // namespace xmdcall
