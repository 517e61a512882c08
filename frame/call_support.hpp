#pragma once
// What every dispatcher and handler shares: rejecting an argument, failing a computation,
// the fixed-width name buffer, the host's choice of upper-casing, and work-pool memory.
#include <cstring>

#include "frame/host_records.hpp"
#include "frame/module_state.hpp"

// Rejects argument j: MISSING_VALUE into a non-null result, ARG_FLAG_INVALID on the argument,
// STATUS_MISSING_ARG for a missing value, STATUS_INVALID_ARG otherwise (a null value included).
int reject_argument(CallRecord* call, int32_t j, double* result);

// The same with the status chosen by the caller.
int reject_argument_with(CallRecord* call, int32_t j, double* result, int status);

// A failed computation: MISSING_VALUE, STATUS_INVALID_ARG, nothing flagged.
inline int computation_failed(double* result) {
    *result = MISSING_VALUE;
    return STATUS_INVALID_ARG;
}

// Copies a counted text into a fixed-width field, padded with blanks, no terminator.
void copy_blank_padded(const char* source, int32_t source_length, char* destination,
                       int32_t destination_length);

// Upper-cases n bytes in place the way the host's locale asks: through the host's service when
// a locale with text rules is present, else through the upper-case table.
void upcase_text(char* buffer, int32_t n);

// copy_blank_padded into a field of N bytes, then upcase_text on the copied bytes: in one inline
// pass through the upper-case table, or copied and handed to the host's service when a locale
// with text rules asks for it. A negative length copies nothing.
template <int32_t N>
inline void copy_upcased_blank_padded(const char* source, int32_t source_length, char (&field)[N]) {
    int32_t n = source_length < N ? source_length : N;
    if (n < 0) n = 0;
    const HostLocale* locale = host_services->locale;
    if (locale != nullptr && locale->text_rules != nullptr) {
        copy_blank_padded(source, n, field, N);
        upcase_text(field, n);
        return;
    }
    std::memset(field, ' ', N);
    const uint8_t* table = host_services->upcase_table;
    for (int32_t i = 0; i < n; ++i) field[i] = static_cast<char>(table[static_cast<uint8_t>(source[i])]);
}

// Work-pool memory for one call; null when the pool refuses.
void* work_pool_allocate(int64_t size);
void work_pool_free(void* block);
