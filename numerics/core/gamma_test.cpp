#include "numerics/core/gamma.hpp"

#include "numerics/core/csv_cases.hpp"

#include <gtest/gtest.h>

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/special.hpp"

namespace {

GammaWork tails(double a, double x) {
    GammaWork w{};
    w.mode = GAMMA_MODE_TAILS;
    w.shape = a;
    w.x = x;
    EXPECT_EQ(gamma_compute(&w), 0) << a << " " << x;
    return w;
}

TEST(GammaCompute, BadModesAndInputs) {
    for (int32_t mode : {0, 16, 0x11, -1}) {
        GammaWork w{};
        w.mode = mode;
        w.shape = 2;
        w.x = 1;
        EXPECT_EQ(gamma_compute(&w), 1) << mode;
    }
    for (auto [a, x] : {std::pair{2.0, -1.0}, {-1e-300, 1.0}, {0.0, 1.0}}) {
        GammaWork w{};
        w.mode = GAMMA_MODE_TAILS | GAMMA_MODE_DENSITY;
        w.shape = a;
        w.x = x;
        w.log_density = 5.0;
        EXPECT_EQ(gamma_compute(&w), 1);
        EXPECT_EQ(w.log_density, 5.0);  // a failure of the tails skips the density
    }
}

TEST(GammaCompute, ZeroPoint) {
    for (double a : {0.5, 1.0, 3.0}) {
        GammaWork w = tails(a, 0.0);
        EXPECT_EQ(w.log_lower, -DBL_MAX_VALUE);
        EXPECT_EQ(w.log_upper, 0.0);
        EXPECT_EQ(w.log_density, a > 1 ? -DBL_MAX_VALUE : (a < 1 ? DBL_MAX_VALUE : 0.0));
        double d = 7;
        ASSERT_EQ(gamma_log_density(0.0, a, &d), 0);
        if (a == 1.0) {
            EXPECT_EQ(d, 0.0);
        } else {
            EXPECT_TRUE(is_missing_value_bits(d));
        }
    }
    double d;
    EXPECT_EQ(gamma_log_density(-1.0, 2.0, &d), 1);
    EXPECT_EQ(gamma_log_density(1.0, 0.0, &d), 1);
}

TEST(GammaCompute, TailMethods) {
    // x/a = 100 with a = 0.5: the asymptotic series, Q(0.5, x) = erfc(sqrt(x)).
    GammaWork w = tails(0.5, 50.0);
    EXPECT_NEAR(w.log_upper, std::log(std::erfc(std::sqrt(50.0))), 1e-13 * 50);
    // a = 0.49 goes through the shifted upper continued fraction.
    w = tails(0.49, 50.0);
    EXPECT_EQ(w.tail_method, GAMMA_TAIL_UPPER_FRACTION);
    // The series below the mean, the lower fraction where the series settles too late.
    w = tails(3.0, 1.0);
    EXPECT_EQ(w.tail_method, GAMMA_TAIL_SERIES);
    EXPECT_NEAR(w.log_lower, std::log(1 - std::exp(-1.0) * 2.5), 1e-15);
    // Shapes from 1e4 within |eta| <= 1 of the mean use the uniform expansion; beyond it the
    // fractions, which settle quickly there.
    for (double a : {1e4, 1e9, 1e300}) {
        w = tails(a, a * 1.001);
        EXPECT_EQ(w.tail_method, GAMMA_TAIL_UNIFORM) << a;
        w = tails(a, a * 2.5);
        EXPECT_EQ(w.tail_method, GAMMA_TAIL_UPPER_FRACTION) << a;
    }
    w = tails(9999.0, 9999.0);
    EXPECT_EQ(w.tail_method, GAMMA_TAIL_SERIES);
    // Mode 3 leaves the density of the formula beside the tails.
    GammaWork both{};
    both.mode = GAMMA_MODE_TAILS | GAMMA_MODE_DENSITY;
    both.shape = 4.0;
    both.x = 2.0;
    ASSERT_EQ(gamma_compute(&both), 0);
    EXPECT_NEAR(both.log_density, 3 * std::log(2.0) - 2 - std::log(6.0), 1e-15);
}

// Shapes from about 1.2e8 to 1e9 near the median reach the integral, whose peak log once
// left the range of the shared exponent.
TEST(GammaCompute, IntegralFallbackForLargeShapesNearTheMedian) {
    for (double a : {1e6, 1e8, 1.2e8, 3e8, 9.9e8}) {
        GammaWork w{};
        w.shape = a;
        w.x = a;
        w.tol = GAMMA_MIN_TOL;
        ASSERT_EQ(gamma_tail_integral(&w), 0) << a;
        double q = boost::math::gamma_q(a, a);
        EXPECT_NEAR(w.log_upper, std::log(q), 1e-12 * std::fabs(std::log(q))) << a;
        EXPECT_EQ(w.shape, a);
        GammaWork t = tails(a, a);  // the uniform expansion, from 1e4
        EXPECT_NEAR(t.log_upper, w.log_upper, 1e-12 * std::fabs(w.log_upper)) << a;
    }
}

TEST(GammaCompute, UpperQuantileAcceptsOnlyRelativeLogSteps) {
    GammaWork w{};
    w.mode = GAMMA_MODE_QUANTILE_UPPER;
    w.shape = 1e6;
    w.p_upper = 0.5;
    ASSERT_EQ(gamma_compute(&w), 0);
    EXPECT_NEAR(w.x, 999999.66666669, 1e-3);  // median a - 1/3 + 8/(405 a)
    EXPECT_EQ(w.mode, GAMMA_MODE_QUANTILE_UPPER);
}

// The lower-tail search once stopped on one small secant step taken from a far bracketing
// point (999999.994 for the median of shape 1e6).
TEST(GammaCompute, LowerQuantileNeedsTwoSmallSteps) {
    for (double a : {1e4, 1e6, 5e8}) {
        GammaWork w{};
        w.mode = GAMMA_MODE_QUANTILE_LOWER;
        w.shape = a;
        w.p_lower = 0.5;
        ASSERT_EQ(gamma_compute(&w), 0);
        double median = a - 1.0 / 3.0 + 8.0 / (405.0 * a);
        EXPECT_NEAR(w.x, median, 1e-12 * a) << a;
    }
}

TEST(GammaCompute, QuantileFailures) {
    for (double p : {0.0, 0.99999999, 1.0}) {
        GammaWork w{};
        w.mode = GAMMA_MODE_QUANTILE_LOWER;
        w.shape = 2;
        w.p_lower = p;
        EXPECT_EQ(gamma_compute(&w), 1) << p;
    }
    // The upper quantile of shape 1e-6 at p = 0.5 is below the double range.
    GammaWork w{};
    w.mode = GAMMA_MODE_QUANTILE_UPPER;
    w.shape = 1e-6;
    w.p_upper = 0.5;
    EXPECT_EQ(gamma_compute(&w), 1);
    EXPECT_TRUE(is_missing_value_bits(w.x));
}

}  // namespace

// Golden tables from R and mpmath (tools/reference/gamma_beta_tables.py).
namespace {

bool gamma_row_tails(const csv_cases::Row& row, std::map<std::string, double>* out) {
    GammaWork w{};
    w.mode = GAMMA_MODE_TAILS;
    w.shape = row.number("shape");
    w.x = row.number("x");
    if (gamma_compute(&w) != 0) return false;
    (*out)["log_lower"] = w.log_lower;
    (*out)["log_upper"] = w.log_upper;
    double d = 0;
    if (gamma_log_density(w.x, w.shape, &d) != 0) return false;
    (*out)["log_density"] = d;
    return true;
}

TEST(GammaReference, LogTailsAndDensities) {
    csv_cases::run("numerics/core/testdata/gamma_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   gamma_row_tails);
}

// Shapes from 1e8 to below 1e9, where the integral is the route near the median and the
// references come from R alone: agreement to 1e-11.
TEST(GammaReference, LogTailsOfLargeShapes) {
    csv_cases::run("numerics/core/testdata/gamma_tails_large_shape.csv",
                   {{"log_lower", 1e-11, 1e-15}, {"log_upper", 1e-11, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   gamma_row_tails);
}

// Shapes of 1e-4 and less: above x = 1 the upper tail comes from the shifted fraction as
// (r - 1)·f with r within about a/x of 1, and the lower tail near 1 as a complement.
TEST(GammaReference, LogTailsOfTinyShapes) {
    csv_cases::run("numerics/core/testdata/gamma_tails_tiny_shape.csv",
                   {{"log_lower", 1e-10, 1e-15}, {"log_upper", 1e-10, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   gamma_row_tails);
}

// Shapes from 1e9 near the mean (references from R alone), where the Wilson-Hilferty
// approximation once gave a few parts in 1e8: the uniform expansion now.
TEST(GammaReference, LogTailsOfShapesFrom1e9) {
    csv_cases::run("numerics/core/testdata/gamma_tails_wilson_hilferty.csv",
                   {{"log_lower", 1e-11, 1e-14}, {"log_upper", 1e-11, 1e-14},
                    {"log_density", 1e-11, 1e-15}},
                   gamma_row_tails);
}

// The uniform expansion's region, shapes 1e4 to 1e300, from 37 standard deviations below the
// mean to 37 above and x/a from 0.3 to 2.5 (past both edges of |eta| <= 1), against mpmath:
// 1e-14 relative in the log tails and the log density.
TEST(GammaReference, LogTailsByUniformExpansion) {
    csv_cases::run("numerics/core/testdata/gamma_tails_uniform.csv",
                   {{"log_lower", 1e-14, 1e-16}, {"log_upper", 1e-14, 1e-16},
                    {"log_density", 1e-14, 1e-15}},
                   gamma_row_tails);
}

// Shapes 10 to 1e4, 40 standard deviations either side of the mean and x/a from 0.01 to 1000,
// against mpmath (tools/reference/gamma_moderate_shape_tables.py): the log density takes its
// large terms apart analytically (formed directly it lost up to 5.7e-14 of |ln f| here, 2e-13
// near the mean at 1e4), and the tails, built on it, keep 4e-13 of their logs where they lost
// up to 1.6e-11.
TEST(GammaReference, LogTailsAndDensitiesOfModerateShapes) {
    csv_cases::run("numerics/core/testdata/gamma_tails_moderate_shape.csv",
                   {{"log_lower", 4e-13, 1e-300}, {"log_upper", 4e-13, 1e-300},
                    {"log_density", 2e-15, 1e-15}},
                   gamma_row_tails);
}

// Shapes 1 to 1e305 at x from 5e-324 to 1e-10, on both sides of x/a = 2^-1022 (same
// generator): below it P/f = x/a is subnormal as a quotient and is taken in logs, where the
// lower fraction of shapes from 1e9 had lost up to 3.4e-11 of ln P, gave the log of zero at
// subnormal x or failed, and the series lost up to 1.6e-8 or gave -inf (a = 1e8, x = 1e-320).
// ln Q = ln(1 - e^(ln P)) keeps the rounding of ln P, |ln P|·eps of itself (6e-14 at
// a = 1, x = 1e-250).
TEST(GammaReference, LowerTailsFarBelowTheShape) {
    csv_cases::run("numerics/core/testdata/gamma_tails_far_below_shape.csv",
                   {{"log_lower", 1e-15, 1e-300}, {"log_upper", 1e-13, 1e-300},
                    {"log_density", 1e-15, 1e-300}},
                   gamma_row_tails);
}

// Shapes 5e-324 to 0.0999 below x = 0.5 (same generator, at the digits of 1/a more): both tails
// come from the series in a itself, where the shifted shape a + 1 had rounded a (4 digits left
// at 1e-12, none below 1.1e-16: Q = 0 or a failure) and Q came as 1 - P with P near 1 (ln Q off
// by 1.4e-5 of itself at 1e-12, 1.1e-13 at 1e-3). ln Q near 0, the complement of a small P,
// keeps |ln P|·eps of itself; the log density at subnormal shapes once took log_gamma's flag
// value for ln Gamma(a) and is a difference of terms near 744 there.
TEST(GammaReference, TailsOfSmallShapesBelowHalf) {
    csv_cases::run("numerics/core/testdata/gamma_tails_small_shape_below_half.csv",
                   {{"log_lower", 1e-15, 1e-300}, {"log_upper", 1e-14, 1e-300},
                    {"log_density", 1e-15, 2e-13}},
                   gamma_row_tails);
}

// Shapes 1e-9 to 0.9 from just above x = 1 to 700 (same generator): the upper tail, which is
// small there, is taken by the fraction at a itself where Q(a + 1) - f_(a+1)(x) or the
// complement of a lower tail near 1 had lost its digits (1e-7 relative at a = 1e-8).
TEST(GammaReference, UpperTailsOfSmallShapesAboveOne) {
    csv_cases::run("numerics/core/testdata/gamma_tails_small_shape_above_one.csv",
                   {{"log_lower", 1e-13, 1e-300}, {"log_upper", 1e-14, 1e-300},
                    {"log_density", 2e-15, 1e-15}},
                   gamma_row_tails);
}

bool gamma_row_upper_quantile(const csv_cases::Row& row, std::map<std::string, double>* out) {
    GammaWork w{};
    w.mode = GAMMA_MODE_QUANTILE_UPPER;
    w.shape = row.number("shape");
    w.p_upper = row.number("p");
    const int status = gamma_compute(&w);
    if (row.text("source") == "underflow") {
        // The quantile lies below the least normal double: a clean failure.
        EXPECT_EQ(status, 1) << row.describe();
        (*out)["x"] = 0.0;
        return true;
    }
    if (status != 0) return false;
    (*out)["x"] = w.x;
    return true;
}

// Shapes from 6e-12 (every shape the handlers admit) to 0.1 over p from 1e-300 to 1 - 1e-9;
// quantiles far below 1 start from the lower-tail asymptote x^a/Gamma(a + 1).
TEST(GammaReference, UpperQuantilesOfSmallShapes) {
    csv_cases::run("numerics/core/testdata/gamma_quantiles_small_shape.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, gamma_row_upper_quantile);
}

TEST(GammaReference, UpperQuantilesOfLargeShapes) {
    csv_cases::run("numerics/core/testdata/gamma_quantiles_large_shape.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, gamma_row_upper_quantile);
}

TEST(GammaReference, Quantiles) {
    csv_cases::run("numerics/core/testdata/gamma_quantiles.csv",
                   // The solver settles on the logit to 1.05e-8 of max(1, |logit|); x_cond turns that into
                   // ln x.
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       GammaWork w{};
                       w.shape = row.number("shape");
                       if (row.text("tail") == "lower") {
                           w.mode = GAMMA_MODE_QUANTILE_LOWER;
                           w.p_lower = row.number("p");
                       } else {
                           w.mode = GAMMA_MODE_QUANTILE_UPPER;
                           w.p_upper = row.number("p");
                       }
                       if (gamma_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       return true;
                   });
}

}  // namespace

namespace {

// Shapes of 1e11 and more: from the normal start a bracket grown by factors of 1.5 reached
// logits of 1e10 at its far end and the secant stalled; Wilson-Hilferty starts within a small
// part of a standard deviation. Against R's qgamma.
TEST(GammaCompute, UpperQuantilesOfHugeShapes) {
    struct Case {
        double a, p, x;
    };
    for (const Case& c : {Case{1e11, 0.9, 99999594738.02551}, Case{1e12, 1e-6, 1000004753431.5072},
                          Case{1e12, 0.001, 1000003090235.156}, Case{1e12, 0.999, 999996909770.5437}}) {
        GammaWork w{};
        w.mode = GAMMA_MODE_QUANTILE_UPPER;
        w.shape = c.a;
        w.p_upper = c.p;
        ASSERT_EQ(gamma_compute(&w), 0) << c.a << " " << c.p;
        EXPECT_NEAR(w.x, c.x, 1e-9 * c.x) << c.a << " " << c.p;
    }
}

}  // namespace

namespace {

// Shapes from 1e10 to 1e100, narrower than 1e-5 of the mean, against mpmath roots of Temme's
// expansion (gamma_narrow.py). The solver's tolerance of 1.05e-8 of x had left up to a
// fifth of a standard deviation (a tail off by 2%) and failed at some shapes near 3e15; Newton
// on the logit settles x to its last bits.
TEST(GammaQuantile, NarrowLawsAgainstHighPrecisionRoots) {
    csv_cases::run("numerics/core/testdata/gamma_quantiles_narrow.csv",
                   {{"x", 4.5e-16, 0.0, "x_sd", 1e-9}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       GammaWork w{};
                       w.mode = GAMMA_MODE_QUANTILE_UPPER;
                       w.shape = row.number("shape");
                       w.p_upper = row.number("p");
                       if (gamma_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       return true;
                   });
}

// Where the solver stops short of its tolerance (tiny shapes, the tails near p = 1), Newton
// steps on the logit settle the quantile; every row then lies within twice that tolerance,
// where the solver's point alone missed by up to 1.5e-5 (shape 1e-10, p = 1e-8).
TEST(GammaReference, UpperQuantilesSettledBeyondTheSolver) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/core/testdata/gamma_quantiles_settled.csv"));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        GammaWork w{};
        w.mode = GAMMA_MODE_QUANTILE_UPPER;
        w.shape = row.number("shape");
        w.p_upper = row.number("p");
        ASSERT_EQ(gamma_compute(&w), 0) << row.describe();
        double x;
        gamma_settle_upper_quantile(w.shape, w.p_upper, w.x, &x);
        const double want = row.number("x");
        EXPECT_LE(std::fabs(x - want), 2.2e-8 * want) << row.describe() << " " << x;
    }
    // A point the solver left within its tolerance stands as it is.
    double x;
    gamma_settle_upper_quantile(3.0, 0.05, 6.2958, &x);
    EXPECT_NEAR(x, 6.2957936161544135, 1e-7);  // 1e-6 off: settled
    gamma_settle_upper_quantile(3.0, 0.05, 6.2957936161544135, &x);
    EXPECT_EQ(x, 6.2957936161544135);
}

}  // namespace
