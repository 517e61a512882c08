/*
 * Holds what the inline table routines leave out of line: the single letters F and T, the name
 * words upper-cased through the host's service, and the count check that distribution_check_count
 * falls back on. For an ordinary row, that check notes too few or too many arguments. For the
 * NORMALMIX rule, argument 3 gives a count k and argc must equal 3k+3.
 */
#include "distribution/distribution_table.hpp"

#include <cmath>

#include "frame/call_support.hpp"
#include "frame/host_services.hpp"
#include "platform/truncate.hpp"

namespace {

inline uint64_t big_endian_word(const char* bytes) {
    uint64_t w = 0;
    // Bytes go in most significant first, so comparing the words as unsigned integers orders them
    // the way memcmp orders the bytes.
    for (int32_t i = 0; i < 8; ++i) w = (w << 8) | static_cast<uint8_t>(bytes[i]);
    return w;
}

}  // namespace

const DistributionEntry* distribution_single_letter_row(const DistributionEntry* table, char c) {
    // Clearing bit 0x20 folds ASCII lower case to upper, so f and t find their rows as well.
    char letter = static_cast<char>(c & ~0x20);
    if (letter != 'F' && letter != 'T') return nullptr;
    for (int32_t i = 0; i < DISTRIBUTION_COUNT; ++i) {
        if (table[i].name_len == 1 && table[i].name[0] == letter) return &table[i];
    }
    return nullptr;
}

namespace {

void note_count(const CountNoteTexts& texts, const DistributionEntry* row) {
    if (texts.function_name != nullptr) host_note(texts.first_line, texts.function_name, row->name);
    else host_note(texts.first_line, row->name);
}

void note_needs(const char* singular, const char* plural, int64_t k) {
    // k comes from int32 arithmetic or is positive, so only the upper clamp is needed.
    int32_t shown = k > 2147483647 ? 2147483647 : static_cast<int32_t>(k);  // "at least" stays true
    host_note(k == 1 ? singular : plural, shown);
}

}  // namespace

DistributionNameWords distribution_name_words_by_service(const char* text, int32_t length) {
    char buffer[DISTRIBUTION_NAME_BUFFER];
    copy_upcased_blank_padded(text, length, buffer);
    // The words are built here the same way as the inline path builds them, so compare_key treats
    // both sources alike.
    return {big_endian_word(buffer), big_endian_word(buffer + 8)};
}

int distribution_check_count_rule(const DistributionEntry* row, CallRecord* call, double* result,
                                  const CountNoteTexts& texts) {
    const int32_t argc = call->argc;
    // The mixture with no count argument: the ordinary note, and no slot past argc is read.
    const int32_t least = (row->max_args == NORMALMIX_RULE && row->min_args < 3) ? 3 : row->min_args;
    if (argc < least) {
        note_count(texts, row);
        note_needs("%tneeds at least %d additional argument.",
                   "%tneeds at least %d additional arguments.", least - argc);
        *result = MISSING_VALUE;
        return STATUS_INVALID_ARG;
    }
    // Ordinary rows stop here: the minimum has already passed, so only the maximum is left to
    // check.
    if (row->max_args != NORMALMIX_RULE) {
        if (argc > row->max_args) {
            note_count(texts, row);
            host_note("%tcannot have more than %d arguments.", row->max_args);
            *result = MISSING_VALUE;
            return STATUS_INVALID_ARG;
        }
        return 0;
    }

    const double* count = call_number(call, 3);
    if (count == nullptr) return reject_argument_with(call, 3, result, STATUS_INVALID_ARG);
    if (is_missing(*count)) return reject_argument_with(call, 3, result, STATUS_MISSING_ARG);
    const double x = *count;
    // The same whole-number rule as is_whole_number; is_missing has already excluded NaN and
    // infinities.
    const int32_t t = truncate_to_i32(x);
    if (x > 2147483647.0 || std::fabs(x - t) > 1e-12 * std::fabs(x))
        return reject_argument_with(call, 3, result, STATUS_INVALID_ARG);
    const int64_t k = t;
    const int64_t expected = 3 * k + 3;  // 64 bits: no k makes a wrong count look right
    // For example, k = 2 expects 9 arguments; with argc 7 the notes say 2 more are needed.
    if (argc != expected) {
        host_note(texts.mixture_first_line, texts.mixture_name, row->name);
        host_note("and %d as its third argument, ", t);
        // Here expected is below argc, itself 32-bit, so the cast keeps its value.
        if (argc > expected) host_note("cannot have more than %d arguments.", static_cast<int32_t>(expected));
        else note_needs("needs at least %d additional argument.",
                        "needs at least %d additional arguments.", expected - argc);
    }
    return 0;
}
