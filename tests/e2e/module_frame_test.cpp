// What the host sees of each module before any call: its exports and imports, its identity
// through the loader, and its registered functions.
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "tests/e2e/support.hpp"

namespace {

// Runs nm on the module's dynamic symbol table and returns bare symbol names, or an empty list
// when the pipe cannot be opened, so a missing tool or file shows up as an export mismatch rather
// than a crash. Defined symbols print as address, type, name and undefined ones as type, name,
// which is why the type is read from the second-to-last field and not from a fixed column.
std::vector<std::string> dynamic_symbols(const std::string& path, const char* which) {
    std::string command = std::string("nm -D --") + which + " " + path + " 2>/dev/null";
    std::vector<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;) parts.push_back(f);
        if (parts.size() < 2) continue;
        const std::string& type = parts[parts.size() - 2];
        if (type == "w" || type == "v" || type == "A") continue;  // weak references of the C runtime
        std::string name = parts.back();
        // Versioned imports print as name@VERSION or name@@VERSION; cutting at the first '@' lets
        // them match the plain names in the heap set.
        if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
        names.push_back(name);
    }
    pclose(pipe);
    return names;
}

const char* const MODULES[] = {"icdfplug", "densplug", "cashplug"};

}  // namespace

// Both checks go through the same symbol reader, the first with defined-only and the second with
// undefined-only. The exports are compared as a set, so a repeated name still counts once.
TEST(ModuleSymbols, ExactlyTwoExportsAndNoHeapImports) {
    for (const char* module : MODULES) {
        std::string path = std::string(XMD_MODULE_DIR) + "/" + module + ".so";
        auto exports = dynamic_symbols(path, "defined-only");
        EXPECT_EQ(std::set<std::string>(exports.begin(), exports.end()),
                  (std::set<std::string>{"qzdescr1", "xmd_main"})) << module;
        // Besides the C allocation functions, this lists the mangled forms of operator new and
        // delete: array, sized and nothrow.
        const std::set<std::string> heap = {"malloc", "free", "calloc", "realloc", "_Znwm", "_Znam",
                                            "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm", "_ZnwmRKSt9nothrow_t"};
        for (const std::string& name : dynamic_symbols(path, "undefined-only"))
            EXPECT_EQ(heap.count(name), 0u) << module << " imports " << name;
    }
}

// Each module is found by the name in its descriptor, then its qzdescr1 fills a caller-owned array
// of version slots. The test checks slots 0, 3, 5 and 16.
TEST(ModuleIdentity, EachModuleCarriesItsOwnValues) {
    struct Expected { const char* name; uint64_t build_time; const char* build_id; const char* date; };
    const Expected expected[] = {
        {"icdfplug", 1930381953u, "Hb2mW9", "Tue Mar 04 09:12:33 UTC 2031"},
        {"densplug", 1930381918u, "pQ4z7L", "Tue Mar 04 09:11:58 UTC 2031"},
        {"cashplug", 1930381987u, "3kR8v.T", "Tue Mar 04 09:13:07 UTC 2031"},
    };
    std::set<uint32_t> id_words;
    for (const Expected& e : expected) {
        const xmdhost::LoadedModule* module = nullptr;
        for (const auto& m : e2e::host().modules())
            if (std::strcmp(m->descriptor->name, e.name) == 0) module = m.get();
        ASSERT_NE(module, nullptr) << e.name;
        EXPECT_EQ(module->image->magic, 0xB0BDEBEDu);
        VersionSlot slots[26];
        module->qzdescr1(slots);
        EXPECT_EQ(slots[3].number, e.build_time);
        EXPECT_STREQ(slots[5].text, e.build_id);
        EXPECT_STREQ(slots[16].text, e.date);
        EXPECT_STREQ(slots[0].text, "3.17.02K3R07262031");
        id_words.insert(module->descriptor->module_id_word);
    }
    // A set of three means the three id words are pairwise distinct.
    EXPECT_EQ(id_words.size(), 3u) << "each module has its own id word";
}

TEST(ModuleRegistration, IcdfplugRegistersSquantile) {
    const xmdhost::LoadedModule* icdf = nullptr;
    for (const auto& m : e2e::host().modules())
        if (std::strcmp(m->descriptor->name, "icdfplug") == 0) icdf = m.get();
    ASSERT_NE(icdf, nullptr);
    EXPECT_EQ(icdf->functions, std::vector<std::string>{"SQUANTILE"});
    EXPECT_EQ(icdf->descriptors[0]->arg_kinds, 0x924A);
    // The registration pool is shared by the whole host, so this checks every allocation it has
    // recorded, not only icdfplug's.
    for (uint32_t flags : e2e::host().registration_pool().flags_seen) EXPECT_EQ(flags, POOL_ALLOC_FLAGS);
}

TEST(ModuleRegistration, DensplugRegistersFourFunctionsInOrder) {
    const xmdhost::LoadedModule* dens = nullptr;
    for (const auto& m : e2e::host().modules())
        if (std::strcmp(m->descriptor->name, "densplug") == 0) dens = m.get();
    ASSERT_NE(dens, nullptr);
    const std::vector<std::string> names = {"LOGPDF", "LOGPMF", "PDF", "PMF"};
    EXPECT_EQ(dens->functions, names);
    for (const FunctionDescriptor* d : dens->descriptors) {
        EXPECT_EQ(d->arg_kinds, 0x924A);
        EXPECT_EQ(d->arg_count_low, 2);
        EXPECT_EQ(d->arg_count_high, 66);
        EXPECT_EQ(d->function_flags, 0x200);
    }

    // The blocks themselves: four consecutive descriptors, then a 40-byte block of entries.
    RegistrationHandler handler = dens->descriptor->registration_handler;
    // The handler hands out blocks by selector. 1 gives the counted descriptor block, 2 gives the
    // entry block, and 0 and 3 give null.
    auto* counted = static_cast<RegistrationBlockCount*>(handler(1));
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(counted->descriptors[i].name, names[i].c_str());
    auto* entries = static_cast<RegistrationBlockEntries*>(handler(2));
    ASSERT_NE(entries, nullptr);
    // live.at throws if the pool does not track the pointer, so this also proves the entry block
    // came from the host pool.
    EXPECT_EQ(e2e::host().registration_pool().live.at(entries), 40);
    // Entries are in the same order as the descriptor names, each equal to the host's entry point
    // for that name.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries->entries[i], e2e::host().entry(names[i]));
    EXPECT_EQ(handler(0), nullptr);
    EXPECT_EQ(handler(3), nullptr);

    // Each entry is its own function: message 55 carries its name, and only PDF and PMF
    // exponentiate.
    for (const std::string& name : names) {
        // An unknown distribution keyword produces exactly one log message, whose insert is the
        // calling function's own name.
        auto unknown = e2e::call(name, {"XYZZY", 0.0});
        ASSERT_EQ(unknown.log.size(), 1u);
        EXPECT_EQ(unknown.log[0].insert, name);
        auto at_zero = e2e::call(name, {"NORMAL", 0.0});
        // rfind with position 0 is a prefix test. The result is expected to be negative exactly
        // for the LOG functions.
        EXPECT_EQ(at_zero.result < 0, name.rfind("LOG", 0) == 0) << name;
    }
}
