#include "frame/elementary_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/host_records.hpp"
#include "host/host.hpp"
#include "platform/raise.hpp"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Codes = std::vector<uint32_t>;

uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Distance in units in the last place of the reference (subnormal spacing below DBL_MIN).
double ulps(double r, long double ref) {
    int e;
    std::frexp(static_cast<double>(ref), &e);
    long double u = std::ldexp(1.0L, std::max(e - 53, -1074));
    return static_cast<double>(std::fabs(static_cast<long double>(r) - ref) / u);
}

class ElementaryMath : public ::testing::Test {
protected:
    void SetUp() override { xmdhost::take_raised_codes(); }
    void TearDown() override { xmdhost::take_raised_codes(); }
    static Codes raised() { return xmdhost::take_raised_codes(); }
};

// ---- exp_or_raise ----

TEST_F(ElementaryMath, ExpEdgesAndOverflowRaise) {
    struct Case {
        double x;
        double expected;  // compared bit for bit
        Codes codes;
    } cases[] = {
        {709.8, INF, {EXCEPTION_FLT_OVERFLOW}},
        {709.78271289340, INF, {EXCEPTION_FLT_OVERFLOW}},
        {1e10, INF, {EXCEPTION_FLT_OVERFLOW}},    // N would leave the 32-bit range
        {1e300, INF, {EXCEPTION_FLT_OVERFLOW}},
        {INF, INF, {EXCEPTION_FLT_OVERFLOW}},
        {709.782712893385, INF, {}},              // rounds past DBL_MAX without a raise
        {709.78271289339, INF, {}},               // the threshold itself does not raise
        {-708.4, 0.0, {}},
        {-1e300, 0.0, {}},
        {-INF, 0.0, {}},
        {1e-21, 1.0, {}},
        {-2.7e-20, 1.0, {}},
        {0.0, 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(bits(exp_or_raise(c.x)), bits(c.expected));
        EXPECT_EQ(raised(), c.codes);
    }
}

TEST_F(ElementaryMath, ExpOfNaNIsTheNaNWithoutRaise) {
    EXPECT_EQ(bits(exp_or_raise(MISSING_VALUE)), bits(MISSING_VALUE));
    EXPECT_TRUE(std::isnan(exp_or_raise(NaN)));
    EXPECT_EQ(raised(), Codes{});
}

TEST_F(ElementaryMath, ExpNearTheEndsOfTheRange) {
    // largest x below the overflow: finite and close to DBL_MAX; smallest above the cut: normal
    double hi = 709.782712893383;
    EXPECT_LT(std::fabs(exp_or_raise(hi) / static_cast<double>(expl(static_cast<long double>(hi))) - 1),
              2e-13);
    double lo = -708.3964185;
    double r = exp_or_raise(lo);
    EXPECT_GE(r, 2.2250738585072014e-308);
    EXPECT_LT(std::fabs(r / static_cast<double>(expl(static_cast<long double>(lo))) - 1), 1e-13);
    EXPECT_EQ(raised(), Codes{});
}

// The reduction g = x - N·ln2 uses one rounded constant, so the error grows with |N|: besides
// the rounding of the rational form (about 1.2 ulp), the constant's own error |N|·2.32e-17
// and the rounding of the product N·ln2 (at most |x|·2^-53) enter the result relatively.
TEST_F(ElementaryMath, ExpAgreesWithLongDoubleExp) {
    double worst_small = 0;
    for (int i = -70000; i <= 70997; ++i) {
        double x = i * 0.01 + 0.00123456789 * (i % 7);
        if (x > 709.78 || x < -708.39) continue;
        long double ref = expl(static_cast<long double>(x));
        double r = exp_or_raise(x);
        double n = std::trunc(std::fabs(x) * 1.4426950408889634 + 0.5);
        double bound = 2.7e-16 + n * 2.32e-17 + std::fabs(x) * 1.1103e-16;
        double rel = static_cast<double>(std::fabs((static_cast<long double>(r) - ref) / ref));
        ASSERT_LE(rel, bound) << "x = " << x;
        if (n == 0) worst_small = std::max(worst_small, ulps(r, ref));
    }
    EXPECT_LE(worst_small, 1.25);
    EXPECT_EQ(raised(), Codes{});
}

// ---- pow_or_raise ----

TEST_F(ElementaryMath, PowOrRaiseCasesInOrder) {
    struct Case {
        double x, y, expected;
        Codes codes;
    } cases[] = {
        {0.0, -2.0, 0.0, {}},
        {0.0, 0.0, 1.0, {}},
        {-0.0, 3.5, 0.0, {}},
        // |y| beyond the 32-bit range
        {-8.0, 3e9, DBL_MAX_VALUE, {EXCEPTION_NEGATIVE_BASE}},
        {2.0, 3e9, DBL_MAX_VALUE, {EXCEPTION_FLT_OVERFLOW}},
        {0.5, -3e9, DBL_MAX_VALUE, {EXCEPTION_FLT_OVERFLOW}},
        {2.0, -3e9, 0.0, {}},
        {1.0, 3e9, 1.0, {}},
        {2.0, -2147483648.0, 0.0, {}},              // INT32_MIN is not taken as whole
        // whole y: repeated squaring, exact where the product is
        {-2.0, 3.0, -8.0, {}},
        {-3.0, 3.0, -27.0, {}},
        {2.0, -3.0, 0.125, {}},
        {7.0, 0.0, 1.0, {}},
        {-1.0, 2147483647.0, -1.0, {}},
        {10.0, 400.0, INF, {}},  // no overflow check on this path
        // negative base, y not whole
        {-8.0, 1.0 / 3.0, DBL_MAX_VALUE, {EXCEPTION_NEGATIVE_BASE}},
        {-2.0, NaN, DBL_MAX_VALUE, {EXCEPTION_NEGATIVE_BASE}},
        // positive base, y not whole
        {4.0, 0.5, 2.0, {}},
        {2.0, 0.5, 1.4142135623730951, {}},
        {1e300, 1.5, INF, {}},
        {1e-300, 1.5, 0.0, {}},
        {INF, 0.5, INF, {}},
        {INF, -0.5, 0.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " ^ " << c.y);
        EXPECT_EQ(bits(pow_or_raise(c.x, c.y)), bits(c.expected));
        EXPECT_EQ(raised(), c.codes);
    }
    // a huge exponent on a base near 1 goes through the exponential of y·ln x
    const double near_one = 1.0 + 1e-12;
    EXPECT_NEAR(pow_or_raise(near_one, 3e9),
                static_cast<double>(powl(static_cast<long double>(near_one), 3e9L)), 1e-14);
    EXPECT_EQ(raised(), Codes{});
}

TEST_F(ElementaryMath, PowOfNaNIsNaN) {
    EXPECT_TRUE(std::isnan(pow_or_raise(NaN, 0.5)));
    EXPECT_TRUE(std::isnan(pow_or_raise(2.0, NaN)));
    EXPECT_TRUE(std::isnan(pow_or_raise(NaN, 3e9)));
    EXPECT_EQ(raised(), Codes{});
}

TEST_F(ElementaryMath, PowWholeExponentMultipliesExactly) {
    // 3^33 = 5559060566555523 < 2^53, so every partial product is exact
    EXPECT_EQ(pow_or_raise(3.0, 33.0), 5559060566555523.0);
    EXPECT_EQ(pow_or_raise(-3.0, 33.0), -5559060566555523.0);
    EXPECT_EQ(pow_or_raise(2.0, -1074.0), 4.9406564584124654e-324);
    EXPECT_EQ(pow_or_raise(2.0, 1023.0), 8.98846567431158e307);
}

// The non-whole powers follow the classic fdlibm method, below 1 ulp; glibc's pow is
// correctly rounded, so the two may differ by one unit where the exact power lies near a
// rounding boundary, never by more.
TEST_F(ElementaryMath, PowNonWholeAgreesWithLibmWithinOneUlp) {
    const double bases[] = {4.9406564584124654e-324, 1.3e-310, 2.2250738585072014e-308, 1e-200,
                            3.7e-50, 1e-10, 0.001, 0.1, 0.5, 0.7071067811865476,
                            0.99999999, 0.9999999999999999, 1.0000000000000002, 1.0000001,
                            1.2247448713915889, 1.25, 1.5, 1.7320508075688772, 1.9999999,
                            2.0, 3.0, 10.0, 123.456, 1e10, 6.02e23, 1e100, 1e300,
                            1.7976931348623157e308};
    const double exponents[] = {0.5, -0.5, 0.25, 1.0 / 3.0, -1.0 / 3.0, 0.1, 1.5, -1.5, 2.5,
                                3.7, -7.25, 0.999999, 1.000001, 10.1, -31.7, 123.456,
                                -123.456, 1e-10, -1e-10, 1e6 + 0.5, -1e6 - 0.5, 2147483646.5};
    int checked = 0;
    for (double x : bases) {
        for (double y : exponents) {
            SCOPED_TRACE(testing::Message() << x << " ^ " << y);
            double r = pow_or_raise(x, y);
            double s = std::pow(x, y);
            if (std::isinf(s) || s == 0) {
                EXPECT_EQ(r, s);
            } else {
                EXPECT_LE(ulps(r, s), 1.0);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 400);
    // a sweep across the whole range, results down into the subnormals and up to DBL_MAX
    for (int i = 0; i < 20000; ++i) {
        double x = std::exp(-744.0 + i * (1453.0 / 20000) + 0.37);
        double y = 0.3 + (i % 97) * 0.0313;
        if (i % 3 == 0) y = -y;
        if (i % 5 == 0) y = 700.0 / std::log(x) * (0.99 + (i % 11) * 0.0021);
        if (y == std::trunc(y) || std::fabs(y) > 1e9) continue;
        double r = pow_or_raise(x, y);
        double s = std::pow(x, y);
        if (std::isinf(s) || s == 0)
            ASSERT_EQ(r, s) << x << " ^ " << y;
        else
            ASSERT_LE(ulps(r, s), 1.0) << x << " ^ " << y;
    }
    EXPECT_EQ(raised(), Codes{});
}

TEST_F(ElementaryMath, PowOverflowAndUnderflowThresholds) {
    // 2^1024 just out of reach, 2^1023.99 in reach; 2^-1075 rounds to zero, 2^-1074.5 up
    EXPECT_LE(ulps(pow_or_raise(4.0, 511.99999999999994), std::pow(4.0, 511.99999999999994)), 1);
    EXPECT_EQ(pow_or_raise(4.0, 512.0000000000001), INF);
    EXPECT_EQ(pow_or_raise(4.0, -537.5000000000001), 0.0);
    EXPECT_EQ(pow_or_raise(4.0, -537.25), std::pow(4.0, -537.25));
    EXPECT_EQ(raised(), Codes{});
}

// ---- pow_with_status ----

// Rounding errors of repeated squaring grow with the exponent: each rounding is amplified by
// the power still to come, and so is the rounding of 1/x for a negative exponent.
double squaring_bound(double y) { return 2.0 * (std::fabs(y) + 64) * 0x1p-53; }

TEST_F(ElementaryMath, PowWithStatusCases) {
    struct Case {
        double x, y, expected;
        int32_t status;
    } cases[] = {
        {0.0, 0.0, MISSING_VALUE, 3},
        {0.0, -1.5, MISSING_VALUE, 3},
        {0.0, 2.0, 0.0, 0},
        {-5.0, 1.0, -5.0, 0},
        {-5.0, 0.0, 1.0, 0},
        {-1.0, 2.5, MISSING_VALUE, 2},
        {-2.0, 1e300, MISSING_VALUE, 2},   // too large to be whole
        {-1.0, 7.0, -1.0, 0},
        {-1.0, 8.0, 1.0, 0},
        {1.0, 1e300, 1.0, 0},
        {2.0, 1e160, MISSING_VALUE, 1},
        {0.5, -1e160, MISSING_VALUE, 1},
        {0.5, 1e160, 0.0, 0},
        {2.0, -1e160, 0.0, 0},
        {10.0, 400.0, MISSING_VALUE, 1},
        {10.0, 308.2547155599167, MISSING_VALUE, 1},  // the safety factor turns it away
        {-10.0, 309.0, MISSING_VALUE, 1},
        {2.0, -1100.0, 0.0, 0},
        {-3.0, 3.0, -27.0, 0},
        {-3.0, -3.0, -1.0 / 27.0, 0},
        {3.0, 33.0, 5559060566555523.0, 0},
        {-2.0, 101.0, -2535301200456458802993406410752.0, 0},
        {2.0, 0.5, 1.4142135623730951, 0},
        {INF, 2.0, MISSING_VALUE, 1},
        {INF, -2.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " ^ " << c.y);
        int32_t status = -1;
        double r = pow_with_status(c.x, c.y, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(bits(r), bits(c.expected));
    }
    EXPECT_EQ(raised(), Codes{});
}

TEST_F(ElementaryMath, PowWithStatusLargeWholeAndOddPowers) {
    struct Case {
        double x, y;
    } cases[] = {
        {-1.5, 1001.0}, {-1.5, 1000.0}, {-1.01, -50001.0}, {3.0, 600.0}, {0.9, 6000.0},
        {-7.0, 300.0}, {1.1, 7000.5}, {-0.3, -401.0}, {1e-5, 61.0}, {2.0, 1023.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " ^ " << c.y);
        int32_t status = -1;
        double r = pow_with_status(c.x, c.y, &status);
        EXPECT_EQ(status, 0);
        long double ref = powl(c.x, c.y);
        EXPECT_LE(static_cast<double>(std::fabs((r - ref) / ref)), squaring_bound(c.y));
    }
    EXPECT_EQ(raised(), Codes{});
}

// ---- scale_pow2 and split_fraction_exponent ----

TEST_F(ElementaryMath, ScalePow2) {
    struct Case {
        double x;
        int32_t n;
        double expected;
    } cases[] = {
        {1.0, 1024, INF},
        {-1.0, 1024, INF},
        {1.0, 1023, 8.98846567431158e307},
        {-1.5, 3, -12.0},
        {1.0, -1100, 0.0},
        {-1.0, -1100, 0.0},
        {1.0, -1022, 2.2250738585072014e-308},
        {1.5, -1023, 1.1125369292536007e-308},  // exponent field 0: the fraction bits alone
        {0.0, 5, 0.0},
        {-0.0, 5, 0.0},
        {-0.0, -5, 0.0},
        {3.0, INT32_MAX, INF},
        {3.0, INT32_MIN, 0.0},
        // an infinity or a NaN overflows as any large value, and never becomes finite
        {INF, -10, INF},
        {-INF, 3, INF},
        {-INF, -3, -INF},
        {MISSING_VALUE, 3, INF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " * 2^" << c.n);
        EXPECT_EQ(bits(scale_pow2(c.x, c.n)), bits(c.expected));
    }
    EXPECT_EQ(bits(scale_pow2(MISSING_VALUE, -3)), bits(MISSING_VALUE));
}

TEST_F(ElementaryMath, SplitFractionExponent) {
    struct Case {
        double x, f;
        int32_t e;
    } cases[] = {
        {8.0, 0.5, 4},
        {-3.0, -0.75, 2},
        {1.0, 0.5, 1},
        {0.1, 0.8, -3},
        {1.7976931348623157e308, 0.99999999999999989, 1024},
        {2.2250738585072014e-308, 0.5, -1021},
        {0.0, 0.0, 0},
        {-0.0, -0.0, 0},
        {INF, INF, 0},
        {4.9406564584124654e-324, 0.50000000000000011, -1022},  // not normalised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t e = 12345;
        double f = split_fraction_exponent(c.x, &e);
        EXPECT_EQ(bits(f), bits(c.f));
        EXPECT_EQ(e, c.e);
    }
    int32_t e = 12345;
    EXPECT_EQ(bits(split_fraction_exponent(MISSING_VALUE, &e)), bits(MISSING_VALUE));
    // a normal x is f·2^e exactly
    for (double x : {3.14159, -1e-300, 6.02e23, 1e308}) {
        double f = split_fraction_exponent(x, &e);
        EXPECT_EQ(std::ldexp(f, e), x);
        EXPECT_EQ(scale_pow2(f, e), x);
    }
}

}  // namespace
