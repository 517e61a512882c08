// The density functions' four entries: the statuses and values the host sees. The name search,
// message 55 and the count notes they share with SQUANTILE are in distribution_dispatch_test.
#include <cmath>
#include <cstdint>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

const char* const DENSITY_FUNCTIONS[] = {"LOGPDF", "LOGPMF", "PDF", "PMF"};
using e2e::LOG_ZERO_VALUE;
constexpr uint32_t FLOAT_OVERFLOW_CODE = 0xC0000091u;

}  // namespace

TEST(DensityEntries, LogAndPlainValuesOfTheSameKeyword) {
    for (const char* function : {"LOGPDF", "LOGPMF"}) {
        auto outcome = e2e::call(function, {"NORMAL", 0.0});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, -0.9189385332046728) << function;
    }
    for (const char* function : {"PDF", "PMF"}) {
        auto outcome = e2e::call(function, {"NORMAL", 0.0});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NEAR(outcome.result, 0.3989422804014327, 1e-16) << function;
        EXPECT_TRUE(outcome.raised.empty());
    }
    // A mass through PDF, a density through PMF: either keyword works with either function.
    auto mass = e2e::call("PDF", {"BINOMIAL", 3, 0.5, 10});
    EXPECT_EQ(mass.status, 0);
    EXPECT_NEAR(mass.result, 120.0 / 1024.0, 1e-15);
}

TEST(DensityEntries, OutsideTheSupportLogZeroAndZero) {
    auto log_value = e2e::call("LOGPDF", {"EXPONENTIAL", -1.0});
    EXPECT_EQ(log_value.status, 0);
    EXPECT_EQ(log_value.result, LOG_ZERO_VALUE);
    auto plain = e2e::call("PDF", {"EXPONENTIAL", -1.0});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.result, 0.0);
    EXPECT_TRUE(plain.raised.empty());
}

TEST(DensityEntries, HandlerStatusesPassThrough) {
    // Rejections reach the host as the handler made them, through every entry.
    for (const char* function : DENSITY_FUNCTIONS) {
        EXPECT_REJECTED(e2e::call(function, {"NORMAL", Arg::missing()}), STATUS_MISSING_ARG, 2);
        EXPECT_REJECTED(e2e::call(function, {"NORMAL", 0.0, 0.0, 0.0}), STATUS_INVALID_ARG, 4);
    }
    // A failed computation reaches the host as a clean failure.
    EXPECT_FAILED(e2e::call("LOGPMF", {"GEOMETRIC", 2147483646.0, 0.5}));
}

TEST(DensityEntries, NonFiniteSuccessBecomesInvalid) {
    // z^2 overflows: the handler succeeds with -infinity, a log below the doubles. The log
    // entries refuse it; PDF and PMF give the density it stands for, 0.
    for (const char* function : {"LOGPDF", "LOGPMF"}) {
        auto outcome = e2e::call(function, {"NORMAL", 1e300});
        EXPECT_EQ(outcome.status, STATUS_INVALID_ARG) << function;
        EXPECT_TRUE(outcome.flagged.empty());
        EXPECT_TRUE(std::isinf(outcome.result) && outcome.result < 0) << function;
    }
    for (const char* function : {"PDF", "PMF"}) {
        auto outcome = e2e::call(function, {"NORMAL", 1e300});
        EXPECT_EQ(outcome.status, 0) << function;
        EXPECT_EQ(outcome.result, 0.0) << function;
        EXPECT_TRUE(outcome.raised.empty());
    }
}

TEST(DensityEntries, PlainValueAboveTheExponentRangeRaisesOverflowOnce) {
    // ln a - ln k at x = k: ln 1e10 + 300 ln 10, about 713.8.
    auto log_value = e2e::call("LOGPDF", {"PARETO", 1e-300, 1e10, 1e-300});
    EXPECT_EQ(log_value.status, 0);
    EXPECT_NEAR(log_value.result, std::log(1e10) + 300 * std::log(10.0), 1e-12);
    EXPECT_TRUE(log_value.raised.empty());

    for (const char* function : {"PDF", "PMF"}) {
        auto outcome = e2e::call(function, {"PARETO", 1e-300, 1e10, 1e-300});
        EXPECT_EQ(outcome.status, 0) << function;
        EXPECT_EQ(outcome.raised, std::vector<uint32_t>{FLOAT_OVERFLOW_CODE}) << function;
        EXPECT_TRUE(std::isinf(outcome.result) && outcome.result > 0) << function;
    }
}
