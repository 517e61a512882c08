// The substitute host itself: pools, services, the floating-point guard around module calls.
#include "host/host.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "host/services.hpp"
#include "platform/fp_control.hpp"

namespace {

// Casts a raw entry of the service record to the signature the test expects. A table is picked by
// its index, then the function within that table. Calling the result through any other signature
// is undefined, so each test names the exact parameter types.
template <class Fn>
Fn service(xmdhost::Host& host, int table, int function) {
    return reinterpret_cast<Fn>(host.record()->service_tables[table][function]);
}

}  // namespace

// Live bytes are the sum of the sizes still allocated: 24 + 8 = 32 before a is freed.
TEST(HostPools, CountRefuseAndRelease) {
    xmdhost::Host host;
    HostPool* pool = host.record()->work_pool;
    void* a = pool->allocate(pool, 24, POOL_ALLOC_FLAGS);
    void* b = pool->allocate(pool, 8, POOL_ALLOC_FLAGS);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host.work_pool().live_blocks(), 2);
    EXPECT_EQ(host.work_pool().live_bytes(), 32);
    pool->free(pool, a, 0, 4);
    EXPECT_EQ(host.work_pool().live_blocks(), 1);

    // The count starts from the next allocation. With 2, the first allocation passes and the
    // second is refused. The refusal happens once, so the third allocation succeeds again.
    host.work_pool().refuse_next(2);
    void* c = pool->allocate(pool, 8, POOL_ALLOC_FLAGS);
    EXPECT_NE(c, nullptr) << "the first allocation after refuse_next(2) succeeds";
    EXPECT_EQ(pool->allocate(pool, 8, POOL_ALLOC_FLAGS), nullptr) << "the second is refused";
    EXPECT_NE(pool->allocate(pool, 8, POOL_ALLOC_FLAGS), nullptr) << "then it gives again";
    // Releases every block still live (b and the two that succeeded after the refusal), leaving
    // the pool empty without individual frees.
    host.work_pool().release_all();
    EXPECT_EQ(host.work_pool().live_blocks(), 0);
}

// Outside a call nothing reaps named pools. So the pool stays listed after destroy, and the test
// can read its destroyed flag and see that destroy emptied it.
TEST(HostPools, NamedPoolsThroughTheMemoryService) {
    xmdhost::Host host;
    HostMemoryService* service = host.record()->memory_service;
    PoolAttributes attributes{POOL_ATTRIBUTES_FLAGS, {}};
    HostPool* pool = service->create_pool(service, &attributes, 0, "WORKPOOL");
    ASSERT_NE(pool, nullptr);
    void* block = pool->allocate_block(pool, 64, 0x80000000u);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(host.named_pools().size(), 1u);
    EXPECT_EQ(host.named_pools()[0]->name, "WORKPOOL");
    EXPECT_EQ(host.named_pools()[0]->attributes, POOL_ATTRIBUTES_FLAGS);
    EXPECT_EQ(host.named_pools()[0]->live_blocks(), 1);
    pool->destroy(pool);
    EXPECT_TRUE(host.named_pools()[0]->destroyed);
    EXPECT_EQ(host.named_pools()[0]->live_blocks(), 0);
    // Once refusal is switched on, create_pool returns null instead of a pool, which lets a
    // module's failure path be exercised.
    host.refuse_named_pools(true);
    EXPECT_EQ(service->create_pool(service, &attributes, 0, "WORKPOOL"), nullptr);
}

// Worked example: from 1 January 1960 to 1 January 1970 is ten years, of which 1960, 1964 and 1968
// are leap years, so 3650 + 3 = 3653. The day before day 0 is -1.
TEST(HostServices, DayNumbersFromMonthDayYear) {
    xmdhost::Host host;
    auto mdy = service<double (*)(double, double, double)>(host, 164, 11);
    struct Case { double m, d, y, expected; };
    const Case cases[] = {
        {1, 1, 1960, 0}, {12, 31, 1959, -1}, {1, 1, 1970, 3653}, {2, 29, 2000, 14669},
        {3, 1, 1900, -21855}, {10, 15, 1582, -137774}, {12, 31, 9999, 2936549}, {12, 31, 19999, 6588974},
    };
    for (const Case& c : cases) EXPECT_EQ(mdy(c.m, c.d, c.y), c.expected) << c.m << "/" << c.d << "/" << c.y;
    // Each case breaks a different check. 1900 is not a leap year, April has 30 days, and month 13
    // or 0 and day 0 are out of range. A month of 1.5 is not whole, a year of 1e12 is past 19999,
    // and NaN fails every comparison.
    const Case impossible[] = {
        {2, 29, 1900, 0}, {2, 30, 2000, 0}, {13, 1, 2000, 0}, {0, 1, 2000, 0}, {4, 31, 2001, 0},
        {1, 0, 2000, 0}, {1.5, 1, 2000, 0}, {1, 1, 1e12, 0}, {NAN, 1, 2000, 0},
    };
    for (const Case& c : impossible) EXPECT_TRUE(is_missing_value_bits(mdy(c.m, c.d, c.y))) << c.m << "/" << c.d << "/" << c.y;
}

TEST(HostServices, UpperCasingAndTextComparison) {
    xmdhost::Host host;
    char text[] = "Sln ab1";
    // The length 5 covers "Sln a", so the "b1" past it keeps its case.
    service<void (*)(char*, int32_t)>(host, 0, 331)(text, 5);
    EXPECT_STREQ(text, "SLN Ab1") << "only the n bytes given";
    auto compare = service<int (*)(const char*, int32_t, const char*, int32_t, int64_t)>(host, 4, 65);
    EXPECT_EQ(compare("SLN  ", 5, "SLN", 3, 0), 0) << "trailing blanks do not count";
    EXPECT_EQ(compare("pv", 2, "PV", 2, 0), 0) << "the collation ignores case";
    // "DB" and "DDB" first differ at position 1, where 'B' sorts before 'D'. The lengths never
    // decide the order.
    EXPECT_LT(compare("DB", 2, "DDB", 3, 0), 0);
    EXPECT_GT(compare("SYD", 3, "SLN", 3, 0), 0);
}

TEST(HostServices, NotesRenderTheHostsFormattingCodes) {
    xmdhost::Host host;
    auto note = service<void (*)(const char*, ...)>(host, 39, 89);
    // "%3z" opens a new note and is dropped from the text. The args vector keeps each converted
    // value separately from the rendered line.
    note("%3zThe Function %s with %s as its first argument", "Quantile", "NORMAL");
    note("%tcannot have more than %d arguments.", 4);
    // "%5.2f" pads 2.25 to five columns, giving " 2.25". The "%%" that follows becomes a literal
    // percent sign.
    note("rate %g, %5.2f%%", 0.5, 2.25);
    auto log = host.take_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "The Function Quantile with NORMAL as its first argument");
    EXPECT_EQ(log[0].args, (std::vector<std::string>{"Quantile", "NORMAL"}));
    EXPECT_EQ(log[1].text, "    cannot have more than 4 arguments.");
    EXPECT_EQ(log[2].text, "rate 0.5,  2.25%");
}

TEST(HostServicesDeathTest, UnusedEntriesTrapNamingTableAndFunction) {
    // The threadsafe style re-runs the test binary for the child, so the Host built in the child
    // is its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    xmdhost::Host host;
    ServiceFn unused = host.record()->service_tables[39][88];
    EXPECT_DEATH(unused(), "table 39 function 88");
}

namespace {
// An entry that leaves a trapping mode behind, as the financial module's root finder does.
int entry_leaving_traps(CallRecord*, double* result) {
    // Clearing these mask bits unmasks the invalid, divide-by-zero and overflow exceptions, so a
    // later faulting operation would trap unless the host restores the masks.
    fp_write_control((fp_read_control() & ~(FP_MASK_INVALID | FP_MASK_DIVIDE_BY_ZERO | FP_MASK_OVERFLOW)));
    *result = 1;
    return 0;
}
}  // namespace

TEST(HostFloatingPoint, ControlWordIsRestoredAfterEveryModuleCall) {
    xmdhost::Host host;
    uint32_t before = fp_read_control();
    alignas(8) unsigned char storage[sizeof(CallRecord)] = {};
    double result = 0;
    EXPECT_EQ(host.call_raw(entry_leaving_traps, reinterpret_cast<CallRecord*>(storage), &result), 0);
    // Only the mask bits are compared, because this entry changes nothing else of the control
    // register.
    EXPECT_EQ(fp_read_control() & FP_MASKS_ALL, before & FP_MASKS_ALL);
}

namespace {
// An entry that changes everything of the floating-point state a call may reach: SSE rounding
// and flags (the caller's flags cleared), the x87 precision and rounding, the x87 flags.
int entry_changing_fp_state(CallRecord*, double* result) {
    // Clearing the flags wipes the caller's inexact flag. The host must put that flag back for the
    // later fetestexcept to pass.
    std::feclearexcept(FE_ALL_EXCEPT);
    fp_write_control(fp_read_control() | 0x6000u | FP_FLAG_OVERFLOW);  // round toward zero
    uint16_t control = 0x0C7F;  // x87: single precision, toward zero, exceptions masked
    __asm__ volatile("fldcw %0" : : "m"(control));
    // 1e4000 fits the x87 extended range, but its square does not, so the product sets the x87
    // overflow flag. The masks keep it from trapping.
    volatile long double big = 1e4000L;
    volatile long double product = big * big;  // the x87 overflow flag
    (void)product;
    *result = 1;
    return 0;
}
int entry_raising_x87_flags(CallRecord*, double* result) {
    volatile long double zero = 0.0L;
    // The division is done in long double on the x87 unit. It sets that unit's divide-by-zero flag
    // and, being masked, yields infinity.
    volatile long double quotient = 1.0L / zero;  // x87 divide-by-zero flag, masked
    *result = static_cast<double>(quotient);
    return 0;
}
// Reads the x87 control word directly, because the fenv calls report only the flags.
uint16_t x87_control() { uint16_t c; __asm__ volatile("fnstcw %0" : "=m"(c)); return c; }
// The low six bits of this status word are the x87 exception flags that fp_state_restore compares.
uint16_t x87_status() { uint16_t s; __asm__ volatile("fnstsw %0" : "=m"(s)); return s; }
}  // namespace

TEST(HostFloatingPoint, TheCallersWholeStateComesBackFlagsIncluded) {
    xmdhost::Host host;
    alignas(8) unsigned char storage[sizeof(CallRecord)] = {};
    double result = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    // A flag the caller raised before the call must survive a module that clears all flags.
    std::feraiseexcept(FE_INEXACT);  // the caller's own flag: the module clears it, the host puts it back
    const uint32_t mxcsr = fp_read_control();
    const uint16_t control = x87_control();
    const uint16_t status = x87_status();
    EXPECT_EQ(host.call_raw(entry_raising_x87_flags, reinterpret_cast<CallRecord*>(storage), &result), 0);
    EXPECT_EQ(x87_status() & 0x3F, status & 0x3F) << "the x87 divide-by-zero flag does not reach the caller";
    EXPECT_EQ(fp_read_control(), mxcsr);
    // Loading the default word first gives the next entry a known x87 state, so the restored
    // control word can be checked against a fixed value.
    uint16_t masked = 0x037F;  // the x87 state the next entry meets: default control word
    __asm__ volatile("fldcw %0" : : "m"(masked));
    const uint16_t control_default = x87_control();
    EXPECT_EQ(host.call_raw(entry_changing_fp_state, reinterpret_cast<CallRecord*>(storage), &result), 0);
    EXPECT_EQ(fp_read_control(), mxcsr) << "SSE rounding, masks and flags as the caller had them";
    EXPECT_EQ(x87_control(), control_default);
    EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    // Puts back the control word read at the start and clears the flags, so later tests begin from
    // the state they expect.
    __asm__ volatile("fldcw %0" : : "m"(control));
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The handler is called directly here, not through Host. This checks that the trap is counted,
// that divide-by-zero is masked in the resumed context, and that the division then completes with
// infinity.
TEST(HostFloatingPoint, TrapIsRecordedMaskedAndTheInstructionCompletes) {
    xmdhost::install_fp_trap_handler();
    uint32_t saved = fp_read_control();
    int traps = xmdhost::fp_traps_taken();
    fp_write_control(saved & ~FP_MASK_DIVIDE_BY_ZERO);
    volatile double zero = 0.0;
    volatile double quotient = 1.0 / zero;
    // The control register is read before the saved one is written back. Otherwise the mask the
    // handler set would be hidden.
    uint32_t after = fp_read_control();
    fp_write_control(saved);
    EXPECT_EQ(xmdhost::fp_traps_taken(), traps + 1);
    EXPECT_TRUE(std::isinf(quotient));
    EXPECT_NE(after & FP_MASK_DIVIDE_BY_ZERO, 0u) << "the handler masked the exception";
}
