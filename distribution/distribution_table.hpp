#pragma once
// The distribution table shared by SQUANTILE and the density functions: its row layout, the
// name search by shortest abbreviation, and the argument-count rules with their notes.
#include <cstdint>

#include "frame/host_records.hpp"
#include "frame/module_state.hpp"

using DistributionHandler = int (*)(int32_t argc, CallRecord* call, double* result);

// The width of the name buffer that the search compares; no abbreviation is longer.
constexpr int32_t DISTRIBUTION_NAME_BUFFER = 16;

// A row's abbreviation as two big-endian words of the first 16 bytes of its name, the bytes
// from min_abbrev on cleared, with the masks that clear them: a name buffer's words, masked,
// compare with these as unsigned integers the way its bytes compare with the name's over
// min_abbrev bytes (the order memcmp gives).
struct DistributionKey {
    uint64_t hi, lo;
    uint64_t mask_hi, mask_lo;
};

// Not constexpr: reaching it stops the compile-time evaluation of a key.
void distribution_abbreviation_out_of_range();

// Made at compile time (the tables are constinit) from the row's name and abbreviation
// length; an abbreviation longer than the buffer or than the name and its terminator does not
// compile.
constexpr DistributionKey distribution_key(const char* name, int32_t min_abbrev) {
    if (min_abbrev < 1 || min_abbrev > DISTRIBUTION_NAME_BUFFER)
        distribution_abbreviation_out_of_range();
    DistributionKey k{0, 0, 0, 0};
    for (int32_t i = 0; i < DISTRIBUTION_NAME_BUFFER; ++i) {
        const bool used = i < min_abbrev;
        const uint64_t byte = used ? static_cast<uint8_t>(name[i]) : 0;
        const uint64_t mask = used ? 0xFF : 0;
        if (i < 8) {
            k.hi = (k.hi << 8) | byte;
            k.mask_hi = (k.mask_hi << 8) | mask;
        } else {
            k.lo = (k.lo << 8) | byte;
            k.mask_lo = (k.mask_lo << 8) | mask;
        }
    }
    return k;
}

struct DistributionEntry {
    int32_t min_abbrev;   // leading characters that must match
    int32_t name_len;     // length of the full name
    const char* name;     // full name in capitals
    DistributionHandler handler;
    int32_t min_args;     // the name included
    int32_t max_args;     // the name included; NORMALMIX_RULE for the mixture's own count rule
    // Derived from name and min_abbrev, never written by hand: what the search compares.
    DistributionKey key = distribution_key(name, min_abbrev);
};

constexpr int32_t DISTRIBUTION_COUNT = 27;
constexpr int32_t NORMALMIX_RULE = 2147483647;

// Where the binary search over a table stands once it has made the comparisons that the name's
// first byte decides alone (those with rows whose names start with another byte): for each
// first byte, the bounds lo and hi (from 1) at the first row that starts with that byte, or
// the empty range where the search ends unfound. Resuming from there is the same search.
struct DistributionSearchStart {
    uint8_t lo, hi;
};
struct DistributionSearchStarts {
    DistributionSearchStart by_first_byte[256];
    int32_t longest_abbrev;  // no comparison reads a byte of the buffer past this many
};

constexpr DistributionSearchStarts distribution_search_starts(
    const DistributionEntry (&table)[DISTRIBUTION_COUNT]) {
    DistributionSearchStarts starts{};
    starts.longest_abbrev = 0;
    for (const DistributionEntry& row : table)
        if (row.min_abbrev > starts.longest_abbrev) starts.longest_abbrev = row.min_abbrev;
    for (int32_t b = 0; b < 256; ++b) {
        int32_t lo = 1, hi = DISTRIBUTION_COUNT;
        while (lo <= hi) {
            const int32_t mid = (lo + hi) / 2;
            const int32_t first = static_cast<uint8_t>(table[mid - 1].name[0]);
            if (first == b) break;
            if (b < first) hi = mid - 1;
            else lo = mid + 1;
        }
        starts.by_first_byte[b] = {static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
    }
    return starts;
}

// The row that argument 1 names, or null when it names none (null value, null or empty text,
// a leading blank, an unknown name); starts are the table's own. Inline, as the plain route
// below: the search is most of the cost of a closed-form call.
inline const DistributionEntry* distribution_find(const DistributionEntry* table,
                                                  const DistributionSearchStarts& starts,
                                                  CallRecord* call);

// The texts of the count notes, which differ between the functions.
struct CountNoteTexts {
    const char* first_line;          // takes (function name, row name) or just (row name)
    const char* function_name;       // null when first_line takes only the row name
    const char* mixture_first_line;  // NORMALMIX: takes (mixture name, row name)
    const char* mixture_name;
};

// Checks argc against the row; on a wrong count writes the notes, stores MISSING_VALUE and
// returns STATUS_INVALID_ARG (or a rejection of argument 3 for NORMALMIX). 0: call the handler.
inline int distribution_check_count(const DistributionEntry* row, CallRecord* call, double* result,
                                    const CountNoteTexts& texts);

// What the inline routines leave out of line: the single letters, the upper-casing through
// the host's service, and every count that is not plainly within the row's bounds.
const DistributionEntry* distribution_single_letter_row(const DistributionEntry* table, char c);
struct DistributionNameWords {
    uint64_t hi, lo;
};
DistributionNameWords distribution_name_words_by_service(const char* text, int32_t length);
int distribution_check_count_rule(const DistributionEntry* row, CallRecord* call, double* result,
                                  const CountNoteTexts& texts);

namespace distribution_detail {

constexpr uint64_t BLANK_WORD = 0x2020202020202020ull;

// The sign of the unsigned byte comparison of the name buffer (as its two big-endian words)
// with a row's name over the row's min_abbrev bytes.
inline int compare_key(uint64_t hi, uint64_t lo, const DistributionKey& key) {
    const uint64_t a = hi & key.mask_hi;
    if (a != key.hi) return a < key.hi ? -1 : 1;
    const uint64_t b = lo & key.mask_lo;
    if (b != key.lo) return b < key.lo ? -1 : 1;
    return 0;
}

// Eight bytes of the buffer as a big-endian word: count (at most 8) bytes of the text
// upper-cased through the table, then blanks.
inline uint64_t upcased_word(const uint8_t* table, const char* text, int32_t count) {
    auto at = [&](int i) { return uint64_t{table[static_cast<uint8_t>(text[i])]} << (56 - 8 * i); };
    uint64_t w = count >= 8 ? 0 : BLANK_WORD >> (8 * (count < 0 ? 0 : count));
    switch (count >= 8 ? 8 : count) {
        case 8: w |= at(7); [[fallthrough]];
        case 7: w |= at(6); [[fallthrough]];
        case 6: w |= at(5); [[fallthrough]];
        case 5: w |= at(4); [[fallthrough]];
        case 4: w |= at(3); [[fallthrough]];
        case 3: w |= at(2); [[fallthrough]];
        case 2: w |= at(1); [[fallthrough]];
        case 1: w |= at(0); [[fallthrough]];
        default: break;
    }
    return w;
}

// Both words from n (at most 16) bytes of the text; 0, for the count still to go in.
__attribute__((always_inline)) inline int32_t upcased_words(const uint8_t* table, const char* text,
                                                            int32_t n, uint64_t* hi, uint64_t* lo) {
    *hi = upcased_word(table, text, n < 8 ? n : 8);
    *lo = upcased_word(table, text + 8, n - 8);
    return 0;
}

// The search; with PLAIN_ONLY, null also for a single letter and where the host's locale asks
// for its upper-casing service (what distribution_find_plain leaves to the full search).
template <bool PLAIN_ONLY>
__attribute__((always_inline)) inline const DistributionEntry* find(
    const DistributionEntry* table, const DistributionSearchStarts& starts, CallRecord* call) {
    const StringArg* name = call_string(call, 1);
    if (name == nullptr || name->chars == nullptr || name->length <= 0 || name->chars[0] == ' ')
        return nullptr;
    if (name->length == 1) {
        if constexpr (PLAIN_ONLY) return nullptr;
        return distribution_single_letter_row(table, name->chars[0]);
    }

    // The 16-byte name buffer, blank-padded, its first min(length, 16) bytes upper-cased the
    // way the host's locale asks, as two big-endian words. Through the upper-case table the
    // bytes go straight into the words, and only as far as a comparison reads them: most rows
    // compare four bytes, so the words first hold the first four and blanks; the bytes up to
    // the longest abbreviation go in before a row with a longer one is compared (those past
    // it are masked off in every comparison and stay blanks).
    uint64_t word_hi, word_lo;
    int32_t n = 0;  // above 4: the words hold 4 of the n bytes they will hold
    const uint8_t* upcase = host_services->upcase_table;
    const HostLocale* locale = host_services->locale;
    if (locale != nullptr && locale->text_rules != nullptr) {
        if constexpr (PLAIN_ONLY) return nullptr;
        const DistributionNameWords words =
            distribution_name_words_by_service(name->chars, name->length);
        word_hi = words.hi;
        word_lo = words.lo;
    } else {
        n = name->length < starts.longest_abbrev ? name->length : starts.longest_abbrev;
        word_hi = upcased_word(upcase, name->chars, n < 4 ? n : 4);
        word_lo = BLANK_WORD;
    }

    // The binary search over rows lo to hi (from 1), the comparisons that the first byte
    // decides already made.
    const DistributionSearchStart start = starts.by_first_byte[word_hi >> 56];
    int32_t lo = start.lo, hi = start.hi;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        const DistributionEntry* row = &table[mid - 1];
        if (n > 4 && row->min_abbrev > 4) [[unlikely]]
            n = upcased_words(upcase, name->chars, n, &word_hi, &word_lo);
        int c = compare_key(word_hi, word_lo, row->key);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            // A longer name whose own abbreviation matches the next row wins (NORMALMIX, TWEEDIE).
            if (name->length <= row->name_len || mid == DISTRIBUTION_COUNT) return row;
            const DistributionEntry* next = &table[mid];
            if (n > 4 && next->min_abbrev > 4)
                n = upcased_words(upcase, name->chars, n, &word_hi, &word_lo);
            if (compare_key(word_hi, word_lo, next->key) != 0) return row;
            lo = mid + 1;
        }
    }
    return nullptr;
}

}  // namespace distribution_detail

inline const DistributionEntry* distribution_find(const DistributionEntry* table,
                                                  const DistributionSearchStarts& starts,
                                                  CallRecord* call) {
    return distribution_detail::find<false>(table, starts, call);
}

// The row by the plain route: a name of two or more characters upper-cased through the table.
// Where it gives a row, that is distribution_find's row; null where distribution_find finds
// none, and for a single letter or upper-casing through the host's service. The dispatchers'
// fast path: it calls nothing, so it saves no registers.
__attribute__((always_inline)) inline const DistributionEntry* distribution_find_plain(
    const DistributionEntry* table, const DistributionSearchStarts& starts, CallRecord* call) {
    return distribution_detail::find<true>(table, starts, call);
}

// A count within the row's bounds and no NORMALMIX rule: distribution_check_count passes it
// without a note.
inline bool distribution_count_plain(const DistributionEntry* row, int32_t argc) {
    return row->max_args != NORMALMIX_RULE && argc >= row->min_args && argc <= row->max_args;
}

inline int distribution_check_count(const DistributionEntry* row, CallRecord* call, double* result,
                                    const CountNoteTexts& texts) {
    if (distribution_count_plain(row, call->argc)) return 0;
    return distribution_check_count_rule(row, call, result, texts);
}
