#include "numerics/core/chisq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"
#include "numerics/core/normal.hpp"

namespace {

ChisqWork tails_at(double df, double nc, double x) {
    ChisqWork w{};
    w.mode = CHISQ_MODE_TAILS;
    w.df = df;
    w.nc = nc;
    w.x = x;
    return w;
}

bool row_tails(const csv_cases::Row& row, std::map<std::string, double>* out) {
    ChisqWork w = tails_at(row.number("df"), row.number("nc"), row.number("x"));
    w.mode = CHISQ_MODE_TAILS | CHISQ_MODE_DENSITY;
    if (chisq_compute(&w) != 0) return false;
    (*out)["log_lower"] = w.log_lower;
    (*out)["log_upper"] = w.log_upper;
    (*out)["log_density"] = w.log_density;
    return true;
}

bool row_quantile(const csv_cases::Row& row, std::map<std::string, double>* out) {
    ChisqWork w{};
    w.df = row.number("df");
    w.nc = row.number("nc");
    if (row.text("tail") == "upper") {
        w.mode = CHISQ_MODE_QUANTILE_UPPER;
        w.p_upper = row.number("p");
    } else {
        w.mode = CHISQ_MODE_QUANTILE_LOWER;
        w.p_lower = row.number("p");
    }
    if (chisq_compute(&w) != 0) return false;
    (*out)["x"] = w.x;
    return true;
}

// Central tails are the gamma kernel's at x/2; from 1e-300 to 1 - 1e-6 in both tails.
TEST(ChisqReference, CentralTailsAndDensities) {
    csv_cases::run("numerics/core/testdata/chisq_central_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   row_tails);
}

// The series for nc <= 500 and the two mixtures above, far tails included.
TEST(ChisqReference, NoncentralTailsAndDensities) {
    csv_cases::run("numerics/core/testdata/chisq_noncentral_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15},
                    {"log_density", 1e-12, 1e-15}},
                   row_tails);
}

// Noncentralities of 1e5 and more: ln I_nu(z) - z at z near nc carries the rounding of a
// logarithm of about z, some 1e-16·z absolute, into the density and so into the tails.
TEST(ChisqReference, NoncentralTailsOfHugeNoncentrality) {
    csv_cases::run("numerics/core/testdata/chisq_noncentral_huge_tails.csv",
                   {{"log_lower", 1e-12, 1e-10}, {"log_upper", 1e-12, 1e-10},
                    {"log_density", 1e-12, 1e-10}},
                   row_tails);
}

// Noncentralities from 2000 to 1e6 from the centre out to ln F or ln S near -1800, where the
// quantile solver's bracketing points land: each tail's own Poisson mixture up to 1e5 (the
// series about a centre index cancels deep in the lower tail), the integral at 1e6, whose
// Bessel factor carries some 1e-16·sqrt(nc·x) (cond).
TEST(ChisqReference, NoncentralTailsFromTheCentreToFarTails) {
    csv_cases::run("numerics/core/testdata/chisq_noncentral_wide_tails.csv",
                   {{"log_lower", 1e-12, 1e-15, "", 0.0, "cond"},
                    {"log_upper", 1e-12, 1e-15, "", 0.0, "cond"},
                    {"log_density", 1e-12, 1e-15, "", 0.0, "cond"}},
                   row_tails);
}

// Noncentralities from 1e3 to 1e9 and df from 0.5 to 1e5, from the centre out to ln F or
// ln S near -700, against the integral of the density in mpmath: the contour integral where
// the mixture's walk would be long, the walk where it is short.
// Log densities where z = sqrt(x nc) is 1e4 or more (nc from 1e3 to 1e12, mpmath): ln I_nu(z) - z
// kept only the absolute rounding of the two there (ln f off by up to 4e-8 at nc 6e8); the
// large-argument expansion of the scaled Bessel factor and ln(x/nc), sqrt(x) - sqrt(nc) from
// x - nc keep it to some 1e-14.
TEST(ChisqReference, NoncentralDensitiesFarOut) {
    csv_cases::run("numerics/core/testdata/chisq_far_densities.csv",
                   {{"log_density", 1e-14, 1e-13}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       ChisqWork w{};
                       w.mode = CHISQ_MODE_DENSITY;
                       w.x = row.number("x");
                       w.df = row.number("df");
                       w.nc = row.number("nc");
                       if (chisq_compute(&w) != 0) return false;
                       (*out)["log_density"] = w.log_density;
                       return true;
                   });
}

TEST(ChisqReference, NoncentralTailsOfLargeNoncentrality) {
    csv_cases::run("numerics/core/testdata/chisq_large_nc_tails.csv",
                   {{"log_lower", 1e-12, 1e-15}, {"log_upper", 1e-12, 1e-15}},
                   row_tails);
}

TEST(ChisqReference, NoncentralQuantilesOfLargeNoncentrality) {
    csv_cases::run("numerics/core/testdata/chisq_large_nc_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

// Upper-tail quantiles through the solver, lower-tail ones by the own search. The solver
// settles on the logit to 1.05e-8 of max(1, |logit|); x_cond turns that into x.
TEST(ChisqReference, CentralQuantiles) {
    csv_cases::run("numerics/core/testdata/chisq_central_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

TEST(ChisqReference, NoncentralQuantiles) {
    csv_cases::run("numerics/core/testdata/chisq_noncentral_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

TEST(ChisqReference, NoncentralQuantilesOfHugeNoncentrality) {
    csv_cases::run("numerics/core/testdata/chisq_noncentral_huge_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

// Central upper-tail quantiles near 0 (p_upper near 1) start from the lower-tail asymptote
// 2·(P_L·Gamma(df/2 + 1))^(2/df), and df below 1e-8 is served as well: df from 2e-11 to 2 and
// p_upper to 1 - 1e-9, against mpmath; those below the least normal double fail cleanly.
TEST(ChisqReference, CentralQuantilesNearZero) {
    for (const char* table : {"numerics/core/testdata/chisq_central_quantiles_beyond_method.csv",
                              "numerics/core/testdata/chisq_quantiles_near_zero.csv"}) {
        csv_cases::run(table, {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}},
                       [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                           ChisqWork w{};
                           w.df = row.number("df");
                           w.mode = CHISQ_MODE_QUANTILE_UPPER;
                           w.p_upper = row.number("p");
                           const int status = chisq_compute(&w);
                           if (row.fields.count("source") && row.text("source") == "underflow") {
                               EXPECT_EQ(status, 1) << row.describe();
                               (*out)["x"] = 0.0;
                               return true;
                           }
                           if (status != 0) return false;
                           (*out)["x"] = w.x;
                           return true;
                       });
    }
}

// Noncentral upper-tail quantiles near 0: the Patnaik start's nested central solve starts
// from the lower-tail asymptote and reaches some of them (df = 1, nc = 0.01); where the outer
// bracket falls short of it (df = 0.3, nc = 1; df below 0.1 at ordinary p, 30 decades down)
// the solve starts again from the first Poisson term of F near 0. Every row answers.
TEST(ChisqReference, NoncentralQuantilesNearZero) {
    for (const char* table : {"numerics/core/testdata/chisq_noncentral_quantiles_beyond_method.csv",
                              "numerics/core/testdata/chisq_noncentral_quantiles_tiny_df.csv"})
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(table))) {
        ChisqWork w{};
        w.df = row.number("df");
        w.nc = row.number("nc");
        w.mode = CHISQ_MODE_QUANTILE_UPPER;
        w.p_upper = row.number("p");
        ASSERT_EQ(chisq_compute(&w), 0) << row.describe();
        const double want = row.number("x");
        EXPECT_LE(std::fabs(w.x - want), 1.1e-8 * row.number("x_cond") * want) << row.describe();
        EXPECT_EQ(w.mode, CHISQ_MODE_QUANTILE_UPPER);
    }
}

TEST(ChisqCompute, BadModesAndInputs) {
    for (int32_t mode : {0, 16, 0x11, -1}) {
        ChisqWork w = tails_at(3, 1, 2);
        w.mode = mode;
        EXPECT_EQ(chisq_compute(&w), 1) << mode;
    }
    for (auto [df, nc, x] : {std::tuple{3.0, 1.0, 0.0}, {3.0, 1.0, -1.0}, {0.0, 0.0, 1.0}, {0.9e-8, 1.0, 1.0},
                             {3.0, -0.5, 1.0}, {3.0, 1.0, NAN}}) {
        ChisqWork w = tails_at(df, nc, x);
        w.mode = CHISQ_MODE_TAILS | CHISQ_MODE_DENSITY;
        w.log_density = 5;
        EXPECT_EQ(chisq_compute(&w), 1) << df << " " << nc << " " << x;
        EXPECT_EQ(w.log_density, 5);  // a failure of the tails skips the density
    }
    // The lower-tail search refuses p outside (0, 0.9999999894632878] and bad parameters.
    for (auto [df, nc, p] : {std::tuple{3.0, 1.0, 0.0}, {3.0, 1.0, -0.2}, {3.0, 1.0, 0.99999999},
                             {1e-8, 0.0, 0.5}, {3e9, 0.0, 0.5}, {3.0, -1.0, 0.5}}) {
        ChisqWork w{};
        w.mode = CHISQ_MODE_QUANTILE_LOWER;
        w.df = df;
        w.nc = nc;
        w.p_lower = p;
        EXPECT_EQ(chisq_compute(&w), 1) << df << " " << nc << " " << p;
    }
    // The floors of the tolerances are raised on entry.
    ChisqWork w = tails_at(3, 1, 2);
    EXPECT_EQ(chisq_compute(&w), 0);
    EXPECT_EQ(w.tol, CHISQ_MIN_TOL);
    EXPECT_EQ(w.x_floor, 2.225073858507202e-308 / CHISQ_MIN_TOL);
}

// The noncentral log density: at x = 0 finite only for df = 2; x < 0 refused.
TEST(ChisqCompute, NoncentralDensityAtTheOrigin) {
    ChisqWork w = tails_at(2, 3, 0);
    w.mode = CHISQ_MODE_DENSITY;
    ASSERT_EQ(chisq_compute(&w), 0);
    EXPECT_DOUBLE_EQ(w.log_density, -std::log(2.0) - 1.5);
    w = tails_at(3, 3, 0);
    w.mode = CHISQ_MODE_DENSITY;
    ASSERT_EQ(chisq_compute(&w), 0);
    EXPECT_TRUE(is_missing_value_bits(w.log_density));
    w = tails_at(3, 3, -1);
    w.mode = CHISQ_MODE_DENSITY;
    EXPECT_EQ(chisq_compute(&w), 1);
    // Central: the gamma density at x/2 less ln 2; for df = 2 it is -x/2 - ln 2.
    w = tails_at(2, 0, 3);
    w.mode = CHISQ_MODE_DENSITY;
    ASSERT_EQ(chisq_compute(&w), 0);
    EXPECT_NEAR(w.log_density, -1.5 - std::log(2.0), 1e-15);
}

// Above nc = 500 each tail is its own Poisson mixture, summed in the direction in which its
// gamma tails only add (the lower one deep in the lower tail, the upper one elsewhere); the
// series about a centre index, called directly there, agrees with it.
TEST(ChisqCompute, MixtureAgreesWithSeriesAbove500) {
    for (double x : {300.0, 420.0, 500.0, 620.0, 800.0}) {
        ChisqWork w = tails_at(3, 500.5, x);
        ASSERT_EQ(chisq_compute(&w), 0) << x;
        EXPECT_EQ(w.lower_integral, x < 440.0 ? 1 : 0) << x;
        ChisqWork s = tails_at(3, 500.5, x);
        s.tol = CHISQ_MIN_TOL;
        ASSERT_EQ(chisq_nc_series(&s), 0) << x;
        // (the series' first Poisson weight, j0 ln(lambda) - lambda - ln j0!, leaves it some
        // 1e-12 off mpmath here; the mixture is within 2e-14)
        EXPECT_NEAR(w.log_lower, s.log_lower, 2e-12 * std::fabs(s.log_lower)) << x;
        EXPECT_NEAR(w.log_upper, s.log_upper, 2e-12 * std::fabs(s.log_upper)) << x;
    }
}

// The central start: Wilson-Hilferty, and solver factors 5.0 and 0.2 below df = 0.5; the
// family record always keeps 1.5 and 0.7.
TEST(ChisqCompute, CentralStartFactors) {
    for (double df : {0.3, 0.5, 4.0}) {
        ChisqWork w{};
        w.df = df;
        w.p_upper = 0.05;
        QuantileSolverState s{};
        s.user = &w;
        ASSERT_EQ(chisq_initial_guess(&s), 0);
        EXPECT_EQ(s.grow, df < 0.5 ? 5.0 : 1.5) << df;
        EXPECT_EQ(s.shrink, df < 0.5 ? 0.2 : 0.7) << df;
        EXPECT_EQ(w.grow, 1.5);
        EXPECT_EQ(w.shrink, 0.7);
        EXPECT_GT(s.start, 0.0);
    }
}

// A failed nested central solve leaves x = MISSING_VALUE and starts from the normal formula;
// df is given back either way.
TEST(ChisqCompute, NoncentralStartAfterFailedNestedSolve) {
    ChisqWork w{};
    w.df = 0.01;
    w.nc = 0.001;
    w.tol = CHISQ_MIN_TOL;
    w.p_upper = 0.99;  // the central quantile lies near 1e-370, below the doubles
    QuantileSolverState s{};
    s.user = &w;
    ASSERT_EQ(chisq_nc_initial_guess(&s), 0);
    EXPECT_TRUE(is_missing_value_bits(w.x));
    EXPECT_EQ(w.df, 0.01);
    const double c = 1.0 + 0.001 / 0.011;
    EXPECT_NEAR(s.start,
                std::fabs(1.0 - 0.222222222222222 * c + normal_quantile(0.99) * std::sqrt(2.0 * c)),
                1e-14);
    // A solvable one: c times the central quantile of (df + nc)/c degrees of freedom.
    ChisqWork v{};
    v.df = 3;
    v.nc = 20;
    v.tol = CHISQ_MIN_TOL;
    v.p_upper = 0.05;
    QuantileSolverState t{};
    t.user = &v;
    ASSERT_EQ(chisq_nc_initial_guess(&t), 0);
    EXPECT_DOUBLE_EQ(t.start, v.x * (1.0 + 20.0 / 23.0));
    EXPECT_EQ(v.df, 3.0);
}

}  // namespace

// Noncentralities from the smallest subnormal to 1e4: below about 1e-17 the value is the
// central one (mpmath, the Bessel form or the Poisson mixture; chisq_f_tables.py small_nc).
TEST(ChisqReference, DensitiesAndQuantilesOfTinyNoncentrality) {
    csv_cases::run("numerics/core/testdata/chisq_small_nc_densities.csv",
                   {{"log_density", 1e-13, 1e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       ChisqWork w = tails_at(row.number("df"), row.number("nc"), row.number("x"));
                       w.mode = CHISQ_MODE_DENSITY;
                       if (chisq_compute(&w) != 0) return false;
                       (*out)["log_density"] = w.log_density;
                       return true;
                   });
    csv_cases::run("numerics/core/testdata/chisq_small_nc_quantiles.csv",
                   {{"x", 1.1e-8, 0.0, "", 0.0, "x_cond"}}, row_quantile);
}

namespace {

// The same narrow laws as chi-square variables of df = 2a (twice the gamma quantile): the
// chi-square solver had left up to 0.02 of a standard deviation at df near 7e15.
TEST(ChisqReference, NarrowCentralQuantiles) {
    csv_cases::run("numerics/core/testdata/gamma_quantiles_narrow.csv",
                   {{"x", 4.5e-16, 0.0, "x_sd", 2e-9}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       ChisqWork w{};
                       w.mode = CHISQ_MODE_QUANTILE_UPPER;
                       w.df = 2.0 * row.number("shape");
                       w.p_upper = row.number("p");
                       if (chisq_compute(&w) != 0) return false;
                       (*out)["x"] = 0.5 * w.x;
                       return true;
                   });
}

// Central quantiles where the solver stopped short of its tolerance (df = 2 at p = 0.999 by
// 5.8e-8 of x): settled on the gamma logit, every row within twice that tolerance.
TEST(ChisqReference, CentralQuantilesSettledBeyondTheSolver) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/core/testdata/chisq_central_quantiles_settled.csv"));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        ChisqWork w{};
        w.df = row.number("df");
        w.mode = CHISQ_MODE_QUANTILE_UPPER;
        w.p_upper = row.number("p");
        ASSERT_EQ(chisq_compute(&w), 0) << row.describe();
        const double want = row.number("x");
        EXPECT_LE(std::fabs(w.x - want), 2.2e-8 * want) << row.describe() << " " << w.x;
    }
}

}  // namespace
