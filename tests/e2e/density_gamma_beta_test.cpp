// LOGPDF, LOGPMF and PDF of GAMMA and BETA through the loaded densplug: values against Rmath,
// the points raised to EPS16 or lowered below 1, the support and the interval bounds, every
// argument check and the failed computations.
#include <cmath>
#include <string>
#include <vector>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

using e2e::LOG_ZERO_VALUE;
using e2e::EPS16_VALUE;
constexpr double BELOW_ONE = 0.9999999999999998;
constexpr double TOLERANCE = 1e-13;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

struct Case {
    std::vector<Arg> args;  // x first, then the parameters
    double expected;        // LOG_ZERO_VALUE compares exactly
    // The size of the terms that cancel in the log density, where it exceeds |expected|: the
    // tolerance is relative to it.
    double magnitude = 1.0;
};

void expect_values(const char* keyword, const std::vector<Case>& cases) {
    for (const Case& c : cases)
        e2e::expect_log_density(e2e::DensityEntries::LOG_AND_PDF, keyword, c.args, c.expected,
                                TOLERANCE, c.magnitude);
}

}  // namespace

TEST(DensityGamma, AgreesWithRmath) {
    expect_values("GAMMA", {
        {{1.5, 2, 3}, dgamma(1.5, 2, 3, 1)},
        {{0.7, 0.5}, dgamma(0.7, 0.5, 1, 1)},
        {{0.7, 0.5, NUL}, dgamma(0.7, 0.5, 1, 1)},  // a null scale takes the default 1
        {{1e-3, 0.3, 2}, dgamma(1e-3, 0.3, 2, 1)},
        {{117, 120}, dgamma(117, 120, 1, 1)},        // Stirling form near the mean
        {{95, 120}, dgamma(95, 120, 1, 1)},
        {{110, 1e4, 0.01}, dgamma(110, 1e4, 0.01, 1)},
        {{40, 1e4, 0.01}, dgamma(40, 1e4, 0.01, 1)},  // far from the mean: plain formula
        {{1e5, 2}, dgamma(1e5, 2, 1, 1)},
        {{3e6, 7.5, 1e4}, dgamma(3e6, 7.5, 1e4, 1)},
        {{2.5e-9, 9, 1e-10}, dgamma(2.5e-9, 9, 1e-10, 1)},
        {{1, 1e-10}, dgamma(1, 1e-10, 1, 1)},
    });
}

TEST(DensityGamma, PointsAtAndBelowZero) {
    expect_values("GAMMA", {
        // x = 0 is raised to EPS16: finite for every shape.
        {{0.0, 1, 2}, dgamma(EPS16_VALUE * 2, 1, 2, 1)},
        {{0.0, 2}, dgamma(EPS16_VALUE, 2, 1, 1)},
        {{0.0, 0.5, 3}, dgamma(EPS16_VALUE * 3, 0.5, 3, 1)},
        {{-0.0, 2}, dgamma(EPS16_VALUE, 2, 1, 1)},
        {{1e-20, 2, 0.5}, dgamma(1e-20, 2, 0.5, 1)},  // a positive point where it lies
        {{-1e-300, 2}, LOG_ZERO_VALUE},
        {{-4, 0.5, 3}, LOG_ZERO_VALUE},
    });
}

TEST(DensityGamma, ScaleShiftsTheUnitLogDensity) {
    for (double shape : {0.4, 3.0, 50.0}) {
        const double unit = e2e::expect_success("LOGPDF", e2e::with_keyword("GAMMA", {1.5, shape}));
        EXPECT_EQ(e2e::expect_success("LOGPDF", e2e::with_keyword("GAMMA", {3.0, shape, 2.0})),
                  unit - std::log(2.0)) << shape;
    }
}

TEST(DensityGamma, EveryArgumentCheck) {
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("GAMMA", {
        {{NUL, 2}, INVALID, 2},
        {{MISS, 2}, MISSING, 2},
        {{1.0, NUL}, INVALID, 3},
        {{1.0, MISS}, MISSING, 3},
        {{1.0, 2, MISS}, MISSING, 4},
        {{1.0, 1e-11}, INVALID, 3},
        {{1.0, -2}, INVALID, 3},
        {{1.0, 2, 1e-11}, INVALID, 4},
        {{1.0, 2, 0}, INVALID, 4},
        // The scale is read before the shape's domain, the shape's domain checked first; the
        // support test comes after every check.
        {{1.0, 0, MISS}, MISSING, 4},
        {{1.0, 0, 0}, INVALID, 3},
        {{-1.0, 0}, INVALID, 3},
    }));
}

TEST(DensityGamma, PointBeyondTheRangeOfTheScaledVariable) {
    // x/scale overflows: -x/scale alone lies below the doubles. LOGPDF refuses the log,
    // PDF gives the density, 0; neither a NaN.
    auto log_value = e2e::call("LOGPDF", {"GAMMA", 1e300, 2, 1e-10});
    EXPECT_EQ(log_value.status, STATUS_INVALID_ARG);
    EXPECT_TRUE(std::isinf(log_value.result) && log_value.result < 0);
    EXPECT_EQ(e2e::expect_success("PDF", {"GAMMA", 1e300, 2, 1e-10}), 0.0);
}

TEST(DensityBeta, AgreesWithRmath) {
    expect_values("BETA", {
        {{0.3, 2, 3}, dbeta(0.3, 2, 3, 1)},
        {{0.3, 0.5, 0.5}, dbeta(0.3, 0.5, 0.5, 1)},
        {{0.999, 0.5, 0.5}, dbeta(0.999, 0.5, 0.5, 1)},
        // 999·ln x and 1999·ln(1 − x) of about 1900 together cancel down to 3.8.
        {{0.33, 1000, 2000}, dbeta(0.33, 1000, 2000, 1), 1907},
        {{0.01, 0.1, 5}, dbeta(0.01, 0.1, 5, 1)},
        {{0.5, 1e-3, 1e-3}, dbeta(0.5, 1e-3, 1e-3, 1)},
        {{0.25, 1, 1}, 0.0},
        {{0.3, 2, 3, NUL, NUL}, dbeta(0.3, 2, 3, 1)},  // null bounds take their defaults
        {{2.5, 2, 3, 2, 4}, dbeta(0.25, 2, 3, 1) - std::log(2.0)},
        {{-2.2, 0.7, 4, -3, -1}, dbeta(0.4, 0.7, 4, 1) - std::log(2.0)},
        {{3e5, 6, 2, -1e6, 5e5}, dbeta(1.3e6 / 1.5e6, 6, 2, 1) - std::log(1.5e6)},
        {{-0.5, 2, 3, -1}, dbeta(0.25, 2, 3, 1) - std::log(2.0)},  // l = -1, u defaults to 1
    });
}

TEST(DensityBeta, EndsOfTheSupport) {
    expect_values("BETA", {
        // Raised to EPS16 at the lower end, lowered to the double below 1 at the upper end.
        {{0.0, 2, 3}, dbeta(EPS16_VALUE, 2, 3, 1)},
        {{0.0, 0.5, 3}, dbeta(EPS16_VALUE, 0.5, 3, 1)},
        {{0.0, 1, 3}, dbeta(EPS16_VALUE, 1, 3, 1)},
        {{1e-20, 2, 3}, dbeta(1e-20, 2, 3, 1)},
        {{1.0, 2, 3}, dbeta(BELOW_ONE, 2, 3, 1)},
        {{1.0, 3, 0.5}, dbeta(BELOW_ONE, 3, 0.5, 1)},
        {{2.0, 2, 3, 2, 4}, dbeta(EPS16_VALUE, 2, 3, 1) - std::log(2.0)},
        {{4.0, 2, 3, 2, 4}, dbeta(BELOW_ONE, 2, 3, 1) - std::log(2.0)},
        // Outside the support; x itself has no range test.
        {{1.5, 2, 3}, LOG_ZERO_VALUE},
        {{-1e-300, 2, 3}, LOG_ZERO_VALUE},
        {{1e300, 2, 3}, LOG_ZERO_VALUE},
        {{4.000000001, 2, 3, 2, 4}, LOG_ZERO_VALUE},
        {{1.999999999, 2, 3, 2, 4}, LOG_ZERO_VALUE},
    });
}

TEST(DensityBeta, EveryArgumentCheck) {
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("BETA", {
        {{NUL, 2, 3}, INVALID, 2},
        {{MISS, 2, 3}, MISSING, 2},
        {{0.5, NUL, 3}, INVALID, 3},
        {{0.5, MISS, 3}, MISSING, 3},
        {{0.5, 2, NUL}, INVALID, 4},
        {{0.5, 2, MISS}, MISSING, 4},
        {{0.5, 1e-11, 3}, INVALID, 3},
        {{0.5, 2, 1e-11}, INVALID, 4},
        {{0.5, 2, 3, MISS}, MISSING, 5},
        {{0.5, 2, 3, 0, MISS}, MISSING, 6},
        // Order: both shapes read before either domain, the shapes' domains before the bounds.
        {{0.5, 0, MISS}, MISSING, 4},
        {{0.5, 0, 0}, INVALID, 3},
        {{0.5, 2, 0, MISS}, INVALID, 4},
        // u·0.99999999999 <= l flags the lower bound.
        {{0.5, 2, 3, 2, 2}, INVALID, 5},
        {{0.5, 2, 3, 3, 2}, INVALID, 5},
        {{0.5, 2, 3, 2}, INVALID, 5},
        {{0.5, 2, 3, NUL, -1}, INVALID, 5},
        // Negative bounds: an empty or slightly reversed interval passes that margin and is
        // refused on the upper bound.
        {{-3.0, 2, 3, -3, -3}, INVALID, 5},
        {{-3.0, 2, 3, -3, -3.00000000001}, INVALID, 5},
    }));
}

TEST(DensityBeta, IntervalWiderThanTheDoubles) {
    // u − l overflows: a clean failure rather than an infinite logarithm.
    for (const char* function : {"LOGPDF", "PDF"}) {
        EXPECT_FAILED(e2e::call(function, {"BETA", 0.0, 1, 1, -1e308, 1e308}));
    }
}

// Huge shapes: (a - 1) ln x, (b - 1) ln(1 - x) and ln B(a, b) are each near 1e300 while the log
// density is a few hundred (mpmath at 420 digits).
TEST(DensityBeta, HugeShapesWithoutCancellation) {
    struct Case { std::vector<Arg> args; double value; } cases[] = {
        {{"BETA", 0.5, 1e300, 1e300}, 345.50854618674210},
        {{"BETA", 0.5, 1e8, 1e8}, 9.3311226083614280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::describe_call("LOGPDF", c.args));
        auto outcome = e2e::call("LOGPDF", c.args);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_NEAR(outcome.result, c.value, 1e-13 * std::fabs(c.value));
    }
}
