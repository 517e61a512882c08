#pragma once
// FINANCE: the keyword table, the entry point the host calls, and the three small text
// routines that the dispatcher and the day-count basis reader share.
#include <cstdint>

#include "frame/host_records.hpp"

// A keyword handler: reads arguments 2 to argc (argc counts the keyword), stores the result,
// flags a rejected argument and returns a status (see finance/arguments.hpp).
using FinanceHandler = int (*)(CallRecord* call, double* result, int32_t argc);

struct FinanceKeyword {
    const char* name;  // upper case, zero-terminated
    int32_t name_len;
    FinanceHandler handler;
    int32_t min_args;  // least argument count, the keyword included
    int32_t max_args;  // greatest argument count, the keyword included; 0 sets no limit
};

constexpr int FINANCE_KEYWORD_COUNT = 54;

// The 54 keywords in ascending byte order of their names; the binary search depends on it.
extern const FinanceKeyword finance_keywords[FINANCE_KEYWORD_COUNT];

// The registered entry point of FINANCE. Finds the keyword (whole names only, any case,
// trailing blanks ignored), checks the argument count against its row and calls its handler.
// Returns 0 or STATUS_INVALID_ARG and never writes the result itself: a wrong count leaves it
// untouched; an unknown keyword lists the keywords in the log and flags argument 1.
int finance_dispatch(CallRecord* call, double* result);

// Number of characters of text without its trailing blanks; 0 for a null text or n <= 0.
int64_t trimmed_length(const char* text, int64_t n);

// Compares a (na characters) with b (nb characters) as blank-padded texts without regard to
// case: 0 when equal, negative when a sorts first, positive after; the magnitude is the
// 1-based position that decides. Goes through the host's collation when its locale asks for
// it (and then returns the host's value unchanged), else through the host's upper-case table.
// `options` is handed on to the host comparison.
int keyword_compare(const char* a, int32_t na, const char* b, int32_t nb, int64_t options);

// Removes from the first n characters of text every character among the first nset of set,
// keeping the order of the others, and returns how many remain. For n >= 0 the freed tail is
// filled with blanks; n < 0 means text is zero-terminated, and a zero is written behind the
// remaining characters instead. nset < 0 takes the length of a zero-terminated set (0 when
// set is null); nset 0 removes nothing.
int32_t remove_chars(char* text, int32_t n, const char* set, int32_t nset);
