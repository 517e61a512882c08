/*
 * Helpers shared by the handlers: flagging a rejected argument, copying text into blank-padded
 * fixed-width fields, upper-casing by the host's locale or its table, and allocating from the
 * host's work pool. All host access goes through host_services.
 */
#include "frame/call_support.hpp"

#include <cstring>

#include "frame/host_services.hpp"

int reject_argument_with(CallRecord* call, int32_t j, double* result, int status) {
    if (result != nullptr) *result = MISSING_VALUE;
    // The flag is OR'd in, so flags the argument already carries stay set.
    call_slot(call, j)->flags |= ARG_FLAG_INVALID;
    return status;
}

int reject_argument(CallRecord* call, int32_t j, double* result) {
    const double* value = call_number(call, j);
    int status = (value != nullptr && is_missing(*value)) ? STATUS_MISSING_ARG : STATUS_INVALID_ARG;
    return reject_argument_with(call, j, result, status);
}

void copy_blank_padded(const char* source, int32_t source_length, char* destination,
                       int32_t destination_length) {
    // An empty source leaves the field all blanks. Otherwise the shorter length is copied: 10
    // bytes into an 8-byte field keep 8, while 3 bytes keep 3 plus 5 blanks.
    if (source_length == 0) {
        std::memset(destination, ' ', destination_length);
        return;
    }
    int32_t n = source_length < destination_length ? source_length : destination_length;
    std::memmove(destination, source, n);
    std::memset(destination + n, ' ', destination_length - n);
}

void upcase_text(char* buffer, int32_t n) {
    const HostLocale* locale = host_services->locale;
    if (locale != nullptr && locale->text_rules != nullptr) {
        host_upcase(buffer, n);
        return;
    }
    const uint8_t* table = host_services->upcase_table;
    // Casting each byte to uint8_t makes bytes above 127 index the table's upper half rather than
    // a negative offset.
    for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(table[static_cast<uint8_t>(buffer[i])]);
}

void* work_pool_allocate(int64_t size) {
    HostPool* pool = host_services->work_pool;
    return pool->allocate(pool, size, POOL_ALLOC_FLAGS);
}

void work_pool_free(void* block) {
    HostPool* pool = host_services->work_pool;
    pool->free(pool, block, 0, 4);
}
