#include "numerics/core/beta.hpp"

#include "numerics/core/csv_cases.hpp"

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>
#include <cmath>

#include "frame/host_records.hpp"

namespace {

TEST(BetaCompute, ModesAndInvalidInput) {
    BetaWork w{};
    w.a = 2;
    w.b = 3;
    w.x = 0.4;
    ASSERT_EQ(beta_compute(&w), 0);
    EXPECT_EQ(w.mode, BETA_MODE_TAILS);  // a mode of 0 computes the tails
    EXPECT_NEAR(std::exp(w.log_lower), boost::math::ibeta(2.0, 3.0, 0.4), 1e-15);

    struct Case { int32_t mode; double a, b, x, p_lower; } bad[] = {
        {BETA_MODE_TAILS, 0, 1, 0.5, 0}, {BETA_MODE_TAILS, 1, -1, 0.5, 0},
        {BETA_MODE_TAILS, 2, 2, 1.5, 0}, {BETA_MODE_QUANTILE_LOWER, 2, 2, 0, 1.5},
        {BETA_MODE_TAILS, 2, 2, 0.0, 0}, {BETA_MODE_TAILS, 2, 2, 1.0, 0},
    };
    for (const Case& c : bad) {
        BetaWork v{};
        v.mode = c.mode;
        v.a = c.a;
        v.b = c.b;
        v.x = c.x;
        v.p_lower = c.p_lower;
        EXPECT_EQ(beta_compute(&v), 1) << c.a << " " << c.b << " " << c.x;
    }
    BetaWork none{};
    none.mode = 16;
    none.a = none.b = 1;
    EXPECT_EQ(beta_compute(&none), 0);
}

TEST(BetaCompute, EndsOfTheInterval) {
    double d = 0;
    ASSERT_EQ(beta_log_density(0.0, 1.0, 3.0, &d), 0);
    EXPECT_DOUBLE_EQ(d, std::log(3.0));
    ASSERT_EQ(beta_log_density(1.0, 4.0, 1.0, &d), 0);
    EXPECT_DOUBLE_EQ(d, std::log(4.0));
    ASSERT_EQ(beta_log_density(0.0, 2.0, 3.0, &d), 0);
    EXPECT_TRUE(is_missing_value_bits(d));
    EXPECT_EQ(beta_log_density(1.5, 2.0, 3.0, &d), 1);
    EXPECT_EQ(beta_log_density(0.5, 0.0, 3.0, &d), 1);

    BetaWork w{};
    w.mode = BETA_MODE_TAILS;
    w.a = 1;
    w.b = 3;
    w.x = 0;
    ASSERT_EQ(beta_compute(&w), 0);
    EXPECT_EQ(w.log_upper, 0.0);
    EXPECT_TRUE(std::isinf(w.log_lower));
    w.a = 3;
    w.b = 1;
    w.x = 1;
    ASSERT_EQ(beta_compute(&w), 0);
    EXPECT_EQ(w.log_lower, 0.0);
    EXPECT_TRUE(std::isinf(w.log_upper));
    EXPECT_EQ(w.x, 1.0);
    EXPECT_EQ(w.a, 3.0);

    for (auto [mode, p, want] : {std::tuple{BETA_MODE_QUANTILE_UPPER, 0.0, 1.0},
                                 {BETA_MODE_QUANTILE_UPPER, 1.0, 0.0},
                                 {BETA_MODE_QUANTILE_LOWER, 0.0, 0.0},
                                 {BETA_MODE_QUANTILE_LOWER, 1.0, 1.0}}) {
        BetaWork q{};
        q.mode = mode;
        q.a = 2;
        q.b = 5;
        q.p_upper = q.p_lower = p;
        ASSERT_EQ(beta_compute(&q), 0);
        EXPECT_EQ(q.x, want);
    }
}

// Near the mean of large shapes the fraction does not settle within its steps, and shapes
// beyond 2^31 - 1 have tails as well: the uniform expansion answers. At the centre of equal
// shapes both tails are 1/2; 3e9 against 2 is far from its centre, where the fraction settles
// (I_x(a, 2) = x^a (a + 1 - a x)).
TEST(BetaCompute, LargeShapesNearTheCentre) {
    BetaWork w{};
    w.mode = BETA_MODE_TAILS;
    w.a = w.b = 1e8;
    w.x = 0.5;
    ASSERT_EQ(beta_compute(&w), 0);
    EXPECT_NEAR(w.log_lower, -std::log(2.0), 1e-15);
    EXPECT_NEAR(w.log_upper, -std::log(2.0), 1e-15);
    EXPECT_EQ(w.x, 0.5);
    BetaWork v{};
    v.mode = BETA_MODE_TAILS;
    v.a = 3e9;
    v.b = 2;
    const double d = std::ldexp(1.0, -30);
    v.x = 1.0 - d;
    ASSERT_EQ(beta_compute(&v), 0);
    const double la = 3e9 * std::log1p(-d) + std::log1p(3e9 * d);
    EXPECT_NEAR(v.log_lower, la, 1e-12 * std::fabs(la));
}

// The upper-tail quantile uses p_upper itself: through 1 - (1 - p) a small p lost its digits
// (BETA(2, 5) at 1e-13 was off by 6e-5 in 1 - x) and below about 1.1e-16 the upper bound
// came back as a success.
TEST(BetaCompute, UpperQuantileKeepsSmallProbabilities) {
    for (double p : {1e-13, 1e-17, 1e-40}) {
        BetaWork w{};
        w.mode = BETA_MODE_QUANTILE_UPPER;
        w.a = 2;
        w.b = 5;
        w.tol = 1e-12;
        w.p_upper = p;
        ASSERT_EQ(beta_compute(&w), 0) << p;
        // By symmetry 1 - x is the lower quantile of BETA(5, 2).
        double want = boost::math::ibeta_inv(5.0, 2.0, p);
        EXPECT_NEAR(1.0 - w.x, want, 1e-9 * want + 2.3e-16) << p;
        EXPECT_LT(w.x, 0.999999999999889) << p;
    }
    for (double p : {1e-13, 1e-30, 0.3, 0.7, 1 - 1e-6}) {
        BetaWork w{};
        w.mode = BETA_MODE_QUANTILE_UPPER;
        w.a = 0.5;
        w.b = 30;
        w.tol = 1e-12;
        w.p_upper = p;
        ASSERT_EQ(beta_compute(&w), 0) << p;
        double want = boost::math::ibetac_inv(0.5, 30.0, p);
        EXPECT_NEAR(w.x, want, 1e-9 * want) << p;
    }
}

// The fallback works on the double-log scale with an upper-tail target kept as given.
TEST(BetaCompute, FallbackQuantile) {
    for (auto [a, b, p] : {std::tuple{2.0, 5.0, 1e-13}, {0.5, 0.5, 0.3}, {30.0, 2.0, 1e-20}}) {
        BetaWork w{};
        w.mode = BETA_MODE_QUANTILE_UPPER;
        w.a = a;
        w.b = b;
        w.tol = 1e-12;
        w.p_upper = p;
        w.start = boost::math::ibetac_inv(a, b, p) * 0.9;
        ASSERT_EQ(beta_quantile_fallback(&w), 0) << a << " " << b << " " << p;
        double want = boost::math::ibetac_inv(a, b, p);
        EXPECT_NEAR(1.0 - w.x, 1.0 - want, 1e-7 * (1.0 - want)) << a << " " << b << " " << p;
    }
    BetaWork w{};
    w.mode = BETA_MODE_QUANTILE_LOWER;
    w.a = 2;
    w.b = 1e-4;
    w.p_lower = 0.5;
    w.start = 0.5;
    EXPECT_EQ(beta_quantile_fallback(&w), 1);  // b below 0.001
}

}  // namespace

// Golden tables from mpmath (tools/reference/gamma_beta_tables.py).
namespace {

bool beta_row_tails(const csv_cases::Row& row, std::map<std::string, double>* out) {
    BetaWork w{};
    w.mode = BETA_MODE_TAILS;
    w.a = row.number("a");
    w.b = row.number("b");
    w.x = row.number("x");
    w.tol = 1e-15;
    if (beta_compute(&w) != 0) return false;
    (*out)["log_lower"] = w.log_lower;
    (*out)["log_upper"] = w.log_upper;
    double d = 0;
    if (beta_log_density(w.x, w.a, w.b, &d) != 0) return false;
    (*out)["log_density"] = d;
    return true;
}

// ln B and the (a - 1) ln x, (b - 1) ln(1 - x) terms cancel for large shapes: beyond the
// relative tolerance each row allows 1e-14 of the magnitude of those terms (scale).
TEST(BetaReference, LogTailsAndDensities) {
    csv_cases::run("numerics/core/testdata/beta_tails.csv",
                   {{"log_lower", 1e-12, 1e-15, "scale", 1e-14},
                    {"log_upper", 1e-12, 1e-15, "scale", 1e-14},
                    {"log_density", 1e-12, 1e-15, "scale", 1e-14}},
                   beta_row_tails);
}

// A shape of 1e-6: the tail rule then often takes the tail near 1 and forms the small one
// as its complement.
TEST(BetaReference, LogTailsOfTinyShapes) {
    csv_cases::run("numerics/core/testdata/beta_tails_tiny_shape.csv",
                   {{"log_lower", 3e-10, 1e-15, "scale", 1e-14},
                    {"log_upper", 3e-10, 1e-15, "scale", 1e-14},
                    {"log_density", 1e-12, 1e-15, "scale", 1e-14}},
                   beta_row_tails);
}

// Shapes of 1e-9 to 1e-4 beside ones of 0.5 to 50: where the side the mean picks holds nearly
// all the mass, the small tail came as 1 - I of it (2.4e-6 off at b = 1.1e-9, x = 0.81); it
// now comes from its own side's fraction where that settles promptly, up to 0.95 on the scale
// that puts the mass at 1 (mpmath, beta_mass_at_one_end.py).
TEST(BetaReference, LogTailsWithTheMassAtOneEnd) {
    csv_cases::run("numerics/core/testdata/beta_tails_mass_at_one_end.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15}}, beta_row_tails);
}

// The quantile of a row's shapes at its probability of its tail, with 1 - x beside it.
bool beta_row_quantile(const csv_cases::Row& row, std::map<std::string, double>* out) {
    BetaWork w{};
    w.a = row.number("a");
    w.b = row.number("b");
    w.tol = 1e-12;
    if (row.text("tail") == "lower") {
        w.mode = BETA_MODE_QUANTILE_LOWER;
        w.p_lower = row.number("p");
    } else {
        w.mode = BETA_MODE_QUANTILE_UPPER;
        w.p_upper = row.number("p");
    }
    if (beta_compute(&w) != 0) return false;
    (*out)["x"] = w.x;
    (*out)["one_minus_x"] = 1.0 - w.x;
    return true;
}

TEST(BetaReference, Quantiles) {
    csv_cases::run("numerics/core/testdata/beta_quantiles.csv",
                   {{"x", 1e-8, 1e-16}, {"one_minus_x", 1e-8, 1e-16}}, beta_row_quantile);
}

// Far out beside a huge second shape, and at tiny shapes whose quantiles lie far below 1e-8
// (tools/reference/beta_far_tail_tables.py: Newton's method on mpmath's incomplete beta).
// There 1 - w carries few or no digits of x, and the iteration's answers were off by orders
// of magnitude in the tail (or 0) with status 0.
TEST(BetaReference, QuantilesFarBesideAHugeShape) {
    csv_cases::run("numerics/core/testdata/beta_quantiles_far.csv", {{"x", 1e-8, 0.0}},
                   beta_row_quantile);
}

// Large shapes, from 300 against 1e9 to 3e9 each, at the centre and out to 20 spreads
// (tools/reference/beta_large_shape_tables.py: 40-digit power series). The rounding of x alone
// moves ln T by 1.1e-16 times x f(x)/T, which the cond columns carry relative to |ln T|. The
// driver answers every row; the expansion, wherever it reaches, agrees on its own.
TEST(BetaReference, LogTailsAtLargeShapes) {
    const std::vector<csv_cases::Check> checks = {
        {"log_lower", 2e-14, 1e-300, "", 0.0, "cond_lower"},
        {"log_upper", 2e-14, 1e-300, "", 0.0, "cond_upper"}};
    csv_cases::run("numerics/core/testdata/beta_tails_large_shape.csv", checks,
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       BetaWork w{};
                       w.mode = BETA_MODE_TAILS;
                       w.a = row.number("a");
                       w.b = row.number("b");
                       w.x = row.number("x");
                       if (beta_compute(&w) != 0) return false;
                       (*out)["log_lower"] = w.log_lower;
                       (*out)["log_upper"] = w.log_upper;
                       return true;
                   });
    int reached = 0;
    csv_cases::run("numerics/core/testdata/beta_tails_large_shape.csv", checks,
                   [&reached](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double lower = 0, upper = 0;
                       if (beta_tail_asymptotic(row.number("x"), row.number("a"), row.number("b"),
                                                &lower, &upper) != 0) {
                           (*out)["log_lower"] = row.number("log_lower");
                           (*out)["log_upper"] = row.number("log_upper");
                           return true;
                       }
                       ++reached;
                       (*out)["log_lower"] = lower;
                       (*out)["log_upper"] = upper;
                       return true;
                   });
    EXPECT_GT(reached, 50);
}

// The expansion keeps to its reach: small shapes, points beyond its series, the ends.
TEST(BetaCompute, AsymptoticTailsRefuseOutsideTheirReach) {
    struct Case { double x, a, b; } cases[] = {
        {0.5, 99, 1e4}, {0.5, 1e4, 50}, {0.9, 1000, 1000}, {0.0, 1e4, 1e4}, {1.0, 1e4, 1e4},
        {1e-300, 1e6, 1e9}};
    for (const Case& c : cases) {
        double lower = 7, upper = 7;
        EXPECT_EQ(beta_tail_asymptotic(c.x, c.a, c.b, &lower, &upper), 1) << c.a << " " << c.b;
        EXPECT_EQ(lower, 7);
        EXPECT_EQ(upper, 7);
    }
}

// Shapes to 1e300: the plain form's terms are each near the shapes while ln f is not (mpmath at
// 420 digits).
TEST(BetaReference, LogDensitiesAtHugeShapes) {
    csv_cases::run("numerics/core/testdata/beta_log_density_huge_shape.csv",
                   {{"log_density", 1e-13, 1e-13}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double d = 0;
                       if (beta_log_density(row.number("x"), row.number("a"), row.number("b"),
                                            &d) != 0)
                           return false;
                       (*out)["log_density"] = d;
                       return true;
                   });
}

// Upper-tail quantiles at large shapes, beyond 2^31 - 1 included (Newton on 40-digit tails).
TEST(BetaReference, QuantilesAtLargeShapes) {
    csv_cases::run("numerics/core/testdata/beta_quantiles_large_shape.csv",
                   {{"x", 1e-13, 1e-300}, {"one_minus_x", 1e-11, 1e-300}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       BetaWork w{};
                       w.mode = BETA_MODE_QUANTILE_UPPER;
                       w.a = row.number("a");
                       w.b = row.number("b");
                       w.p_upper = row.number("p");
                       w.tol = 1e-12;
                       if (beta_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       (*out)["one_minus_x"] = 1.0 - w.x;
                       return true;
                   });
}

// A tiny first shape with a lower tail above 1/2: the quantile, 8.46e-265, is far below what
// the upper-tail iteration's 1 - w can carry (40-digit tails; R 8.4628751407438e-265).
TEST(BetaCompute, TinyQuantileOfATinyFirstShape) {
    BetaWork w{};
    w.mode = BETA_MODE_QUANTILE_UPPER;
    w.a = 0.0010361055564831524;
    w.b = 16.522074229862262;
    w.p_upper = 0.46555786944174476;
    w.tol = 1e-12;
    ASSERT_EQ(beta_compute(&w), 0);
    EXPECT_NEAR(w.x, 8.4628751407451e-265, 1e-10 * 8.46e-265);
}

}  // namespace

namespace {

// Upper quantiles far below 1/2 where the lower tail is the larger one (a << b, p < 1/2),
// found as 1 - w of the mirrored law: the rounding of w near 1 had left some 1e-8 of x
// (mpmath, beta_settled.py); Newton steps in x settle them, to the rounding of the tails'
// logs carried into x (x_cond, some 7 at a = 0.003).
TEST(BetaQuantile, SmallQuantilesOfTheMirroredLawSettled) {
    csv_cases::run("numerics/core/testdata/beta_quantiles_settled.csv",
                   {{"x", 1e-12, 0.0, "", 0.0, "x_cond"}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       BetaWork w{};
                       w.mode = BETA_MODE_QUANTILE_UPPER;
                       w.a = row.number("a");
                       w.b = row.number("b");
                       w.p_upper = row.number("p");
                       w.tol = 1e-12;  // as the BETA handler gives it
                       if (beta_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       return true;
                   });
}

}  // namespace
