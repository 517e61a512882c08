/*
 * Holds the module-wide host pointers and the texts the version slots point at, and implements the
 * entry points the host calls. xmd_main stores the service record and the load argument, captures
 * one host value, keeps the memory service, and returns the module's image block; qzdescr1 copies
 * that block's version slots out. Registration depends on xmd_main having run first. A module's
 * registration handler calls register_functions, which takes a block from the host's registration
 * pool: for type 1, a count with a descriptor pointer, and for type 2, a copy of the entry points
 * behind eight unwritten bytes.
 */
#include "frame/identity.hpp"

#include <cstring>

#include "frame/host_services.hpp"
#include "frame/module_state.hpp"

HostServiceRecord* host_services = nullptr;
HostMemoryService* host_memory_service = nullptr;
uint64_t host_load_argument = 0;
uint32_t host_captured_value = 0;

namespace identity_detail {
// One line of 88 characters.
const char NOTICE[] =
    "Distribution and financial function modules. Copyright the authors; all rights reserved.";
// The notice must stay exactly 88 characters; sizeof counts the terminator, hence the minus one.
static_assert(sizeof NOTICE - 1 == 88);
const char SLOT_RELEASE_HOTFIX[] = "3.17.02K3R07262031";
const char SLOT_SOURCE_PATH[] = "src/qrt-b317k3d:lmn/qrt-b317k3";
const char SLOT_EMPTY[] = "";
const char SLOT_BASE[] = "base";
const char SLOT_FNC[] = "fnc";
const char SLOT_RELEASE_BUILD[] = "Tq7bNc2Wfe9K-R/LmdX";
const char SLOT_VERSION[] = "version";
const char SLOT_SEPARATOR[] = "::";
const char SLOT_HOTFIX_FIELD[] =
    "ZOQ_VERSION_HOTFIX_NUMBER=                                       ";
const char SLOT_DESCRIPTION_FIELD[] =
    "TOLVEX_IMAGE_DESCRIPTION=                                        ";
// Each field text is 65 characters, blank tail included, plus its terminator.
static_assert(sizeof SLOT_HOTFIX_FIELD == 66 && sizeof SLOT_DESCRIPTION_FIELD == 66);
const char SLOT_PLATFORM[] = "lp3ka";
}  // namespace identity_detail

int module_hook_handled(void*) { return 1; }

// Becomes the double-precision math-error hook. Each call looks up table 1 entry 2 afresh, marking
// table 1 as used, and returns the host's answer unchanged.
int host_forward_service(void* exception_record) {
    using Fn = int (*)(void*);
    return reinterpret_cast<Fn>(host_service_entry(1, 2))(exception_record);
}

int module_dll_entry(void*, uint32_t, void*) { return 1; }

void capture_host_value() {
    // Reads through host_services and its load record, so both must already be set; xmd_main
    // stores host_services just before calling this.
    host_captured_value = *host_services->load_record->value;
}

// The order matters: host_services must be stored before capture_host_value reads through it. The
// block returned is the module's static image, so every call returns the same address.
extern "C" const ImageInfoBlock* xmd_main(HostServiceRecord* services, uint64_t value) {
    host_services = services;
    host_load_argument = value;
    capture_host_value();
    host_memory_service = services->memory_service;
    return &module_image.info;
}

extern "C" void qzdescr1(void* destination) {
    // Copies all 26 slots (208 bytes) as they stand, pointers included; the destination must hold
    // at least that much.
    std::memcpy(destination, &module_image.info.version_slots, sizeof(VersionSlots));
}

void* alloc_registration_block(int32_t type, int32_t n, const FunctionDescriptor* descriptors,
                               const EntryPoint* entries) {
    HostPool* pool = host_services->registration_pool;
    // Type 1 is a 16-byte record of the count and the caller's descriptor array. The array itself
    // is not copied, so it must outlive the block.
    if (type == 1) {
        void* block = pool->allocate(pool, sizeof(RegistrationBlockCount), POOL_ALLOC_FLAGS);
        if (block == nullptr) {
            // On refusal the host is given error 1016 and the caller gets null.
            host_error(1016, 0);
            return nullptr;
        }
        auto* counted = static_cast<RegistrationBlockCount*>(block);
        counted->count = n;
        counted->descriptors = descriptors;
        return block;
    }
    if (type == 2) {
        // Type 2 leaves eight leading bytes unwritten and then holds n 8-byte entries. For n = 3
        // that is 8*3+8 = 32 bytes, with entries at +8, +16 and +24.
        void* block = pool->allocate(pool, 8 * static_cast<int64_t>(n) + 8, POOL_ALLOC_FLAGS);
        if (block == nullptr) {
            host_error(1016, 0);
            return nullptr;
        }
        std::memmove(static_cast<char*>(block) + 8, entries, sizeof(EntryPoint) * n);
        return block;
    }
    // Any other type yields null without touching the pool.
    return nullptr;
}

void* register_functions(int32_t type, const FunctionDescriptor* descriptors,
                         const EntryPoint* entries, int32_t n) {
    if (type == 1) return alloc_registration_block(1, n, descriptors, nullptr);
    if (type == 2) {
        EntryPoint on_stack[8];
        for (int32_t i = 0; i < n; ++i) on_stack[i] = entries[i];
        return alloc_registration_block(2, n, nullptr, on_stack);
    }
    return nullptr;
}
