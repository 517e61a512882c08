#include "numerics/core/fdist.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"

namespace {

FdistWork tails_at(double df1, double df2, double nc, double x) {
    FdistWork w{};
    w.mode = FDIST_MODE_TAILS;
    w.df1 = df1;
    w.df2 = df2;
    w.nc = nc;
    w.x = x;
    return w;
}

// An upper-tail quantile request.
FdistWork upper_quantile_request(double df1, double df2, double nc, double p) {
    FdistWork w{};
    w.mode = FDIST_MODE_QUANTILE_UPPER;
    w.df1 = df1;
    w.df2 = df2;
    w.nc = nc;
    w.p_upper = p;
    return w;
}

bool row_tails(const csv_cases::Row& row, std::map<std::string, double>* out) {
    FdistWork w = tails_at(row.number("df1"), row.number("df2"), row.number("nc"),
                           row.number("x"));
    w.mode = FDIST_MODE_TAILS | FDIST_MODE_DENSITY;
    if (fdist_compute(&w) != 0) return false;
    (*out)["log_lower"] = w.log_lower;
    (*out)["log_upper"] = w.log_upper;
    (*out)["log_density"] = w.log_density;
    return true;
}

bool row_log_tails(const csv_cases::Row& row, std::map<std::string, double>* out) {
    FdistWork w = tails_at(row.number("df1"), row.number("df2"), row.number("nc"),
                           row.number("x"));
    if (fdist_compute(&w) != 0) return false;
    (*out)["log_lower"] = w.log_lower;
    (*out)["log_upper"] = w.log_upper;
    return true;
}

bool row_upper_quantile(const csv_cases::Row& row, std::map<std::string, double>* out) {
    FdistWork w = upper_quantile_request(row.number("df1"), row.number("df2"), row.number("nc"),
                                         row.number("p"));
    if (fdist_compute(&w) != 0) return false;
    (*out)["x"] = w.x;
    return true;
}

bool row_log_density(const csv_cases::Row& row, std::map<std::string, double>* out) {
    double v = 0.0;
    if (fdist_log_density(row.number("x"), row.number("df1"), row.number("df2"),
                          row.number("nc"), &v) != 0)
        return false;
    (*out)["log_density"] = v;
    return true;
}

bool row_quantile(const csv_cases::Row& row, std::map<std::string, double>* out) {
    FdistWork w{};
    w.df1 = row.number("df1");
    w.df2 = row.number("df2");
    w.nc = row.number("nc");
    if (row.text("tail") == "upper") {
        w.mode = FDIST_MODE_QUANTILE_UPPER;
        w.p_upper = row.number("p");
    } else {
        w.mode = FDIST_MODE_QUANTILE_LOWER;
        w.p_lower = row.number("p");
    }
    if (fdist_compute(&w) != 0) return false;
    (*out)["x"] = w.x;
    return true;
}

TEST(FdistReference, CentralTailsAndDensities) {
    csv_cases::run("numerics/core/testdata/fdist_central_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   row_tails);
}

TEST(FdistReference, NoncentralTailsAndDensities) {
    csv_cases::run("numerics/core/testdata/fdist_noncentral_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   row_tails);
}

// Noncentralities from 2000 to 3e4 from the centre out to ln F near -15000: the smaller tail's
// own Poisson mixture where its walk is short, the integral beyond (the lower tails of
// df2 = 1.5, whose sum runs down to j = 0).
TEST(FdistReference, NoncentralTailsFromTheCentreToFarTails) {
    csv_cases::run("numerics/core/testdata/fdist_noncentral_wide_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   row_tails);
}

// Noncentralities from 1e4 to 1e9 with a large df2, from the centre out to ln F or ln S near
// -300, against the integral over the numerator in mpmath: the contour integral, whose cost
// does not grow with nc (the integral over the numerator here carried some 1e-16 z of its
// Bessel factor, 2e-8 at nc = 1e8). Tails only: the density's mixture stops at 1001 terms.
TEST(FdistReference, NoncentralTailsOfLargeNoncentrality) {
    csv_cases::run("numerics/core/testdata/fdist_large_nc_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       FdistWork w = tails_at(row.number("df1"), row.number("df2"),
                                              row.number("nc"), row.number("x"));
                       if (fdist_compute(&w) != 0) return false;
                       (*out)["log_lower"] = w.log_lower;
                       (*out)["log_upper"] = w.log_upper;
                       return true;
                   });
}

// Noncentralities from 1e3 to 1e9 with df2 from 0.5 to 100, where the denominator is spread
// wider than the numerator, from the centre out to ln F or ln S near -690 where x reaches, and
// quantiles from p = 0.5 to 1e-300 and near 1 - 1e-10, against the integral over the
// numerator in mpmath: the moment series of the denominator's gamma tail (the integral over
// the numerator here took some 50 Bessel and gamma evaluations per tail and, from nc near 1e8,
// carried its Bessel factor's rounding: quantiles off by up to 4e-6).
TEST(FdistReference, NoncentralSmallDenominatorAtLargeNoncentrality) {
    csv_cases::run("numerics/core/testdata/fdist_small_df2_large_nc_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15}}, row_log_tails);
    csv_cases::run("numerics/core/testdata/fdist_small_df2_large_nc_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_upper_quantile);
}

// df2 from 2^-10 to 1/2 at nc from 1e3 to 1e8, where the law spans hundreds of decades: tails
// about the lower-tail quantiles and the upper-tail quantiles of p above 1/2 (mpmath). The
// cube-root start lay there up to e^17 below the quantile, or was no start at all: calls of up
// to 28 ms through the far lower tail's integral, many failed, now a start from the limit form.
TEST(FdistReference, NoncentralTinyDenominatorAtLargeNoncentrality) {
    csv_cases::run("numerics/core/testdata/fdist_tiny_df2_large_nc_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15}}, row_log_tails);
    csv_cases::run("numerics/core/testdata/fdist_tiny_df2_large_nc_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_upper_quantile);
}

// Densities at df2 from 0.0014 to 0.45 and nc from 2e6 to 4e8 about the same points (mpmath):
// the denominator's density averaged through the numerator's moments, where the Poisson
// mixture of beta densities ran to thousands of terms (20 us to 0.5 ms) or, beyond its cap
// near nc = 5e7, failed.
TEST(FdistReference, NoncentralTinyDenominatorDensities) {
    csv_cases::run("numerics/core/testdata/fdist_tiny_df2_large_nc_densities.csv",
                   {{"log_density", 1e-12, 1e-15}}, row_log_density);
}

// Densities at nc from 1e7 to 6e8 with df2 from 1e4 to 1e6, from the centre out to ln f near
// -60 (mpmath): the tails' contour differentiated in x, where the Poisson mixture of beta
// densities ran to thousands of terms (up to 0.5 ms) or, beyond its cap near nc = 5e7, failed.
TEST(FdistReference, NoncentralDensitiesAtLargeNoncentrality) {
    csv_cases::run("numerics/core/testdata/fdist_large_nc_densities.csv",
                   {{"log_density", 1e-12, 1e-15}}, row_log_density);
}

// Densities at nc from 1e20 to 1e300, from the centre of the law down to x near 1e-300, where
// ln f reaches -nc/2 (mpmath: the numerator tilted by e^(-tN), its moment by Kummer's
// function): the Poisson mixture of beta densities ran there past its cap and failed after some
// 1.3 ms; the tilted numerator answers.
TEST(FdistReference, NoncentralDensitiesAtHugeNoncentrality) {
    csv_cases::run("numerics/core/testdata/fdist_huge_nc_densities.csv",
                   {{"log_density", 1e-14, 1e-15}}, row_log_density);
}

// Densities at df2 from 1e6 to 1e9 and nc from 2e4 to 1e7 at quantiles of p across the range
// (Boost.Math in long double, checked against mpmath where that settles): the mixture peaks
// near sqrt(y nc df2/4), with terms wider than the cap it had (which grew only with y nc/2),
// and failed.
TEST(FdistReference, NoncentralDensitiesAtLargeDenominator) {
    csv_cases::run("numerics/core/testdata/fdist_large_df2_densities.csv",
                   {{"log_density", 1e-12, 1e-12}}, row_log_density);
}

// Central densities with a degree of freedom beyond 2^31 - 1 (to 1e300), near 1 within some 12
// spreads and far out (mpmath at log10 df + 60 digits): through the beta point the law, a few
// ulps of 1 wide, lost what decides the density (ln f off by orders of magnitude); Stirling's
// form about x = 1 keeps it.
TEST(FdistReference, CentralDensitiesAtHugeDegreesOfFreedom) {
    csv_cases::run("numerics/core/testdata/fdist_huge_df_densities.csv",
                   {{"log_density", 1e-13, 1e-14}}, row_log_density);
}

// Far upper tails (p from 1e-100 to 1e-308) at df2 from 1.8e6 to 2.2e7 and nc below 500, where
// the series' beta term leaves the double range: the upper tail's own mixture (the integral over
// the numerator crawled there to its point cap for some 20 ms and failed).
TEST(FdistReference, NoncentralFarUpperTailsAtLargeDenominator) {
    csv_cases::run("numerics/core/testdata/fdist_large_df2_far_upper_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_upper_quantile);
}

// p from 1 - 1e-8 to 1 - 1.1e-12 at df2 from 1.2e7 to 1.6e9 and nc from 2e4 to 6e6, where the law
// is so concentrated that ln S rounds to 0 a few percent below the quantile (Boost.Math in
// long double, checked against mpmath): the solve on ln S overshot from there or stalled, and
// the one on ln F finds them.
TEST(FdistReference, NoncentralQuantilesNearOne) {
    csv_cases::run("numerics/core/testdata/fdist_quantiles_near_one.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_upper_quantile);
}

TEST(FdistReference, CentralQuantiles) {
    csv_cases::run("numerics/core/testdata/fdist_central_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

TEST(FdistReference, NoncentralQuantiles) {
    csv_cases::run("numerics/core/testdata/fdist_noncentral_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

// Degrees of freedom from 1e9 to 1e300 on either side and both, and about 2^31 - 1 (mpmath
// quadrature of the law of ln X, tools/reference/fdist_huge_df_tables.py). The quantile within
// the solver's tolerance on the logit L = ln F - ln S, which moves x by 1.05e-8·|L|·F·S/(x f)
// relatively; the log tails and density where the double x leaves them well conditioned
// (tail_cond = |d ln T/d ln x| of the smaller tail below 1e3), with that conditioning's share
// of the rounding of x on top.
TEST(FdistReference, HugeDegreesOfFreedom) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/core/testdata/fdist_huge_df.csv"));
    EXPECT_GT(rows.size(), 100u);
    for (const csv_cases::Row& row : rows) {
        const double d1 = row.number("df1"), d2 = row.number("df2"), nc = row.number("nc");
        const double x = row.number("x"), lf = row.number("log_lower");
        const double ls = row.number("log_upper"), ld = row.number("log_density");
        FdistWork q = upper_quantile_request(d1, d2, nc, row.number("p"));
        ASSERT_EQ(fdist_compute(&q), 0) << row.describe();
        const double cond = std::fmax(1.0, std::fabs(lf - ls) * std::exp(lf + ls - ld - std::log(x)));
        EXPECT_NEAR(q.x, x, 1.1e-8 * cond * x + 4.5e-16 * x) << row.describe();

        const double tail_cond = row.number("tail_cond");
        if (!(tail_cond < 1e3)) continue;
        FdistWork t = tails_at(d1, d2, nc, x);
        t.mode = FDIST_MODE_TAILS;
        ASSERT_EQ(fdist_compute(&t), 0) << row.describe();
        const double shift = 4.5e-16 * tail_cond;
        EXPECT_NEAR(t.log_lower, lf, 1e-12 * std::fabs(lf) + shift + 1e-300) << row.describe();
        EXPECT_NEAR(t.log_upper, ls, 1e-12 * std::fabs(ls) + shift + 1e-300) << row.describe();
        double v = 0.0;
        ASSERT_EQ(fdist_log_density(x, d1, d2, nc, &v), 0) << row.describe();
        EXPECT_NEAR(v, ld, 1e-12 * std::fabs(ld) + 1e-13 + shift) << row.describe();
    }
}

// Noncentralities from 1e10 to 1e300 (mpmath quadrature over the numerator's Bessel density,
// and the limit (df1 + nc)/df1 · df2/chi^2(df2) beyond 1e25, where it is exact far below
// the solver's tolerance; tools/reference/fdist_huge_nc_tables.py). Every row is either answered
// within the solver's tolerance on the logit or refused with status 1, never answered wrong;
// from nc = 1e22 on (and for the calls that once took 0.4 s) every row is answered, with its
// log tails where the double x leaves them well conditioned.
TEST(FdistReference, HugeNoncentrality) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/core/testdata/fdist_huge_nc.csv"));
    EXPECT_GT(rows.size(), 40u);
    int answered = 0;
    for (const csv_cases::Row& row : rows) {
        const double d1 = row.number("df1"), d2 = row.number("df2"), nc = row.number("nc");
        const double x = row.number("x"), lf = row.number("log_lower");
        const double ls = row.number("log_upper"), lxd = row.number("log_xdensity");
        FdistWork q = upper_quantile_request(d1, d2, nc, row.number("p"));
        const int st = fdist_compute(&q);
        if (nc >= 1e22) {
            EXPECT_EQ(st, 0) << row.describe();
        }
        if (st != 0) {
            EXPECT_TRUE(is_missing_value_bits(q.x)) << row.describe();
            continue;
        }
        ++answered;
        const double cond = std::fmax(1.0, std::fabs(lf - ls) * std::exp(lf + ls - lxd));
        EXPECT_NEAR(q.x, x, 1.1e-8 * cond * x + 4.5e-16 * x) << row.describe();

        const double tail_cond = row.number("tail_cond");
        if (!(tail_cond < 1e3)) continue;
        FdistWork t = tails_at(d1, d2, nc, x);
        ASSERT_EQ(fdist_compute(&t), 0) << row.describe();
        const double shift = 4.5e-16 * tail_cond;
        EXPECT_NEAR(t.log_lower, lf, 1e-12 * std::fabs(lf) + shift + 1e-300) << row.describe();
        EXPECT_NEAR(t.log_upper, ls, 1e-12 * std::fabs(ls) + shift + 1e-300) << row.describe();
    }
    EXPECT_GT(answered, 35);
}

// Noncentral tails deep in the lower tail (x below about 1e-15), where the series about j0
// cancels down to F (and its terms, 1/y apart, overflow) and the integral finds no usable
// peak: the lower tail's own mixture, summed from above the Poisson mean down to j = 0. Once
// beyond the method (refused), now answered.
TEST(FdistReference, DeepLowerTailsFromTheirOwnMixture) {
    csv_cases::run("numerics/core/testdata/fdist_noncentral_tails_beyond_method.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   row_tails);
}

// Upper-tail probabilities near 1 at df1 below 0.1 (where e^(-nc/2) exceeds 1 - p): quantiles
// from 1e-14 to 1e-239, decades below the cube-root start, reached by the solve from the
// lower tail's leading term on the lower tail's own mixture (once 0.1 s to fail).
TEST(FdistReference, NoncentralQuantilesNearZero) {
    csv_cases::run("numerics/core/testdata/fdist_noncentral_quantiles_near_zero.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

// The quantile rows once beyond the method: far upper tails (p below 1/2) now start from the
// tails' power law and must answer; the others (quantiles near 0, the own lower-tail search
// deep in the lower tail, df1 = 0.05 whose cube-root start is negative) answer right or fail
// cleanly, never a wrong value.
TEST(FdistReference, QuantilesOnceBeyondTheMethod) {
    for (const char* table : {"numerics/core/testdata/fdist_central_quantiles_beyond_method.csv",
                              "numerics/core/testdata/fdist_noncentral_quantiles_beyond_method.csv"}) {
        for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(table))) {
            std::map<std::string, double> got;
            const bool far_upper = row.text("tail") == "upper" && row.number("p") < 0.5;
            const bool answered = row_quantile(row, &got);
            if (!answered) {
                EXPECT_FALSE(far_upper) << row.describe();
                continue;
            }
            const double want = row.number("x");
            EXPECT_LE(std::fabs(got["x"] - want),
                      1.1e-8 * std::max(1.0, row.number("x_cond")) * std::fabs(want))
                << row.describe();
        }
    }
}

TEST(FdistCompute, BadModesAndInputs) {
    for (int32_t mode : {0, 16, 0x11, -1}) {
        FdistWork w = tails_at(3, 4, 0, 1);
        w.mode = mode;
        EXPECT_EQ(fdist_compute(&w), 1) << mode;
    }
    for (auto [d1, d2, nc, x] :
         {std::tuple{0.0009765625, 4.0, 0.0, 1.0}, {3.0, 0.0009765625, 0.0, 1.0},
          {3.0, INFINITY, 0.0, 1.0}, {3.0, 4.0, -1.0, 1.0}, {3.0, 4.0, 0.0, -1.0},
          {3.0, 4.0, 2.0, NAN}}) {
        FdistWork w = tails_at(d1, d2, nc, x);
        w.mode = FDIST_MODE_TAILS | FDIST_MODE_DENSITY;
        w.log_density = 5;
        EXPECT_EQ(fdist_compute(&w), 1) << d1 << " " << d2 << " " << nc << " " << x;
        EXPECT_EQ(w.log_density, 5);
    }
    // The density needs the degrees of freedom only positive.
    double v = 0;
    EXPECT_EQ(fdist_log_density(1.0, 0.0009765625, 0.0009765625, 0.0, &v), 0);
    EXPECT_TRUE(std::isfinite(v));
    for (auto [x, d1, d2, nc] : {std::tuple{-1.0, 3.0, 4.0, 0.0}, {1.0, 0.0, 4.0, 0.0},
                                 {1.0, 3.0, 0.0, 0.0}, {1.0, 3.0, 4.0, -1.0}}) {
        EXPECT_EQ(fdist_log_density(x, d1, d2, nc, &v), 1);
    }
    // The own search refuses what the tails refuse and p outside (0, 0.9999999894632878].
    for (auto [d1, p] : {std::tuple{0.0009765625, 0.5}, {3.0, 0.0}, {3.0, -0.1}, {3.0, 0.99999999}}) {
        FdistWork w = tails_at(d1, 4, 0, 0);
        w.mode = FDIST_MODE_QUANTILE_LOWER;
        w.p_lower = p;
        EXPECT_EQ(fdist_compute(&w), 1) << d1 << " " << p;
    }
    FdistWork w = tails_at(3, 4, 0, 1);
    EXPECT_EQ(fdist_compute(&w), 0);
    EXPECT_EQ(w.tol, FDIST_MIN_TOL);
    EXPECT_EQ(w.rel_tol, FDIST_MIN_REL_TOL);
    EXPECT_EQ(w.abs_tol, 1.110223024625157e-16);
}

// At x = 0 the tails are fixed and the density is +-DBL_MAX or 0 by df1, central or not.
TEST(FdistCompute, TailsAtZero) {
    for (auto [d1, want] : {std::pair{1.0, DBL_MAX_VALUE}, {2.0, 0.0}, {3.0, -DBL_MAX_VALUE}}) {
        for (double nc : {0.0, 4.0}) {
            FdistWork w = tails_at(d1, 5, nc, 0);
            ASSERT_EQ(fdist_compute(&w), 0);
            EXPECT_EQ(w.log_lower, -DBL_MAX_VALUE);
            EXPECT_EQ(w.log_upper, 0.0);
            EXPECT_EQ(w.log_density, want) << d1 << " " << nc;
        }
    }
    // The density routine itself: finite at 0 only for df1 = 2, where it is -nc/2.
    double v = 0;
    ASSERT_EQ(fdist_log_density(0.0, 2.0, 5.0, 4.0, &v), 0);
    EXPECT_NEAR(v, -2.0, 1e-15);
    ASSERT_EQ(fdist_log_density(0.0, 3.0, 5.0, 4.0, &v), 0);
    EXPECT_TRUE(is_missing_value_bits(v));
}

// The start callback takes the larger root for small upper-tail probabilities (a start above
// the median) and the smaller one below the median.
TEST(FdistCompute, StartRootBySide) {
    for (double nc : {0.0, 7.0}) {
        double starts[2];
        int i = 0;
        for (double p : {0.01, 0.99}) {
            FdistWork w = tails_at(4, 12, nc, 0);
            w.p_upper = p;
            QuantileSolverState s{};
            s.user = &w;
            ASSERT_EQ(fdist_initial_guess(&s), 0);
            EXPECT_EQ(s.grow, 1.5);
            EXPECT_EQ(s.shrink, 0.7);
            w.x = s.start;
            w.mode = FDIST_MODE_TAILS;
            ASSERT_EQ(fdist_compute(&w), 0);
            // Within a factor of 2 of the probability asked for.
            EXPECT_NEAR(w.log_upper, std::log(p), std::log(2.0)) << nc << " " << p;
            starts[i++] = s.start;
        }
        EXPECT_GT(starts[0], starts[1]);
    }
}

// df2 = 2/9 makes the cube-root start divide by zero and the solve fail; the central
// quantile then comes from the beta quantile (mpmath: 6702.7889496884911).
TEST(FdistCompute, DegenerateStartFallsBackOnTheBetaQuantile) {
    FdistWork w = tails_at(3, 0.2222222222222222, 0, 0);
    w.mode = FDIST_MODE_QUANTILE_UPPER;
    w.p_upper = 0.3;
    ASSERT_EQ(fdist_compute(&w), 0);
    EXPECT_NEAR(w.x, 6702.7889496884911, 1e-12 * 6702.79);
    EXPECT_EQ(w.mode, FDIST_MODE_QUANTILE_UPPER);
}

}  // namespace

// Noncentralities from the smallest subnormal to 1e4: below about 1e-17 the value is the
// central one (mpmath Poisson sums; tools/reference/chisq_f_tables.py small_nc).
TEST(FdistReference, QuantilesAndDensitiesOfTinyNoncentrality) {
    csv_cases::run("numerics/core/testdata/fdist_small_nc_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
    csv_cases::run("numerics/core/testdata/fdist_small_nc_quantiles.csv",
                   {{"log_density", 1e-13, 1e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double v = 0;
                       if (fdist_log_density(row.number("x"), row.number("df1"),
                                             row.number("df2"), row.number("nc"), &v) != 0)
                           return false;
                       (*out)["log_density"] = v;
                       return true;
                   });
}
