#include "distribution/arguments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame/identity.hpp"

// The frame's exports refer to the module's image; the distribution unit tests run as a module
// without functions of its own (one definition for the whole test binary).
namespace {
void* register_no_functions(int32_t) { return nullptr; }
}  // namespace
constinit const ModuleImage module_image = make_module_image(
    &module_image, {"distribution_test", register_no_functions, 0x12345678u, 1930381953u, "Hb2mW9",
                    "Tue Mar 04 09:12:33 UTC 2031"});

namespace {

TEST(IsWholeNumber, TruncatesWithinRelativeTolerance) {
    struct Case {
        double x;
        bool whole;
        int32_t t;
    };
    const Case cases[] = {
        {0.0, true, 0},
        {3.0, true, 3},
        {-5.0, true, -5},  // negative: left to the domain checks
        {3.5, false, 3},
        {1e-13, false, 0},
        {1e9 + 0.0005, true, 1000000000},  // within 1e-12 relative
        {1e9 + 0.005, false, 1000000000},
        {2147483647.0, true, 2147483647},
        {2147483647.5, false, 2147483647},  // above the limit
        {2147483648.0, false, INT32_MIN},
        {-2147483648.0, true, INT32_MIN},
        {-3e9, false, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), false, INT32_MIN},
    };
    for (const auto& c : cases) {
        int32_t t = 12345;
        EXPECT_EQ(is_whole_number(c.x, &t), c.whole) << c.x;
        EXPECT_EQ(t, c.t) << c.x;
    }
}

// A call record with numeric arguments 2.. (slot 1, the name, has no value); nullptr entries
// of `values` are null value pointers.
struct FakeCall {
    std::vector<unsigned char> bytes;
    std::vector<double> numbers;
    FakeCall(int32_t argc, const std::vector<const double*>& values)
        : bytes(sizeof(CallRecord) + sizeof(ArgSlot) * argc), numbers(argc) {
        record()->argc = argc;
        for (int32_t j = 2; j <= argc; ++j) {
            const double* v = values[j - 2];
            if (v != nullptr) numbers[j - 1] = *v;
            call_slot(record(), j)->value = v != nullptr ? &numbers[j - 1] : nullptr;
        }
    }
    CallRecord* record() { return reinterpret_cast<CallRecord*>(bytes.data()); }
    bool flagged(int32_t j) { return (call_slot(record(), j)->flags & ARG_FLAG_INVALID) != 0; }
};

TEST(ArgReader, RequiredOptionalAndBeyondTheCount) {
    const double half = 0.5, missing = MISSING_VALUE, inf = INFINITY;
    FakeCall call(5, {&half, nullptr, &missing, &inf});
    double result = 0, x = 0;
    ArgReader in{5, call.record(), &result};
    EXPECT_EQ(in.required(2, &x), 0);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(in.required(3, &x), STATUS_INVALID_ARG);  // null pointer
    EXPECT_TRUE(call.flagged(3));
    EXPECT_TRUE(is_missing_value_bits(result));
    EXPECT_EQ(in.optional(3, 7.0, &x), 0);  // null pointer: the default
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(in.optional(4, 7.0, &x), STATUS_MISSING_ARG);
    EXPECT_TRUE(call.flagged(4));
    EXPECT_EQ(in.required(5, &x), STATUS_MISSING_ARG);  // an infinity counts as missing
    EXPECT_EQ(in.optional(6, 9.0, &x), 0);  // beyond argc: the default, slot 6 untouched
    EXPECT_EQ(x, 9.0);
    result = 0;
    EXPECT_EQ(in.required(6, &x), STATUS_INVALID_ARG);  // beyond argc: nothing flagged
    EXPECT_TRUE(is_missing_value_bits(result));
    EXPECT_EQ(in.reject(6), STATUS_INVALID_ARG);

    ArgReader no_result{5, call.record(), nullptr};  // a null result is not written
    EXPECT_EQ(no_result.required(3, &x), STATUS_INVALID_ARG);
}

TEST(ArgReader, DomainChecks) {
    const double p0 = 0.0, p1 = 0.999999999999, p2 = 0.99999999999;
    FakeCall call(4, {&p0, &p1, &p2});
    double result = 0, x = 0;
    ArgReader in{4, call.record(), &result};
    EXPECT_EQ(in.probability(2, &x), STATUS_INVALID_ARG);
    EXPECT_EQ(in.probability(3, &x), STATUS_INVALID_ARG);
    EXPECT_EQ(in.probability(4, &x), 0);
    EXPECT_EQ(in.proportion(2, &x), 0);
    EXPECT_EQ(in.scale(2, 1e-11), STATUS_INVALID_ARG);
    EXPECT_EQ(in.scale(2, 1.0000000000000002e-11), 0);
    EXPECT_EQ(in.location(2, -1e11), 0);
    EXPECT_EQ(in.location(2, 1.0000000000000002e11), STATUS_INVALID_ARG);
    EXPECT_EQ(in.shape(2, 1e11), STATUS_INVALID_ARG);
    EXPECT_EQ(in.shape(2, 1e-11), STATUS_INVALID_ARG);
    EXPECT_EQ(in.shape(2, 2.0), 0);
}

}  // namespace
