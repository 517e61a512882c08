#include "numerics/core/tdist.hpp"

#include "numerics/core/csv_cases.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "frame/host_records.hpp"

namespace {

// An upper-tail quantile request at the tolerance the T handler gives.
TdistWork upper_quantile_request(double df, double nc, double p) {
    TdistWork w{};
    w.mode = TDIST_MODE_QUANTILE_UPPER;
    w.df = df;
    w.nc = nc;
    w.p_upper = p;
    w.tol = 1e-14;
    return w;
}

TdistWork tails(double df, double nc, double x) {
    TdistWork w{};
    w.mode = TDIST_MODE_TAILS;
    w.df = df;
    w.nc = nc;
    w.x = x;
    w.tol = 1e-14;
    EXPECT_EQ(tdist_compute(&w), 0) << df << " " << nc << " " << x;
    return w;
}

int density(double df, double nc, double x, double* out) {
    TdistWork w{};
    w.mode = TDIST_MODE_DENSITY;
    w.df = df;
    w.nc = nc;
    w.x = x;
    int status = tdist_compute(&w);
    *out = w.log_density;
    return status;
}

TEST(TdistCompute, BadModesAndInputs) {
    for (int32_t mode : {0, 16, 0x11, -1}) {
        TdistWork w{};
        w.mode = mode;
        w.df = 3;
        w.x = 1;
        EXPECT_EQ(tdist_compute(&w), 1) << mode;
    }
    TdistWork w{};
    w.mode = TDIST_MODE_TAILS | TDIST_MODE_DENSITY;
    w.df = 0.3;  // a noncentral tail below 0.5 degrees of freedom is not computed
    w.nc = 1;
    w.x = 1;
    w.log_density = 5;
    EXPECT_EQ(tdist_compute(&w), 1);
    EXPECT_EQ(w.log_density, 5);  // a failure of the tails skips the density
}

// At x = 0 both tails are those of the normal at -delta.
TEST(TdistCompute, ZeroPointGivesNormalTails) {
    for (double nc : {-3.0, 0.0, 0.7, 12.0}) {
        TdistWork w = tails(2.5, nc, 0.0);
        double want = std::log(0.5 * std::erfc(nc / std::sqrt(2.0)));
        EXPECT_NEAR(w.log_lower, want, 1e-14 * std::fabs(want)) << nc;
        EXPECT_NEAR(w.log_upper, std::log(0.5 * std::erfc(-nc / std::sqrt(2.0))),
                    1e-13 * (1 + nc * nc)) << nc;
    }
}

// F(x; delta) = S(-x; -delta), and the routine gives x and delta back as it found them.
TEST(TdistCompute, NegativeNoncentralityByReflection) {
    for (auto [df, nc, x] : {std::tuple{3.0, 2.0, 1.5}, {10.0, 0.5, -4.0}, {1.0, 5.0, 40.0}}) {
        TdistWork a = tails(df, -nc, x);
        TdistWork b = tails(df, nc, -x);
        EXPECT_EQ(a.log_lower, b.log_upper);
        EXPECT_EQ(a.log_upper, b.log_lower);
        EXPECT_EQ(a.x, x);
        EXPECT_EQ(a.nc, -nc);
        EXPECT_EQ(a.reflected, 1);
    }
}

// A noncentral tail with 0.01 < df < 0.5 needs allow_small_df; the central tail never does.
TEST(TdistCompute, SmallDegreesOfFreedomForNoncentralTails) {
    TdistWork w{};
    w.mode = TDIST_MODE_TAILS;
    w.df = 0.3;
    w.nc = 1.0;
    w.x = 2.0;
    EXPECT_EQ(tdist_compute(&w), 1);
    w.allow_small_df = 1;
    ASSERT_EQ(tdist_compute(&w), 0);
    // mpmath, the defining integral at 30 digits
    EXPECT_NEAR(w.log_upper, -0.58580464445654617, 1e-12);
    w.df = 0.01;
    EXPECT_EQ(tdist_compute(&w), 1);
    TdistWork c = tails(0.3, 0.0, 2.0);
    EXPECT_LT(c.log_upper, 0.0);
}

// The two beta orientations meet at x = sqrt(df).
TEST(TdistCompute, CentralTailsContinuousAtSqrtDf) {
    for (double df : {1.0, 7.0, 1e4}) {
        double r = std::sqrt(df);
        TdistWork below = tails(df, 0.0, std::nextafter(r, 0.0));
        TdistWork above = tails(df, 0.0, std::nextafter(r, 2 * r));
        EXPECT_NEAR(below.log_upper, above.log_upper, 1e-14 * std::fabs(above.log_upper)) << df;
    }
}

TEST(TdistCompute, DensityRoutes) {
    double ld = 0;
    // x = 0: the closed form, for any df.
    ASSERT_EQ(density(0.2, 0.0, 0.0, &ld), 0);
    EXPECT_NEAR(ld, std::lgamma(0.6) - std::lgamma(0.1) - 0.5 * std::log(M_PI * 0.2), 1e-14);
    // |delta| >= 2 integrates, which needs df >= 0.5; below, the series serves where its
    // terms do not cancel (mpmath, Kummer's form), and across 0 from delta they do.
    ASSERT_EQ(density(0.3, 3.0, 1.0, &ld), 0);
    EXPECT_NEAR(ld, -2.3587238096918766, 1e-13);
    EXPECT_EQ(density(0.3, 5.0, -0.5, &ld), 1);
    EXPECT_EQ(density(0.3, 1.0, 1.0, &ld), 0);
    EXPECT_TRUE(std::isfinite(ld));
    // A point so small that y = x^2/(df + x^2) underflows leaves the beta log density
    // undefined: the integral gives the density there, which is that at 0.
    double at_zero = 0;
    ASSERT_EQ(density(5.0, 0.0, 0.0, &at_zero), 0);
    ASSERT_EQ(density(5.0, 0.0, 1e-170, &ld), 0);
    EXPECT_NEAR(ld, at_zero, 1e-13);
    ASSERT_EQ(density(5.0, 1.0, 0.0, &at_zero), 0);
    ASSERT_EQ(density(5.0, 1.0, 1e-170, &ld), 0);
    EXPECT_NEAR(ld, at_zero, 1e-13);
}

// The start lies on the side of 0 where the quantile is: S(0) = Phi(delta).
TEST(TdistCompute, InitialGuessOnTheQuantilesSide) {
    int moved = 0;
    for (double df : {0.5, 1.0, 3.0, 30.0}) {
        for (double nc : {-4.0, -1.0, 0.0, 0.5, 2.0, 6.0}) {
            for (double p : {1e-10, 0.01, 0.3, 0.5, 0.7, 0.975, 0.999999}) {
                TdistWork w{};
                w.df = df;
                w.nc = nc;
                w.p_upper = p;
                QuantileSolverState s{};
                s.user = &w;
                ASSERT_EQ(tdist_initial_guess(&s), 0);
                bool negative = 0.5 * std::erfc(-nc / std::sqrt(2.0)) < p;
                EXPECT_EQ(s.start < 0.0, negative) << df << " " << nc << " " << p;
                EXPECT_NE(s.start, 0.0);
                EXPECT_GT(s.grow, 1.0);
                EXPECT_LT(s.shrink, 1.0);
                // The usual factors, but from the power-law start on the other side of 0 from
                // delta.
                if (nc * nc <= df && (nc == 0.0 || (nc > 0.0) != negative)) {
                    EXPECT_EQ(s.grow, 1.5);
                    EXPECT_EQ(s.shrink, 0.7);
                }
                if (std::fabs(s.start) == 1.0) ++moved;
            }
        }
    }
    EXPECT_GT(moved, 0);  // some Cornish-Fisher starts had the wrong sign
}

// Where delta dominates, the start is delta/W_p from the chi-square quantile: close to the
// answer on both sides of the median and for either sign of delta (some of these failed from
// the normal approximation's start, or walked 30 expansions from 1).
TEST(TdistCompute, LargeNoncentralityStartsFromTheChiSquareQuantile) {
    struct Case {
        double df, nc, p;
    };
    for (const Case& c : {Case{5.0, 1e3, 1e-12}, Case{5.0, 1e3, 0.5}, Case{10.0, 1e3, 1e-8},
                          Case{1e4, -1e3, 1.0 - 1e-12}, Case{1.0, 1e4, 0.9},
                          Case{5.0, -1e5, 1e-12}, Case{100.0, 1e4, 1e-300}}) {
        TdistWork w{};
        w.df = c.df;
        w.nc = c.nc;
        w.p_upper = c.p;
        w.tol = 1e-14;
        QuantileSolverState s{};
        s.user = &w;
        ASSERT_EQ(tdist_initial_guess(&s), 0);
        const double start = s.start;
        w = upper_quantile_request(c.df, c.nc, c.p);
        ASSERT_EQ(tdist_compute(&w), 0) << c.df << " " << c.nc << " " << c.p;
        EXPECT_LT(std::fabs(start / w.x - 1.0), 0.05) << c.df << " " << c.nc << " " << c.p;
        // The answer's smaller tail is p (or 1 - p), to the solver's logit tolerance.
        TdistWork t{};
        t.mode = TDIST_MODE_TAILS;
        t.df = c.df;
        t.nc = c.nc;
        t.x = w.x;
        t.tol = 1e-14;
        ASSERT_EQ(tdist_compute(&t), 0);
        const bool upper = c.p < 0.5;
        const double want = upper ? std::log(c.p) : std::log1p(-c.p);
        EXPECT_NEAR(upper ? t.log_upper : t.log_lower, want, 1e-7 * std::max(1.0, std::fabs(want)))
            << c.df << " " << c.nc << " " << c.p;
    }
}

// Central quantiles at degrees of freedom below 0.02, where S(x) ~ x^-df: the search in x
// could not bracket them (1e57 at df 0.012) nor settle near the median, and failed. Values:
// mpmath, the root in ln |x| of S = I_(df/(df + x²))(df/2, 1/2)/2 at 40 digits.
TEST(TdistCompute, CentralQuantilesAtTinyDegreesOfFreedom) {
    struct Case {
        double df, p, x;
    };
    const Case cases[] = {
        {0.012, 0.5178511702149955, -1.1360929219361188}, {0.012, 0.3, 1.6907561209481128e+17},
        {0.012, 0.9, -9.7316286505997385e+56},           {0.012, 0.1, 9.7316286505997385e+56},
        {0.005, 0.5178511702149955, -50.947395858954635}, {0.005, 0.3, 8.3003166760521682e+42},
        {0.005, 0.9, -2.2046802212591584e+138},          {0.005, 0.1, 2.2046802212591584e+138},
        {0.001, 0.5178511702149955, -97282735981260.965}, {0.001, 0.3, 1.1166011909601053e+220},
    };
    for (const Case& c : cases) {
        TdistWork w = upper_quantile_request(c.df, 0.0, c.p);
        ASSERT_EQ(tdist_compute(&w), 0) << c.df << " " << c.p;
        // S moves by df·dx/x: the quantile is conditioned by 1/df.
        EXPECT_NEAR(w.x, c.x, 1e-10 / c.df * std::fabs(c.x)) << c.df << " " << c.p;
    }
}

TEST(TdistCompute, QuantileFailures) {
    for (double p : {0.0, 0.99999999, 1.0}) {
        TdistWork w{};
        w.mode = TDIST_MODE_QUANTILE_LOWER;
        w.df = 3;
        w.p_lower = p;
        EXPECT_EQ(tdist_compute(&w), 1) << p;
    }
    TdistWork w{};
    w.mode = TDIST_MODE_QUANTILE_LOWER;
    w.df = 1e-9;
    w.p_lower = 0.3;
    EXPECT_EQ(tdist_compute(&w), 1);
    // df = 0.05 at 1e-300: the quantile, near 1e6000, is no double.
    TdistWork u{};
    u.mode = TDIST_MODE_QUANTILE_UPPER;
    u.df = 0.05;
    u.p_upper = 1e-300;
    u.tol = 1e-14;
    EXPECT_EQ(tdist_compute(&u), 1);
    EXPECT_TRUE(is_missing_value_bits(u.x));
    EXPECT_EQ(u.mode, TDIST_MODE_QUANTILE_UPPER);
}

// Above the median where the target ln S is within 1e-8 of 0: a wide expansion from the start
// lands where ln S rounds to 0, and the solver's clamp of ln S stalled the secant (all four
// failed). References: at df 1e6 Brent's method on the integral over the normal variable
// (scipy's quad of the normal density times the gamma tails, to 1e-13); at df 5 mpmath's
// integral over the chi-square variable (tdist_tables.nc_log_tails) at 40 digits. The solver
// settles the logit to 1.05e-8 of its size: in x 1e-10 at df 1e6, and 7.5e-7 near 0 at df 5.
TEST(TdistCompute, QuantilesWhereTheUpperTailRoundsTo1) {
    struct Case {
        double df, nc, p, x, rel;
    };
    const Case cases[] = {
        {1e6, 1000, 0.99999999999900002, 991.408080505973, 1e-10},
        {1e6, -1000, 0.99999998999999995, -1006.8884785103774, 1e-10},
        {1e6, -1000, 0.99999999999900002, -1008.6392105673505, 1e-10},
        {5, 8, 0.999999999999999, 0.060088699679840306, 1e-6},
    };
    for (const Case& c : cases) {
        TdistWork w = upper_quantile_request(c.df, c.nc, c.p);
        ASSERT_EQ(tdist_compute(&w), 0) << c.df << " " << c.nc << " " << c.p;
        EXPECT_NEAR(w.x, c.x, c.rel * std::fabs(c.x)) << c.df << " " << c.nc << " " << c.p;
    }
}

}  // namespace

// Golden tables from mpmath, with R as the cross-check (tools/reference/tdist_tables.py).
namespace {

bool row_tails(const csv_cases::Row& row, std::map<std::string, double>* out) {
    TdistWork w{};
    w.mode = TDIST_MODE_TAILS;
    w.df = row.number("df");
    w.nc = row.number("nc");
    w.x = row.number("x");
    w.tol = 1e-14;  // as the T handler gives it
    if (tdist_compute(&w) != 0) return false;
    (*out)["log_lower"] = w.log_lower;
    (*out)["log_upper"] = w.log_upper;
    return true;
}

TEST(TdistReference, CentralLogTails) {
    csv_cases::run("numerics/core/testdata/tdist_tails_central.csv",
                   {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}}, row_tails);
}

TEST(TdistReference, NoncentralLogTails) {
    csv_cases::run("numerics/core/testdata/tdist_tails_noncentral.csv",
                   {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}}, row_tails);
}

TEST(TdistReference, LogDensities) {
    csv_cases::run("numerics/core/testdata/tdist_densities.csv",
                   {{"log_density", 1e-12, 1e-15, "cancel", 1e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double ld = 0;
                       if (density(row.number("df"), row.number("nc"), row.number("x"), &ld) != 0)
                           return false;
                       (*out)["log_density"] = ld;
                       return true;
                   });
}

// Upper-tail rows through the solver (bit 8), lower-tail rows through the own search (bit 4).
// Both settle on the logit to 1.05e-8 of max(1, |logit|), which x_scale carries into x.
TEST(TdistReference, Quantiles) {
    csv_cases::run("numerics/core/testdata/tdist_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "x_scale", 1.1e-8}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TdistWork w{};
                       w.df = row.number("df");
                       w.nc = row.number("nc");
                       w.tol = 1e-14;
                       if (row.text("tail") == "lower") {
                           w.mode = TDIST_MODE_QUANTILE_LOWER;
                           w.p_lower = row.number("p");
                       } else {
                           w.mode = TDIST_MODE_QUANTILE_UPPER;
                           w.p_upper = row.number("p");
                       }
                       if (tdist_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       return true;
                   });
}

}  // namespace

// Far out: |x| to 1e300 and the noncentral density integral's ordinary places (mpmath, the
// Kummer form at up to 400 digits or the defining integral; tools/reference/tdist_tables.py
// far_density far_tails beyond), and the rows once kept apart as beyond the method.
namespace {

bool row_density(const csv_cases::Row& row, std::map<std::string, double>* out) {
    double ld = 0;
    if (density(row.number("df"), row.number("nc"), row.number("x"), &ld) != 0) return false;
    (*out)["log_density"] = ld;
    return true;
}

TEST(TdistReference, LogDensitiesFarOut) {
    // ... and at |delta| from 1e3 to 1e7 (tools/reference/tdist_density_huge_delta.py): far
    // below delta the adaptive integral failed (the gamma grid answers), about it and beyond it
    // its terms of the size of delta left 2.7e-11 of ln f (the normal-variable form answers).
    for (const char* table : {"numerics/core/testdata/tdist_densities_far.csv",
                              "numerics/core/testdata/tdist_densities_beyond_method.csv",
                              "numerics/core/testdata/tdist_densities_huge_delta.csv"}) {
        csv_cases::run(table, {{"log_density", 1e-12, 1e-15, "cancel", 1e-15}}, row_density);
    }
}

// |delta| from 1e3 to 1e4 across 0, near it on delta's side and far beyond delta, where the
// adaptive integral took up to milliseconds (the grids answer once it runs past its budget),
// and df 1/2 across 0 from delta -5.07e7, where no form answered
// (tools/reference/tdist_density_huge_delta.py grid; mpmath at 40 digits checked at 60).
TEST(TdistReference, LogDensitiesHugeDeltaGrids) {
    csv_cases::run("numerics/core/testdata/tdist_densities_huge_delta_grid.csv",
                   {{"log_density", 2e-14, 1e-15, "cancel", 1e-15}}, row_density);
}

// Noncentral densities at df from 2e7 to 1.7e308 (mpmath at 40 + log10(df) digits, the defining
// integral over sqrt(chi2/df); tdist_tables.py large_df): the standardized integral's domain.
TEST(TdistReference, LogDensitiesLargeDf) {
    csv_cases::run("numerics/core/testdata/tdist_densities_large_df.csv",
                   {{"log_density", 1e-12, 1e-15, "cancel", 1e-15}}, row_density);
}

TEST(TdistReference, LogTailsFarOut) {
    for (const char* table : {"numerics/core/testdata/tdist_tails_far.csv",
                              "numerics/core/testdata/tdist_tails_central_beyond_method.csv"}) {
        csv_cases::run(table, {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}},
                       row_tails);
    }
}

// Noncentral tails at delta from 13 to 1e5 and -30, -1e3, df 0.7 to 1e4, at the quantiles from
// 1e-300 to 1 - 1e-9 (mpmath at 40 digits, the integral over the chi-square variable, every
// fourth row checked against the integral over the normal variable;
// tools/reference/tdist_moderate_delta.py): the normal-variable grid's domain, with the
// gamma-variable integral where the grid declines.
TEST(TdistReference, LogTailsAtModerateDelta) {
    csv_cases::run("numerics/core/testdata/tdist_tails_moderate_delta.csv",
                   {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}}, row_tails);
}

// Noncentral tails at df from 250 to 1e8, delta -30 to 30, at the quantiles from 1e-300 to
// 1 - 1e-9 (mpmath at 40 digits, the integral over the chi-square variable, every third row with
// x > 0 and df up to 1e5 checked against the integral over the normal variable;
// tools/reference/tdist_large_df.py): where x stays within a few df^(1/2) of 0, the grid over
// the gamma variable.
// And far out on the side away from a negative delta (or at delta 0.02) at df 1.3 to 120, p
// 1e-300 to 1e-30, where the adaptive integral took some 100 us a tail.
TEST(TdistReference, LogTailsOnTheGammaGrid) {
    for (const char* table : {"numerics/core/testdata/tdist_tails_large_df.csv",
                              "numerics/core/testdata/tdist_tails_gamma_grid_small_df.csv"}) {
        csv_cases::run(table, {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}},
                       row_tails);
    }
}

}  // namespace

// Upper quantiles from 1e-8 to 1e-300 (mpmath, Newton on the log tail; tdist_tables.py
// far_quantiles). The solver settles the logit to 1.05e-8 of max(1, |logit|); far out the
// log tail falls by about (df + 1)x²/(df + x²) per unit of ln x, which carries that into x.
TEST(TdistReference, QuantilesFarOut) {
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(
             "numerics/core/testdata/tdist_quantiles_far.csv"))) {
        TdistWork w = upper_quantile_request(row.number("df"), row.number("nc"), row.number("p"));
        ASSERT_EQ(tdist_compute(&w), 0) << row.describe();
        const double want = row.number("x"), df = w.df, lp = std::fabs(std::log(w.p_upper));
        const double slope = (df + 1.0) / (1.0 + df / want / want);
        const double rel = 2.2e-8 * std::max(1.0, lp) / slope;
        EXPECT_LE(std::fabs(w.x - want), rel * std::fabs(want)) << row.describe();
    }
}

// Quantiles at delta from 1e5 to 1e12 and -1e7, -1e11, df 1 to 1e3, p from 1e-12 to
// 1 - 1e-9 (mpmath at 40 digits on the integral over the normal variable;
// tools/reference/tdist_huge_delta.py). The gamma-variable integral failed from delta near
// 1e8, and the start failed at p near 1 from 1e5.
TEST(TdistReference, QuantilesAtHugeDelta) {
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(
             "numerics/core/testdata/tdist_quantiles_huge_delta.csv"))) {
        TdistWork w = upper_quantile_request(row.number("df"), row.number("nc"), row.number("p"));
        ASSERT_EQ(tdist_compute(&w), 0) << row.describe();
        // The solver settles the logit to about 1.05e-8 of max(1, |logit|).
        const double want = row.number("x"), p = w.p_upper;
        const double rel = 1.1e-8 * std::max(1.0, std::fabs(std::log(p / (1.0 - p))));
        EXPECT_LE(std::fabs(w.x - want), rel * std::fabs(want)) << row.describe();
    }
}

// p from 1 - 1e-8 to 1 - 1.1e-12 at df from 2.6e4 to 8.2e6 and |delta| from 228 to 3014, where
// ln S rounds to 0 some sd below the quantile (Boost.Math in long double, checked against
// mpmath): each start's solve on ln S read the clamp's logit there and stalled or overshot,
// and the solve on ln F finds them.
TEST(TdistReference, QuantilesNearOneAtLargeDelta) {
    csv_cases::run("numerics/core/testdata/tdist_quantiles_near_one.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TdistWork w = upper_quantile_request(row.number("df"), row.number("nc"),
                                                            row.number("p"));
                       if (tdist_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       return true;
                   });
}

// Log tails at huge delta against the same mpmath integral (tdist_huge_delta.py's log_tails).
TEST(TdistReference, TailsAtHugeDelta) {
    struct Case {
        double df, nc, x, log_lower, log_upper;
    };
    const Case cases[] = {
        {6, 1833081669.0811441, 1.94e9, -0.69530681292590263, -0.69099220215690009},
        {6, 1833081669.0811441, 6.2e8, -20.307744665783656, -1.5151601939016282e-9},
        {1000, 1e12, 1.2e12, -8.4989088801654566e-15, -32.39883860669353},
        {1, 1e10, 1e20, -7.9788456083469634e-11, -23.251642282585184},
        {6, -1833081669.0811441, -1.94e9, -0.69099220215690009, -0.69530681292590263},
    };
    for (const Case& c : cases) {
        TdistWork w{};
        w.mode = TDIST_MODE_TAILS;
        w.df = c.df;
        w.nc = c.nc;
        w.x = c.x;
        w.tol = 1e-14;
        ASSERT_EQ(tdist_compute(&w), 0) << c.nc << " " << c.x;
        EXPECT_NEAR(w.log_lower, c.log_lower, 1e-12 * std::fabs(c.log_lower)) << c.nc << " " << c.x;
        EXPECT_NEAR(w.log_upper, c.log_upper, 1e-12 * std::fabs(c.log_upper)) << c.nc << " " << c.x;
    }
}

// On the other side of 0 from delta at df 0.5 to 200 and delta 0.5 to 12 (either sign), x from
// -0.05 to -1e12, where the lower tail falls like |x|^-df (mpmath at 40 digits, the integral
// over the normal variable checked against the one over the chi-square variable or far out
// against the moment series; tools/reference/tdist_opposite_side.py tails). These took about
// 100 us each over the chi-square variable, 3 to 40 us on the grid in ln u.
TEST(TdistReference, LogTailsOnTheOtherSide) {
    csv_cases::run("numerics/core/testdata/tdist_tails_opposite_side.csv",
                   {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}}, row_tails);
}

// Quantiles there from upper-tail probabilities 1 - 1e-3 to 1 - 1e-12 and their mirror images,
// df 0.5 to 200 (tdist_opposite_side.py quantiles): these took up to 10 ms, and many failed,
// where the fine expansions from a start moved to -1 could not reach |x| up to 1e28. The solver settles the logit to
// about 1.05e-8 of max(1, |logit|), so the answer's smaller tail is compared with the one at
// the reference point (both from the tails checked above).
TEST(TdistReference, QuantilesOnTheOtherSide) {
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(
             "numerics/core/testdata/tdist_quantiles_opposite_side.csv"))) {
        const double df = row.number("df"), nc = row.number("nc"), want = row.number("x");
        TdistWork w = upper_quantile_request(df, nc, row.number("p"));
        ASSERT_EQ(tdist_compute(&w), 0) << row.describe();
        ASSERT_EQ(w.x < 0.0, want < 0.0) << row.describe();
        const TdistWork got = tails(df, nc, w.x), ref = tails(df, nc, want);
        const double lg = nc > 0.0 ? got.log_lower : got.log_upper;
        const double lr = nc > 0.0 ? ref.log_lower : ref.log_upper;
        EXPECT_LE(std::fabs(lg - lr), 2.2e-8 * std::max(1.0, std::fabs(lr))) << row.describe();
        // In x: far out d ln F/d ln|x| is about -df.
        if (std::fabs(want) > 1e3) {
            EXPECT_LE(std::fabs(w.x / want - 1.0), 2.2e-8 * std::fabs(lr) / df) << row.describe();
        }
    }
}

// Far above a huge delta (1e6 to 1e15, x up to 1e300), where the chi-square point of the
// integral over the normal variable underflows: the tail is the chi-square law's leading power
// (mpmath at 50 digits on the integral with its own incomplete gamma;
// tools/reference/tdist_far_power.py). Every method declined these points before, and the
// quantiles there failed.
TEST(TdistReference, LogTailsFarAboveHugeDelta) {
    csv_cases::run("numerics/core/testdata/tdist_tails_far_power.csv",
                   {{"log_upper", 1e-13, 1e-16}}, row_tails);
}

// Quantiles there, p 1e-300 to 1e-50, df 0.5 to 1e3 (SQUANTILE('T', 4.98e-188, 1.235, 8.07e11)
// and SQUANTILE('T', 9.6e-270, 1, 3.79e10) failed), and upper-tail probabilities within 2^-52
// of 1, at or above the solver's clamp of ln S, where every point near the root read as the
// target (at 1 - 2^-52, df 100, delta 0.5 the answer was -13.49, F there 2.5e-26; 1 - 2^-53
// failed), from the mirror. The solver settles the logit to about 1.05e-8 of max(1, |logit|);
// ln S falls like -df ln x far out, so x to that over min(df, 1).
TEST(TdistReference, QuantilesFarAboveHugeDelta) {
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(
             "numerics/core/testdata/tdist_quantiles_far_power.csv"))) {
        const double df = row.number("df"), p = row.number("p"), want = row.number("x");
        TdistWork w = upper_quantile_request(df, row.number("nc"), p);
        ASSERT_EQ(tdist_compute(&w), 0) << row.describe();
        const double logit = std::fabs(std::log(p) - std::log1p(-p));
        const double rel = 1.1e-8 * std::max(1.0, logit) / std::min(df, 1.0);
        EXPECT_LE(std::fabs(w.x / want - 1.0), rel) << row.describe();
    }
    // Beyond the largest double: a clean failure at once (these took 4 to 7 ms).
    for (double d : {1e9, 1e12, 1e15}) {
        TdistWork w = upper_quantile_request(0.5, d, 1e-150);
        EXPECT_EQ(tdist_compute(&w), 1) << d;
        EXPECT_TRUE(is_missing_value_bits(w.x)) << d;
    }
}

namespace {

// Beyond 2^31 - 1 degrees of freedom, to 1e300: the tails had failed there, and from 1e15 on
// they are the normal ones about delta with their term in 1/df (tdist_huge_df.py: mpmath's
// integral over chi2_df/df of the normal tail, 50 digits).
TEST(TdistReference, LogTailsAtHugeDf) {
    csv_cases::run("numerics/core/testdata/tdist_tails_huge_df.csv",
                   {{"log_lower", 1e-12, 1e-16}, {"log_upper", 1e-12, 1e-16}}, row_tails);
}

// Their quantiles (the secant on the same integral), to the solver's 1.05e-8 of
// max(1, |logit|) carried into x by the logit's slope, about |x - delta| (at least 1.6) in the
// normal limit, or 1.05e-8 of x where its step test stops it.
TEST(TdistReference, QuantilesAtHugeDf) {
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(
             "numerics/core/testdata/tdist_quantiles_huge_df.csv"))) {
        const double p = row.number("p");
        TdistWork w = upper_quantile_request(row.number("df"), row.number("nc"), p);
        ASSERT_EQ(tdist_compute(&w), 0) << row.describe();
        const double want = row.number("x");
        const double logit = std::log(1.0 - p) - std::log(p);
        const double slope = std::max(1.6, std::fabs(want - row.number("nc")));
        const double tol = std::max(2.2e-8 * std::max(1.0, std::fabs(logit)) / slope,
                                    1.1e-8 * std::fabs(want));
        EXPECT_LE(std::fabs(w.x - want), tol) << row.describe();
    }
}

// Central log densities there: the beta form at a shape of df/2 had lost digits from 1e15 and
// failed at 1e300.
TEST(TdistReference, CentralLogDensitiesAtHugeDf) {
    csv_cases::run("numerics/core/testdata/tdist_densities_huge_df.csv",
                   {{"log_density", 1e-14, 1e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double ld = 0;
                       if (density(row.number("df"), row.number("nc"), row.number("x"), &ld) != 0)
                           return false;
                       (*out)["log_density"] = ld;
                       return true;
                   });
}

}  // namespace
