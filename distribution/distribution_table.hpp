#pragma once
// The distribution table shared by SQUANTILE and the density functions: its row layout, the
// name search by shortest abbreviation, and the argument-count rules with their notes.
#include <cstdint>

#include "frame/host_records.hpp"

using DistributionHandler = int (*)(int32_t argc, CallRecord* call, double* result);

struct DistributionEntry {
    int32_t min_abbrev;   // leading characters that must match
    int32_t name_len;     // length of the full name
    const char* name;     // full name in capitals
    DistributionHandler handler;
    int32_t min_args;     // the name included
    int32_t max_args;     // the name included; NORMALMIX_RULE for the mixture's own count rule
};

constexpr int32_t DISTRIBUTION_COUNT = 27;
constexpr int32_t NORMALMIX_RULE = 2147483647;

// The row that argument 1 names, or null when it names none (null value, null or empty text,
// a leading blank, an unknown name).
const DistributionEntry* distribution_find(const DistributionEntry* table, CallRecord* call);

// The texts of the count notes, which differ between the functions.
struct CountNoteTexts {
    const char* first_line;          // takes (function name, row name) or just (row name)
    const char* function_name;       // null when first_line takes only the row name
    const char* mixture_first_line;  // NORMALMIX: takes (mixture name, row name)
    const char* mixture_name;
};

// Checks argc against the row; on a wrong count writes the notes, stores MISSING_VALUE and
// returns STATUS_INVALID_ARG (or a rejection of argument 3 for NORMALMIX). 0: call the handler.
int distribution_check_count(const DistributionEntry* row, CallRecord* call, double* result,
                             const CountNoteTexts& texts);
