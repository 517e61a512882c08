#pragma once
// The records through which the host and a module talk. Their layout is the host's binary
// interface: every field sits at the offset the host gives it, pinned below.
#include <cstddef>
#include <cstdint>
#include <cstring>

using ServiceFn = void (*)();

struct HostPool {
    void* (*allocate)(HostPool* pool, int64_t size, uint32_t flags);
    void (*free)(HostPool* pool, void* block, int32_t zero, int32_t four);
    void (*destroy)(HostPool* pool);
    void* (*allocate_block)(HostPool* pool, int64_t size, uint32_t attributes);
    void (*free_block)(HostPool* pool, void* block);
};
static_assert(offsetof(HostPool, allocate) == 0x00);
static_assert(offsetof(HostPool, free) == 0x08);
static_assert(offsetof(HostPool, destroy) == 0x10);
static_assert(offsetof(HostPool, allocate_block) == 0x18);
static_assert(offsetof(HostPool, free_block) == 0x20);
static_assert(sizeof(HostPool) == 0x28);

// Attributes record handed to create_pool: first word 0x80000000, the rest zero.
struct PoolAttributes {
    uint32_t flags;
    uint8_t reserved[20];
};
static_assert(sizeof(PoolAttributes) == 24);
constexpr uint32_t POOL_ATTRIBUTES_FLAGS = 0x80000000u;

struct HostMemoryService {
    uint8_t reserved[0x30];
    HostPool* (*create_pool)(HostMemoryService* service, const PoolAttributes* attributes,
                             int64_t zero, const char* name);
};
static_assert(offsetof(HostMemoryService, create_pool) == 0x30);
static_assert(sizeof(HostMemoryService) == 0x38);

struct HostTextRules {
    uint8_t reserved[0x48];
    uint8_t host_collation;
    uint8_t reserved_tail[7];
};
static_assert(offsetof(HostTextRules, host_collation) == 0x48);
static_assert(sizeof(HostTextRules) == 0x50);

struct HostLocale {
    uint8_t reserved[0x18];
    HostTextRules* text_rules;
};
static_assert(offsetof(HostLocale, text_rules) == 0x18);
static_assert(sizeof(HostLocale) == 0x20);

struct HostLoadRecord {
    uint8_t reserved[0x310];
    const uint32_t* value;
};
static_assert(offsetof(HostLoadRecord, value) == 0x310);
static_assert(sizeof(HostLoadRecord) == 0x318);

struct HostServiceRecord {
    ServiceFn** service_tables;
    uint8_t* table_used;
    uint8_t reserved_10[0x18];
    HostPool* work_pool;
    const uint8_t* upcase_table;
    uint8_t reserved_38[0x18];
    HostPool* registration_pool;
    uint8_t reserved_58[0x10];
    HostLocale* locale;
    uint8_t reserved_70[0x180];
    HostLoadRecord* load_record;
    uint8_t reserved_1f8[0x98];
    HostMemoryService* memory_service;
};
static_assert(offsetof(HostServiceRecord, service_tables) == 0x000);
static_assert(offsetof(HostServiceRecord, table_used) == 0x008);
static_assert(offsetof(HostServiceRecord, work_pool) == 0x028);
static_assert(offsetof(HostServiceRecord, upcase_table) == 0x030);
static_assert(offsetof(HostServiceRecord, registration_pool) == 0x050);
static_assert(offsetof(HostServiceRecord, locale) == 0x068);
static_assert(offsetof(HostServiceRecord, load_record) == 0x1F0);
static_assert(offsetof(HostServiceRecord, memory_service) == 0x290);
static_assert(sizeof(HostServiceRecord) == 0x298);

struct HostCallContext {
    uint8_t reserved[0x28];
    HostPool* call_pool;  // lives as long as the call site
};
static_assert(offsetof(HostCallContext, call_pool) == 0x28);
static_assert(sizeof(HostCallContext) == 0x30);

struct StringArg {
    uint8_t reserved[8];
    int32_t length;
    uint8_t reserved_0c[4];
    const char* chars;  // blank-padded, no terminator; may be null
};
static_assert(offsetof(StringArg, length) == 0x08);
static_assert(offsetof(StringArg, chars) == 0x10);
static_assert(sizeof(StringArg) == 0x18);

constexpr uint8_t ARG_KIND_NUMERIC = 1;
constexpr uint8_t ARG_KIND_CHARACTER = 2;
constexpr uint8_t ARG_KIND_IGNORED_BIT = 0x04;
constexpr uint8_t ARG_FLAG_INVALID = 0x01;

struct ArgSlot {
    uint8_t kind;
    uint8_t flags;
    uint8_t reserved[6];
    void* value;  // double* or StringArg*; null when the argument has no value
};
static_assert(offsetof(ArgSlot, kind) == 0);
static_assert(offsetof(ArgSlot, flags) == 1);
static_assert(offsetof(ArgSlot, value) == 8);
static_assert(sizeof(ArgSlot) == 16);

struct CallRecord {
    HostCallContext* host_context;
    uint8_t reserved_08[8];
    uint64_t site_state;
    uint8_t call_context;
    uint8_t reserved_19[7];
    int32_t argc;
    uint8_t reserved_24[4];
    // ArgSlot args[argc] follows at +0x28; reached through call_slot().
};
static_assert(offsetof(CallRecord, host_context) == 0x00);
static_assert(offsetof(CallRecord, site_state) == 0x10);
static_assert(offsetof(CallRecord, call_context) == 0x18);
static_assert(offsetof(CallRecord, argc) == 0x20);
static_assert(sizeof(CallRecord) == 0x28);

// Slot of argument j (j from 1; argument 1 is the name or keyword).
inline ArgSlot* call_slot(CallRecord* call, int32_t j) {
    return reinterpret_cast<ArgSlot*>(reinterpret_cast<char*>(call) + sizeof(CallRecord)) + (j - 1);
}

// Value of numeric argument j, or null.
inline const double* call_number(CallRecord* call, int32_t j) {
    return static_cast<const double*>(call_slot(call, j)->value);
}

// Value of character argument j, or null.
inline const StringArg* call_string(CallRecord* call, int32_t j) {
    return static_cast<const StringArg*>(call_slot(call, j)->value);
}

// Results and statuses.
constexpr uint64_t MISSING_VALUE_BITS = 0xFFFFD10000000000ull;
constexpr double MISSING_VALUE = __builtin_bit_cast(double, MISSING_VALUE_BITS);
constexpr int32_t STATUS_MISSING_ARG = 120833;  // 0x1D801
constexpr int32_t STATUS_INVALID_ARG = 120836;  // 0x1D804
constexpr int32_t STATUS_NO_MEMORY = static_cast<int32_t>(0x8001D811u);
constexpr uint32_t POOL_ALLOC_FLAGS = 0x2006;  // 8198

// Missing: all eleven exponent bits set, so every NaN and both infinities.
inline bool is_missing(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return ((bits >> 48) & 0x7FF0) == 0x7FF0;
}

inline bool is_missing_value_bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits == MISSING_VALUE_BITS;
}
