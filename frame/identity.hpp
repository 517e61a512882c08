#pragma once
// Static identity records through which the host learns what a module is and what it registers.
#include <cstddef>
#include <cstdint>

#include "frame/host_records.hpp"

// One version slot: slot 3 holds a number, the others the address of a text or null.
union VersionSlot {
    const char* text;
    uint64_t number;
};
static_assert(sizeof(VersionSlot) == 8);
constexpr int VERSION_SLOT_COUNT = 26;

struct VersionSlots {
    VersionSlot slot[VERSION_SLOT_COUNT];
};
static_assert(sizeof(VersionSlots) == 208);

struct ModuleDescriptor;

struct ImageInfoBlock {
    char marker[24];
    uint32_t magic;
    uint32_t eight;
    char release_number[6];
    char release_identifier[20];
    char release_date[30];
    const ModuleDescriptor* const* module_list_address;
    const char* notice;
    char format_code[8];
    const ModuleDescriptor* module_list[2];
    VersionSlots version_slots;
};
static_assert(offsetof(ImageInfoBlock, magic) == 0x18);
static_assert(offsetof(ImageInfoBlock, eight) == 0x1C);
static_assert(offsetof(ImageInfoBlock, release_number) == 0x20);
static_assert(offsetof(ImageInfoBlock, release_identifier) == 0x26);
static_assert(offsetof(ImageInfoBlock, release_date) == 0x3A);
static_assert(offsetof(ImageInfoBlock, module_list_address) == 0x58);
static_assert(offsetof(ImageInfoBlock, notice) == 0x60);
static_assert(offsetof(ImageInfoBlock, format_code) == 0x68);
static_assert(offsetof(ImageInfoBlock, module_list) == 0x70);
static_assert(offsetof(ImageInfoBlock, version_slots) == 0x80);
static_assert(sizeof(ImageInfoBlock) == 0x80 + 208);

constexpr uint32_t IMAGE_INFO_MAGIC = 0xB0BDEBEDu;

using RegistrationHandler = void* (*)(int32_t type);

struct ModuleDescriptor {
    uint32_t header;      // 0xFFFF0000
    uint32_t word_04;     // 0x400
    uint32_t word_08;     // 0x400
    char name[12];
    RegistrationHandler registration_handler;
    uint32_t word_20;     // 1
    uint32_t word_24;     // 0x25D3
    uint32_t module_id_word;
    uint32_t word_2c;     // 0xF
};
static_assert(offsetof(ModuleDescriptor, name) == 0x0C);
static_assert(offsetof(ModuleDescriptor, registration_handler) == 0x18);
static_assert(offsetof(ModuleDescriptor, word_20) == 0x20);
static_assert(offsetof(ModuleDescriptor, module_id_word) == 0x28);
static_assert(offsetof(ModuleDescriptor, word_2c) == 0x2C);
static_assert(sizeof(ModuleDescriptor) == 48);

struct MathErrorHooks {
    int (*single_precision)(void*);
    int (*double_precision)(void*);
    int (*extended_precision)(void*);
    int32_t error_mode;  // 3: the math library raises and calls no hook
    uint8_t zero[4];
};
static_assert(sizeof(MathErrorHooks) == 32);

// The descriptor with the hooks directly behind it and 16 zero bytes after them.
struct ModuleIdentity {
    ModuleDescriptor descriptor;
    MathErrorHooks hooks;
    uint8_t trailing_zero[16];
};
static_assert(offsetof(ModuleIdentity, hooks) == 48);
static_assert(sizeof(ModuleIdentity) == 96);

struct FunctionDescriptor {
    char name[24];
    int32_t arg_count_low;   // 2
    int32_t arg_count_high;  // 66
    int32_t function_flags;  // 0x200
    int32_t arg_kinds;
};
static_assert(offsetof(FunctionDescriptor, arg_count_low) == 0x18);
static_assert(offsetof(FunctionDescriptor, arg_kinds) == 0x24);
static_assert(sizeof(FunctionDescriptor) == 40);

constexpr int32_t ARG_KINDS_DISTRIBUTION = 0x924A;  // codes 2, 1, 1, 1, 1, 1
constexpr int32_t ARG_KINDS_FINANCE = 0xCA;         // codes 2, 1, 3

using EntryPoint = int (*)(CallRecord* call, double* result);

// Registration blocks handed to the host; only the fields the module writes are named.
struct RegistrationBlockCount {
    int32_t count;
    uint8_t unwritten[4];
    const FunctionDescriptor* descriptors;
};
static_assert(sizeof(RegistrationBlockCount) == 16);

struct RegistrationBlockEntries {
    uint8_t unwritten[8];
    EntryPoint entries[1];  // n entries follow from +0x08
};
static_assert(offsetof(RegistrationBlockEntries, entries) == 8);

// Per-module values of the identity records.
struct ModuleValues {
    const char* module_name;
    RegistrationHandler registration_handler;
    uint32_t module_id_word;
    uint64_t build_time;  // version slot 3
    const char* build_identifier;  // version slot 5
    const char* build_date;        // version slot 16
};

// The identity records of one module, filled at compile time from its values.
struct ModuleImage {
    ImageInfoBlock info;
    ModuleIdentity identity;
};

int module_hook_handled(void*);

namespace identity_detail {
extern const char NOTICE[];
extern const char SLOT_RELEASE_HOTFIX[];
extern const char SLOT_SOURCE_PATH[];
extern const char SLOT_EMPTY[];
extern const char SLOT_BASE[];
extern const char SLOT_FNC[];
extern const char SLOT_RELEASE_BUILD[];
extern const char SLOT_VERSION[];
extern const char SLOT_SEPARATOR[];
extern const char SLOT_HOTFIX_FIELD[];
extern const char SLOT_DESCRIPTION_FIELD[];
extern const char SLOT_PLATFORM[];
}  // namespace identity_detail

int host_forward_service(void* exception_record);

// Builds the image of a module; `self` is the address of the object being initialised.
constexpr ModuleImage make_module_image(const ModuleImage* self, const ModuleValues& v) {
    using namespace identity_detail;
    ModuleImage m{};
    const char marker[] = "ZOQ_Image_Information=";
    for (size_t i = 0; i < sizeof marker - 1; ++i) m.info.marker[i] = marker[i];
    m.info.magic = IMAGE_INFO_MAGIC;
    m.info.eight = 8;
    const char release[] = "3.17";
    for (size_t i = 0; i < sizeof release - 1; ++i) m.info.release_number[i] = release[i];
    const char release_id[] = "3.17.02K3R250627";
    for (size_t i = 0; i < sizeof release_id - 1; ++i) m.info.release_identifier[i] = release_id[i];
    const char release_date[] = "Mar 04 2031";
    for (size_t i = 0; i < sizeof release_date - 1; ++i) m.info.release_date[i] = release_date[i];
    m.info.module_list_address = self->info.module_list;
    m.info.notice = NOTICE;
    m.info.format_code[0] = '0';
    m.info.format_code[1] = '0';
    m.info.format_code[2] = '1';
    m.info.module_list[0] = &self->identity.descriptor;
    m.info.module_list[1] = nullptr;
    VersionSlot* s = m.info.version_slots.slot;
    s[0].text = SLOT_RELEASE_HOTFIX;
    s[1].text = SLOT_SOURCE_PATH;
    s[2].text = SLOT_EMPTY;
    s[3].number = v.build_time;
    s[4].text = SLOT_BASE;
    s[5].text = v.build_identifier;
    s[6].text = SLOT_FNC;
    s[7].text = SLOT_RELEASE_BUILD;
    s[8].text = SLOT_EMPTY;
    s[9].text = SLOT_VERSION;
    s[10].text = SLOT_SEPARATOR;
    s[11].text = SLOT_EMPTY;
    s[12].text = SLOT_HOTFIX_FIELD;
    s[13].text = SLOT_EMPTY;
    s[14].text = SLOT_DESCRIPTION_FIELD;
    s[15].text = SLOT_PLATFORM;
    s[16].text = v.build_date;
    for (int k = 17; k < VERSION_SLOT_COUNT; ++k) s[k].text = nullptr;

    ModuleDescriptor& d = m.identity.descriptor;
    d.header = 0xFFFF0000u;
    d.word_04 = 0x400;
    d.word_08 = 0x400;
    for (size_t i = 0; v.module_name[i] != '\0' && i < sizeof d.name; ++i) d.name[i] = v.module_name[i];
    d.registration_handler = v.registration_handler;
    d.word_20 = 1;
    d.word_24 = 0x25D3;
    d.module_id_word = v.module_id_word;
    d.word_2c = 0xF;
    m.identity.hooks.single_precision = module_hook_handled;
    m.identity.hooks.double_precision = host_forward_service;
    m.identity.hooks.extended_precision = module_hook_handled;
    m.identity.hooks.error_mode = 3;
    return m;
}

// Each module defines its image (frame/README: `constinit ModuleImage module_image = ...`).
extern const ModuleImage module_image;

// Registration: one descriptor per function, one entry point per descriptor, in order.
void* alloc_registration_block(int32_t type, int32_t n, const FunctionDescriptor* descriptors,
                               const EntryPoint* entries);

// The registration handler's body, shared by the three modules.
void* register_functions(int32_t type, const FunctionDescriptor* descriptors,
                         const EntryPoint* entries, int32_t n);

constexpr FunctionDescriptor make_function_descriptor(const char* name, int32_t arg_kinds) {
    FunctionDescriptor f{};
    for (size_t i = 0; name[i] != '\0' && i < sizeof f.name; ++i) f.name[i] = name[i];
    f.arg_count_low = 2;
    f.arg_count_high = 66;
    f.function_flags = 0x200;
    f.arg_kinds = arg_kinds;
    return f;
}

// The operating system's load-time entry: success for every reason, nothing else.
int module_dll_entry(void* instance, uint32_t reason, void* reserved);

extern "C" {
__attribute__((visibility("default"))) const ImageInfoBlock* xmd_main(HostServiceRecord* services,
                                                                     uint64_t value);
__attribute__((visibility("default"))) void qzdescr1(void* destination);
}
void capture_host_value();
