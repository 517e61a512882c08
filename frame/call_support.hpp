#pragma once
// What every dispatcher and handler shares: rejecting an argument, failing a computation,
// the fixed-width name buffer, the host's choice of upper-casing, and work-pool memory.
#include "frame/host_records.hpp"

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

// Work-pool memory for one call; null when the pool refuses.
void* work_pool_allocate(int64_t size);
void work_pool_free(void* block);
