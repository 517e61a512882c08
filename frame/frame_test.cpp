// The frame seen from inside one module: a test module with two functions, loaded into a
// substitute host by calling its exports directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/call_support.hpp"
#include "frame/host_services.hpp"
#include "frame/identity.hpp"
#include "host/host.hpp"

namespace {
// Each entry writes a different constant, so a result shows which entry ran; both return status 0.
int entry_one(CallRecord*, double* result) { *result = 1; return 0; }
int entry_two(CallRecord*, double* result) { *result = 2; return 0; }

// The descriptor at index i pairs with TEST_ENTRIES[i], and register_functions gets both arrays
// with the count 2. The name and the kind constant are the only inputs, so the counts, flags and
// kind word checked later all come from the constant.
const FunctionDescriptor TEST_FUNCTIONS[] = {
    make_function_descriptor("FIRST", ARG_KINDS_DISTRIBUTION),
    make_function_descriptor("SECOND", ARG_KINDS_FINANCE),
};
const EntryPoint TEST_ENTRIES[] = {entry_one, entry_two};

// This is the registration callback stored in the module image. Type 1 gives the counted
// descriptor block, type 2 the entry-point block, and any other type null, as the tests below
// check.
void* register_test_functions(int32_t type) {
    return register_functions(type, TEST_FUNCTIONS, TEST_ENTRIES, 2);
}
}  // namespace

// The image is passed its own address, so its info block can hold pointers into itself
// (module_list_address, module_list[0]). The number 1930381953 and the text "Hb2mW9" reappear in
// qzdescr1's slots 3 and 5.
constinit const ModuleImage module_image = make_module_image(
    &module_image, {"testplug", register_test_functions, 0x12345678u, 1930381953u, "Hb2mW9",
                    "Tue Mar 04 09:12:33 UTC 2031"});

// Each test gets a fresh substitute host, and SetUp loads the module into it before the test body
// runs, so the frame's global service pointers refer to this host's record.
class FrameTest : public ::testing::Test {
protected:
    xmdhost::Host host;
    void SetUp() override {
        // The load value is set before xmd_main because xmd_main captures it into
        // host_captured_value.
        host.set_load_value(0xCAFE);
        ASSERT_EQ(xmd_main(host.record(), 77), &module_image.info);
        // This discards what loading logged, so each test's log checks see only its own entries.
        host.take_log();
    }
};

TEST_F(FrameTest, XmdMainKeepsTheRecordAndCapturesTheLoadValue) {
    EXPECT_EQ(host_services, host.record());
    EXPECT_EQ(host_memory_service, host.record()->memory_service);
    EXPECT_EQ(host_load_argument, 77u);
    EXPECT_EQ(host_captured_value, 0xCAFEu);
    // The entry returns 1 for reason codes 0 and 3 alike.
    EXPECT_EQ(module_dll_entry(nullptr, 0, nullptr), 1);
    EXPECT_EQ(module_dll_entry(nullptr, 3, nullptr), 1);
}

TEST_F(FrameTest, ImageBlockHoldsTheIdentity) {
    const ImageInfoBlock& info = module_image.info;
    EXPECT_STREQ(info.marker, "ZOQ_Image_Information=");
    EXPECT_EQ(info.magic, 0xB0BDEBEDu);
    EXPECT_EQ(info.eight, 8u);
    EXPECT_STREQ(info.release_number, "3.17");
    EXPECT_EQ(std::string(info.release_identifier, 16), "3.17.02K3R250627");
    EXPECT_STREQ(info.release_date, "Mar 04 2031");
    // This pointer into the same block depends on the image having been built from its own
    // address.
    EXPECT_EQ(info.module_list_address, &info.module_list[0]);
    EXPECT_EQ(std::strlen(info.notice), 88u);
    EXPECT_STREQ(info.format_code, "001");
    // The module list holds this module's descriptor and then a null.
    ASSERT_EQ(info.module_list[0], &module_image.identity.descriptor);
    EXPECT_EQ(info.module_list[1], nullptr);

    const ModuleDescriptor& d = module_image.identity.descriptor;
    EXPECT_EQ(d.header, 0xFFFF0000u);
    EXPECT_EQ(d.word_04, 0x400u);
    EXPECT_EQ(d.word_08, 0x400u);
    EXPECT_STREQ(d.name, "testplug");
    EXPECT_EQ(d.word_20, 1u);
    EXPECT_EQ(d.word_24, 0x25D3u);
    EXPECT_EQ(d.module_id_word, 0x12345678u);
    EXPECT_EQ(d.word_2c, 0xFu);

    // The math-error hooks sit directly behind the descriptor, then 16 zero bytes.
    const char* behind = reinterpret_cast<const char*>(&d) + sizeof(ModuleDescriptor);
    // Comparing addresses shows that nothing, padding included, lies between the descriptor and
    // the hooks.
    EXPECT_EQ(behind, reinterpret_cast<const char*>(&module_image.identity.hooks));
    const MathErrorHooks& hooks = module_image.identity.hooks;
    EXPECT_EQ(hooks.single_precision(nullptr), 1);
    EXPECT_EQ(hooks.extended_precision(nullptr), 1);
    EXPECT_EQ(hooks.double_precision, &host_forward_service);
    EXPECT_EQ(hooks.error_mode, 3);
    for (uint8_t b : module_image.identity.trailing_zero) EXPECT_EQ(b, 0);
}

// The 0xAB fill shows qzdescr1 writes exactly 26 eight-byte slots (208 bytes) and leaves every
// byte after them as it was.
TEST_F(FrameTest, Qzdescr1CopiesExactly208Bytes) {
    unsigned char buffer[256];
    std::memset(buffer, 0xAB, sizeof buffer);
    qzdescr1(buffer);
    VersionSlot slot[26];
    // Copying into a VersionSlot array reads the slots without assuming the byte buffer is aligned
    // for them.
    std::memcpy(slot, buffer, sizeof slot);
    EXPECT_EQ(slot[3].number, 1930381953u);
    EXPECT_EQ(slot[25].text, nullptr);
    EXPECT_STREQ(slot[0].text, "3.17.02K3R07262031");
    EXPECT_STREQ(slot[1].text, "src/qrt-b317k3d:lmn/qrt-b317k3");
    EXPECT_STREQ(slot[2].text, "");
    EXPECT_STREQ(slot[4].text, "base");
    EXPECT_STREQ(slot[5].text, "Hb2mW9");
    EXPECT_STREQ(slot[6].text, "fnc");
    EXPECT_STREQ(slot[7].text, "Tq7bNc2Wfe9K-R/LmdX");
    EXPECT_STREQ(slot[9].text, "version");
    EXPECT_STREQ(slot[10].text, "::");
    EXPECT_EQ(std::strlen(slot[12].text), 65u);
    EXPECT_EQ(std::string(slot[12].text).rfind("ZOQ_VERSION_HOTFIX_NUMBER=", 0), 0u);
    EXPECT_EQ(std::strlen(slot[14].text), 65u);
    EXPECT_STREQ(slot[15].text, "lp3ka");
    EXPECT_STREQ(slot[16].text, "Tue Mar 04 09:12:33 UTC 2031");
    for (int k = 17; k < 26; ++k) EXPECT_EQ(slot[k].text, nullptr) << k;
    for (int i = 208; i < 256; ++i) EXPECT_EQ(buffer[i], 0xAB) << i;
}

TEST_F(FrameTest, RegistrationTypesOneAndTwo) {
    // The type 1 block points at TEST_FUNCTIONS itself, which the pointer equality below proves,
    // not at a copy.
    auto* counted = static_cast<RegistrationBlockCount*>(register_test_functions(1));
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->count, 2);
    EXPECT_EQ(counted->descriptors, TEST_FUNCTIONS);
    EXPECT_STREQ(counted->descriptors[1].name, "SECOND");
    EXPECT_EQ(counted->descriptors[0].arg_count_low, 2);
    EXPECT_EQ(counted->descriptors[0].arg_count_high, 66);
    EXPECT_EQ(counted->descriptors[0].function_flags, 0x200);
    EXPECT_EQ(counted->descriptors[0].arg_kinds, 0x924A);
    EXPECT_EQ(counted->descriptors[1].arg_kinds, 0xCA);

    // The type 2 block has 8 bytes before the entry pointers. memcpy reads them from offset 8
    // without relying on the alignment of the char pointer. For two entries the block is 8 + 8·2 =
    // 24 bytes.
    auto* entries = static_cast<char*>(register_test_functions(2));
    ASSERT_NE(entries, nullptr);
    EntryPoint copied[2];
    std::memcpy(copied, entries + 8, sizeof copied);
    EXPECT_EQ(copied[0], &entry_one);
    EXPECT_EQ(copied[1], &entry_two);

    // Both blocks came from the registration pool with the pool flag word, 16 and 8 + 8n bytes.
    auto& pool = host.registration_pool();
    // pool.live maps each live block to its size: 16 for the counted block and 24 for the entry
    // block.
    ASSERT_EQ(pool.live.size(), 2u);
    EXPECT_EQ(pool.live[counted], 16);
    EXPECT_EQ(pool.live[entries], 24);
    for (uint32_t flags : pool.flags_seen) EXPECT_EQ(flags, POOL_ALLOC_FLAGS);
}

// Types 0, 3 and -1 return null before any allocation, so neither the pool nor the log records
// anything.
TEST_F(FrameTest, UnknownRegistrationTypesGiveNullWithoutAllocating) {
    for (int32_t type : {0, 3, -1}) EXPECT_EQ(register_test_functions(type), nullptr) << type;
    EXPECT_EQ(host.registration_pool().allocations, 0);
    EXPECT_TRUE(host.take_log().empty());
}

// refuse_next fails the next pool allocation. For both types, registration then logs error 1016
// exactly once and leaves no live block.
TEST_F(FrameTest, RefusedRegistrationBlockRaisesError1016) {
    for (int32_t type : {1, 2}) {
        host.registration_pool().refuse_next();
        EXPECT_EQ(register_test_functions(type), nullptr);
        auto log = host.take_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, xmdhost::LogEntry::ERROR);
        EXPECT_EQ(log[0].number, 1016);
        EXPECT_EQ(host.registration_pool().live_blocks(), 0);
    }
}

namespace {
// A plain function pointer carries no state, so the capture is global and the installed service
// records into it.
struct CompareCapture {
    const char* a; int32_t la; const char* b; int32_t lb; int64_t fifth;
} captured;
// The -42 lets the test see that the thunk returns the service's result unchanged.
int capturing_compare(const char* a, int32_t la, const char* b, int32_t lb, int64_t fifth) {
    captured = {a, la, b, lb, fifth};
    return -42;
}
}  // namespace

TEST_F(FrameTest, ThunksMarkTheirTableAndPassArgumentsThrough) {
    // Zeroing the 256 markers first lets the check below confirm that only the thunk's own table,
    // 4, gets marked.
    std::memset(host.table_used(), 0, 256);
    // This installs the capture at slot 65 of table 4, the slot host_compare_text calls through,
    // cast to the table's generic ServiceFn type.
    host.record()->service_tables[4][65] = reinterpret_cast<ServiceFn>(&capturing_compare);
    const char a[] = "ABC", b[] = "ABD";
    // A 64-bit fifth argument with a different value in each byte shows that neither half is
    // dropped or swapped on the way through.
    EXPECT_EQ(host_compare_text(a, 3, b, 3, 0x1122334455667788LL), -42);
    EXPECT_EQ(captured.a, a);
    EXPECT_EQ(captured.la, 3);
    EXPECT_EQ(captured.b, b);
    EXPECT_EQ(captured.lb, 3);
    EXPECT_EQ(captured.fifth, 0x1122334455667788LL);
    for (int t = 0; t < 256; ++t) EXPECT_EQ(host.table_used()[t], t == 4 ? 1 : 0) << t;

    // Each pair names the one table its thunk must mark. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct { int table; void (*call)(); } thunks[] = {
        {39, [] { host_note("%s-%d", "x", 5); }},
        {39, [] { host_message(744, 333); }},
        {0, [] { char text[] = "abc"; host_upcase(text, 3); }},
        {164, [] { EXPECT_EQ(host_date_from_mdy(1, 1, 1960), 0.0); }},
    };
    for (const auto& thunk : thunks) {
        std::memset(host.table_used(), 0, 256);
        thunk.call();
        for (int t = 0; t < 256; ++t) EXPECT_EQ(host.table_used()[t], t == thunk.table ? 1 : 0);
    }
    // Only host_note and host_message add log entries, so there are two. The note keeps its
    // format, its arguments as strings and the formatted text.
    auto log = host.take_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].format, "%s-%d");
    EXPECT_EQ(log[0].args, (std::vector<std::string>{"x", "5"}));
    EXPECT_EQ(log[0].text, "x-5");
    EXPECT_EQ(log[1].number, 333);
}

// The field is filled to exactly 16 bytes. Shorter sources are padded with blanks, longer ones are
// cut to 16, and an empty source gives 16 blanks.
TEST(CopyBlankPadded, PadsTruncatesAndBlanks) {
    struct Case { const char* source; int32_t length; const char* expected; };
    const Case cases[] = {
        {"abc", 3, "abc             "},
        {"abcdefghijklmnopqrst", 20, "abcdefghijklmnop"},
        {"", 0, "                "},
        {"exactly sixteen!", 16, "exactly sixteen!"},
    };
    for (const Case& c : cases) {
        // The 17th byte is preset to 'Z' to catch any write past the 16-byte field.
        char field[17];
        std::memset(field, 'Z', sizeof field);
        copy_blank_padded(c.source, c.length, field, 16);
        EXPECT_EQ(std::string(field, 16), c.expected);
        EXPECT_EQ(field[16], 'Z') << "no terminator is written";
    }
    // Here the source starts one byte after the destination. "bcde" followed by two blanks shows
    // each byte is read before the write that overlaps it.
    char overlap[] = "abcdef";
    copy_blank_padded(overlap + 1, 4, overlap, 6);
    EXPECT_EQ(std::string(overlap, 6), "bcde  ");
}

TEST_F(FrameTest, RejectingAnArgumentFlagsItAndKeepsOtherFlagBits) {
    double values[3] = {2.5, __builtin_inf(), MISSING_VALUE};
    // The zeroed storage holds a CallRecord followed by four ArgSlots, which call_slot numbers
    // from 1.
    alignas(8) unsigned char storage[sizeof(CallRecord) + 4 * sizeof(ArgSlot)] = {};
    auto* call = reinterpret_cast<CallRecord*>(storage);
    call->argc = 4;
    for (int j = 1; j <= 3; ++j) call_slot(call, j)->value = &values[j - 1];
    call_slot(call, 4)->value = nullptr;
    // The 0x80 preset shows that reject_argument sets only bit 0 (0x80 becomes 0x81) and keeps the
    // other flag bits.
    for (int j = 1; j <= 4; ++j) call_slot(call, j)->flags = 0x80;
    double result = 0;
    // A finite value is rejected as invalid, and the result is set to the missing value.
    EXPECT_EQ(reject_argument(call, 1, &result), STATUS_INVALID_ARG);
    EXPECT_TRUE(is_missing_value_bits(result));
    EXPECT_EQ(reject_argument(call, 2, &result), STATUS_MISSING_ARG) << "an infinity counts as missing";
    EXPECT_EQ(reject_argument(call, 3, nullptr), STATUS_MISSING_ARG) << "a null result is not written";
    EXPECT_EQ(reject_argument(call, 4, &result), STATUS_INVALID_ARG) << "a null value is invalid";
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(call_slot(call, j)->flags, 0x81);
    EXPECT_EQ(computation_failed(&result), STATUS_INVALID_ARG);
}

// is_missing counts every NaN, MISSING_VALUE among them, and both infinities as missing. The
// largest finite double and zero are not missing.
TEST(IsMissing, EveryNanAndBothInfinities) {
    EXPECT_TRUE(is_missing(MISSING_VALUE));
    EXPECT_TRUE(is_missing(__builtin_inf()));
    EXPECT_TRUE(is_missing(-__builtin_inf()));
    EXPECT_TRUE(is_missing(__builtin_nan("")));
    EXPECT_FALSE(is_missing(1.7976931348623157e308));
    EXPECT_FALSE(is_missing(0.0));
    uint64_t bits;
    // memcpy reads the stored bit pattern without aliasing the double.
    std::memcpy(&bits, &MISSING_VALUE, sizeof bits);
    EXPECT_EQ(bits, 0xFFFFD10000000000ull);
}

// upcase_text calls the host's service, marking table 0, only when the locale has text rules. With
// no locale, or a locale without text rules, it uses its own table and marks nothing.
TEST_F(FrameTest, UpperCasingFollowsTheLocale) {
    char text[] = "normal";
    std::memset(host.table_used(), 0, 256);
    upcase_text(text, 6);
    EXPECT_STREQ(text, "NORMAL");
    EXPECT_EQ(host.table_used()[0], 0) << "no locale: the upper-case table";
    host.set_locale(true, false);
    char second[] = "gamma";
    upcase_text(second, 5);
    EXPECT_STREQ(second, "GAMMA");
    EXPECT_EQ(host.table_used()[0], 0) << "a locale without text rules: still the table";
    host.set_locale(true, true);
    char third[] = "beta";
    upcase_text(third, 4);
    EXPECT_STREQ(third, "BETA");
    EXPECT_EQ(host.table_used()[0], 1) << "text rules: the host's service";
    host.set_locale(false, false);
}

TEST_F(FrameTest, OnePassCopyAndUpperCaseMatchesCopyThenUpperCase) {
    // The name searches' single pass gives the bytes of copy_blank_padded + upcase_text, through
    // the table and through the host's service alike, and never upper-cases the padding.
    struct Case { const char* source; int32_t length; };
    const Case cases[] = {{"normal", 6}, {"NoRmAlMiXtUrE_long_name", 23}, {"t", 1},
                          {"ab\xe9\x7f{", 5}, {"", 0}, {"xyz", -3}};
    for (bool rules : {false, true}) {
        host.set_locale(rules, rules);
        for (const Case& c : cases) {
            char want[16], got[16];
            // This mirrors the clamp the one-pass copy must apply to its raw length: -3 gives 0,
            // 23 gives 16 and 6 stays 6.
            const int32_t n = c.length < 0 ? 0 : (c.length < 16 ? c.length : 16);
            copy_blank_padded(c.source, n, want, 16);
            upcase_text(want, n);
            std::memset(host.table_used(), 0, 256);
            copy_upcased_blank_padded(c.source, c.length, got);
            EXPECT_EQ(std::string(got, 16), std::string(want, 16)) << c.source << " rules " << rules;
            // With rules set, the host service is marked for every case, the empty and
            // negative-length sources included.
            EXPECT_EQ(host.table_used()[0], rules ? 1 : 0) << c.source;
        }
    }
    host.set_locale(false, false);
}
