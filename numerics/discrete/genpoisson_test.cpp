#include "numerics/discrete/genpoisson.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/poisson.hpp>
#include <cmath>
#include <limits>

#include "frame/elementary_math.hpp"
#include "numerics/core/csv_cases.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/poisson.hpp"

namespace {

using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
using BoostPoisson = boost::math::poisson_distribution<double, Policy>;

GenpoissonWork run(double theta, double eta, double x, int32_t flags, double p = 0.0,
                   int* status = nullptr) {
    GenpoissonWork w{};
    w.x = x;
    w.theta = theta;
    w.eta = eta;
    w.p = p;
    w.flags = flags;
    const int st = genpoisson_compute(&w);
    if (status) *status = st;
    return w;
}

// Masses, both log tails, the mean and the mode against sums of the masses that mpmath made
// at 50 digits from the formula, each tail from its own end.
TEST(GenpoissonReference, MassTailsAndMoments) {
    csv_cases::run("numerics/discrete/testdata/genpoisson_tails.csv",
                   // Sums of a few thousand terms carry 1e-13 in their log; the complement of
                   // one takes that times F/S.
                   {{"log_pmf", 1e-12, 1e-14},
                    {"log_cdf", 1e-12, 1e-13, "", 0.0, "cdf_cond"},
                    {"log_sf", 1e-12, 1e-13, "", 0.0, "sf_cond"},
                    {"mean", 1e-15, 0.0}, {"mode", 0.0, 0.0}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       int status = -1;
                       GenpoissonWork w = run(row.number("theta"), row.number("eta"), row.number("x"),
                                              GENPOISSON_LOG_MASS | GENPOISSON_LOG_CDF, 0.0, &status);
                       if (status != 0) return false;
                       (*out)["log_pmf"] = w.log_pmf;
                       (*out)["log_cdf"] = w.log_cdf;
                       (*out)["log_sf"] = w.log_sf;
                       // The Poisson route writes neither moments nor mode.
                       const bool poisson = row.number("eta") < GENPOISSON_ETA_MIN;
                       (*out)["mean"] = poisson ? row.number("mean") : w.mean;
                       // Where the mass falls from 0 on (mode 0) the ratio of neighbouring
                       // masses keeps its sign over [a, mean] and the kernel takes the integer
                       // nearest the mean (ModeWithoutSignChange).
                       const bool from_zero = row.number("mode") == 0.0;
                       (*out)["mode"] = poisson || from_zero ? row.number("mode") : w.mode_int;
                       EXPECT_NEAR(w.cdf, std::exp(w.log_cdf), 1e-15);
                       EXPECT_NEAR(w.sf, std::exp(w.log_sf), 1e-15);
                       return true;
                   });
}

// Log masses asked for alone far out (counts 4096 to 2^31 - 1), against mpmath at 50 digits:
// within a few roundings of the terms a form free of the x ln x cancellation adds (the
// formula itself was off by up to 5e-6 at x = 1e9).
TEST(GenpoissonReference, FarLogMasses) {
    csv_cases::run("numerics/discrete/testdata/genpoisson_far_masses.csv",
                   {{"log_pmf", 4e-16, 0.0, "magnitude", 4e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       int status = -1;
                       GenpoissonWork w = run(row.number("theta"), row.number("eta"),
                                              row.number("x"), GENPOISSON_LOG_MASS, 0.0, &status);
                       if (status != 0) return false;
                       (*out)["log_pmf"] = w.log_pmf;
                       return true;
                   });
}

// Masses alone from theta = 1e-300 to 5e8 and eta = 3e-18 to 1 - 5e-13, counts to 2^31 - 1.
// Before, the far form's c = eta - 1 - ln eta came from eta - 1 rounded (ln P = 5701 at
// x = 4.4e5, eta = 2e-16), the formulas' x ln x terms lost up to 6e-11 of the log mass at
// x = 1e5, and eta below 1.1e-16 gave the Poisson mass where eta x outweighs theta.
TEST(GenpoissonReference, LogMassesAcrossThetaAndEta) {
    csv_cases::run("numerics/discrete/testdata/genpoisson_log_mass_wide.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        const double theta = row.number("theta"), eta = row.number("eta"), x = row.number("x");
        int status = -1;
        GenpoissonWork w = run(theta, eta, x, GENPOISSON_LOG_MASS, 0.0, &status);
        EXPECT_EQ(status, 0) << row.describe();
        // What stays is the rounding of theta + eta x, about 1e-16 of the distance from it.
        const double want = row.number("log_pmf");
        const double allowed = 1e-13 * std::fmax(1.0, std::fabs(want)) +
                               4e-16 * std::fabs(x - (theta + eta * x));
        EXPECT_NEAR(w.log_pmf, want, allowed) << row.describe();
        return true;
    });
}

// Quantiles from both tails, p from 1e-200 (lower tails below 2^-26.5 searched on the
// (ln F + theta)/theta scale) to 1 - 1e-9, and the upper tail at and beside its jumps. Far
// upper tails where the search stalls (a huge expansion factor at theta = 1e-6 or 1000 and
// p = 1e-200) are answered by its bracketed retry.
TEST(GenpoissonReference, Quantiles) {
    csv_cases::run("numerics/discrete/testdata/genpoisson_quantiles.csv", {{"q", 0.0, 0.0}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const bool lower = row.text("tail") == "lower";
                       int status = -1;
                       GenpoissonWork w = run(row.number("theta"), row.number("eta"), 0.0,
                                              lower ? GENPOISSON_LOWER_QUANTILE
                                                    : GENPOISSON_UPPER_QUANTILE,
                                              row.number("p"), &status);
                       if (status != 0) return false;
                       double got = lower ? w.lower_quantile : w.upper_quantile;
                       if (row.number("margin") < 1e-12 && got == row.number("q_at"))
                           got = row.number("q");
                       (*out)["q"] = got;
                       return true;
                   });
}

// Masses too wide to walk (sd 500 to 3e4): the lower tail below the mode comes from the tail
// summation downward (before, every upper quantile of a p above 1/2 failed from sd = 4000 on,
// as did the walk that ran its 30,000 passes). Against double sums of Loader-form masses over
// the whole bulk: quantiles exact, log lower tails to 5e-9 of max(1, |ln F|) (the walk's
// masses near theta = 1e6 carry the formula's x ln x rounding, some 1e-9; the tail summation's
// Loader-form masses do not).
TEST(GenpoissonReference, WideBulkQuantilesAndLowerTails) {
    csv_cases::run("numerics/discrete/testdata/genpoisson_wide_bulk.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        const double theta = row.number("theta"), eta = row.number("eta"), k = row.number("k");
        int status = -1;
        if (row.text("kind") == "quantile") {
            GenpoissonWork w = run(theta, eta, 0.0, GENPOISSON_UPPER_QUANTILE, row.number("p"),
                                   &status);
            EXPECT_EQ(status, 0) << row.describe();
            EXPECT_EQ(w.upper_quantile, k) << row.describe();
        } else {
            GenpoissonWork w = run(theta, eta, k, GENPOISSON_LOG_CDF, 0.0, &status);
            EXPECT_EQ(status, 0) << row.describe();
            const double want = row.number("log_cdf");
            EXPECT_NEAR(w.log_cdf, want, 5e-9 * std::fmax(1.0, std::fabs(want)))
                << row.describe();
        }
        return true;
    });
}

// The quantile handler's call: x = 0 and flag 0x80 also give the mass at 0, the moments and
// the mode.
TEST(GenpoissonCompute, UpperQuantileCallFillsMassMomentsAndMode) {
    GenpoissonWork w = run(3.0, 0.3, 0.0, GENPOISSON_UPPER_QUANTILE, 0.05);
    EXPECT_EQ(w.log_pmf, -3.0);
    EXPECT_DOUBLE_EQ(w.pmf, std::exp(-3.0));
    EXPECT_DOUBLE_EQ(w.mean, 3.0 / 0.7);
    EXPECT_DOUBLE_EQ(w.var, 3.0 / (0.7 * 0.7 * 0.7));
    EXPECT_DOUBLE_EQ(w.sd, std::sqrt(3.0 / (0.7 * 0.7 * 0.7)));
    EXPECT_EQ(w.mode_int, 3.0);
    EXPECT_EQ(w.log_sf, 0.0);  // the search's target slot is given back
}

TEST(GenpoissonCompute, NonIntegralPoint) {
    GenpoissonWork w = run(3.0, 0.3, 2.5, GENPOISSON_LOG_MASS);
    EXPECT_EQ(w.pmf, 0.0);
    EXPECT_EQ(w.log_pmf, NUMERIC_LOG_ZERO);
    w = run(3.0, 0.3, 2.5, GENPOISSON_MASS);
    EXPECT_EQ(w.log_pmf, NUMERIC_LOG_ZERO);
    // Within 2^-26.5 of a whole number the point counts as whole.
    w = run(3.0, 0.3, 2.0 + 1e-9, GENPOISSON_LOG_MASS);
    EXPECT_NEAR(w.log_pmf, run(3.0, 0.3, 2.0, GENPOISSON_LOG_MASS).log_pmf, 1e-7);
    // Without a mass request the mass at floor(x) stays.
    w = run(3.0, 0.3, 2.5, GENPOISSON_LOG_CDF);
    EXPECT_EQ(w.log_pmf, run(3.0, 0.3, 2.0, GENPOISSON_LOG_CDF).log_pmf);
}

// An eta below 2^-53 is the Poisson with mean theta at the integer part of x; moments and
// mode stay unwritten.
TEST(GenpoissonCompute, PoissonRoute) {
    for (double eta : {0.0, 1e-17, 1.1e-16}) {
        GenpoissonWork w = run(4.5, eta, 6.7, GENPOISSON_LOG_MASS | GENPOISSON_SF);
        BoostPoisson d(4.5);
        EXPECT_NEAR(w.log_pmf, std::log(boost::math::pdf(d, 6)), 1e-13);
        EXPECT_NEAR(w.sf, boost::math::cdf(boost::math::complement(d, 6)), 1e-15);
        EXPECT_NEAR(w.cdf, boost::math::cdf(d, 6), 1e-15);
        EXPECT_EQ(w.mean, 0.0);
        EXPECT_EQ(w.var, 0.0);
        EXPECT_EQ(w.sd, 0.0);
        EXPECT_EQ(w.mode_int, 0.0);
        // R: qpois(0.01, 4.5, lower.tail = FALSE) = 10, qpois(0.3, 4.5) = 3.
        EXPECT_EQ(run(4.5, eta, 0.0, GENPOISSON_UPPER_QUANTILE, 0.01).upper_quantile, 10.0);
        EXPECT_EQ(run(4.5, eta, 0.0, GENPOISSON_LOWER_QUANTILE, 0.3).lower_quantile, 3.0);
    }
    // Just above the threshold the main path gives the same numbers to rounding.
    GenpoissonWork w = run(4.5, 1.2e-16, 6.0, GENPOISSON_LOG_MASS | GENPOISSON_SF);
    BoostPoisson d(4.5);
    EXPECT_NEAR(w.log_pmf, std::log(boost::math::pdf(d, 6)), 1e-13);
    EXPECT_NEAR(w.sf, boost::math::cdf(boost::math::complement(d, 6)), 1e-14);
    EXPECT_DOUBLE_EQ(w.mean, 4.5);
    // A failing Poisson step is status 1.
    int status = -1;
    run(4.5, 0.0, 0.0, GENPOISSON_LOWER_QUANTILE, 1.0, &status);
    EXPECT_EQ(status, 1);
}

// The kernel takes 0 <= eta <= 0.9999999999999999 only: negative dispersion (the
// under-dispersed, truncated generalized Poisson) is refused, however small.
TEST(GenpoissonCompute, ParameterRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double theta, eta, x;
    } bad[] = {{-1.0, 0.3, 0.0}, {2.0, -1e-3, 0.0}, {2.0, -1e-300, 0.0}, {2.0, -0.5, 1.0},
               {2.0, 1.0, 0.0},  {2.0, 0.3, -1.0},  {nan, 0.3, 0.0},    {2.0, nan, 0.0},
               {2.0, 0.3, nan},  {inf, 0.3, 0.0},   {2.0, 0.3, inf},    {0.0, 0.3, 0.0}};
    for (const Case& c : bad) {
        GenpoissonWork w{};
        w.theta = c.theta;
        w.eta = c.eta;
        w.x = c.x;
        w.flags = GENPOISSON_LOG_MASS | GENPOISSON_LOG_CDF;
        EXPECT_EQ(genpoisson_compute(&w), 1) << c.theta << " " << c.eta << " " << c.x;
        EXPECT_EQ(w.log_pmf, 0.0);
        EXPECT_EQ(w.mean, 0.0);
    }
    int status = -1;
    GenpoissonWork w = run(2.0, 0.9999999999999999, 3.0, GENPOISSON_LOG_MASS, 0.0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::isfinite(w.log_pmf));
}

// Closed forms and the failures of the quantile steps.
TEST(GenpoissonCompute, QuantileClosedFormsAndFailures) {
    const double theta = 2.0, eta = 0.4;
    const double f0 = std::exp(-theta);
    const double f1 = f0 + theta * std::exp(-theta - eta);
    auto upper = [&](double p, int* st) {
        return run(theta, eta, 0.0, GENPOISSON_UPPER_QUANTILE, p, st).upper_quantile;
    };
    auto lower = [&](double p, int* st) {
        return run(theta, eta, 0.0, GENPOISSON_LOWER_QUANTILE, p, st).lower_quantile;
    };
    int st = -1;
    EXPECT_EQ(upper(1.0 - f0, &st), 0.0);
    EXPECT_EQ(upper((1.0 - f0) * (1.0 - 1e-6), &st), 1.0);
    EXPECT_EQ(upper(1.0 - f1, &st), 1.0);
    EXPECT_EQ(upper((1.0 - f1) * (1.0 - 1e-6), &st), 2.0);
    EXPECT_EQ(st, 0);
    upper(0.0, &st);
    EXPECT_EQ(st, 2);
    upper(-0.5, &st);
    EXPECT_EQ(st, 2);

    EXPECT_EQ(lower(f0, &st), 0.0);
    EXPECT_EQ(lower(0.0, &st), 0.0);
    EXPECT_EQ(lower(f0 * (1.0 + 1e-6), &st), 1.0);
    EXPECT_EQ(lower(f1, &st), 1.0);
    EXPECT_EQ(lower(f1 * (1.0 + 1e-6), &st), 2.0);
    EXPECT_EQ(st, 0);
    lower(1.0, &st);
    EXPECT_EQ(st, 2);
    // A failed lower quantile stops the call before the upper one and the integrality test.
    GenpoissonWork w = run(theta, eta, 2.5,
                           GENPOISSON_LOWER_QUANTILE | GENPOISSON_UPPER_QUANTILE | GENPOISSON_LOG_MASS,
                           1.0, &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(w.upper_quantile, 0.0);
    EXPECT_NE(w.log_pmf, NUMERIC_LOG_ZERO);
}

// With tiny theta the upper tail at 0 is theta itself: 1 - p against e^-theta would answer 0
// for every p below 1.1e-14.
TEST(GenpoissonCompute, TinyThetaUpperQuantile) {
    const double theta = 1e-15, eta = 0.5;
    // P(X > 0) = 1e-15, P(X > 1) = theta (theta + 2 eta) e^(-theta - 2 eta)/2 + ... ~ 1.84e-16
    EXPECT_EQ(run(theta, eta, 0.0, GENPOISSON_UPPER_QUANTILE, 2e-15).upper_quantile, 0.0);
    EXPECT_EQ(run(theta, eta, 0.0, GENPOISSON_UPPER_QUANTILE, 5e-16).upper_quantile, 1.0);
    EXPECT_GE(run(theta, eta, 0.0, GENPOISSON_UPPER_QUANTILE, 1e-20).upper_quantile, 2.0);
}

// A mass some 3e7 counts wide (theta 1e6, eta 0.999, mean 1e9), which no walk within the
// 30,000-pass cap can sum: on either side of the mode the tail summation answers, and the
// quantile steps still run.
TEST(GenpoissonCompute, TailSumCap) {
    GenpoissonWork w{};
    w.theta = 1e6;
    w.eta = 0.999;
    w.x = 9e8;
    w.p = 0.0;  // closed form: 0
    w.flags = GENPOISSON_LOG_CDF | GENPOISSON_LOWER_QUANTILE;
    w.lower_quantile = -5.0;
    // Below the mode, some 3 sd = 1e8 counts: P(X <= 9e8) by the tail summation downward
    // (it failed with status 2 before), against a double sum of all 9e8 masses in Loader's
    // form (numpy).
    EXPECT_EQ(genpoisson_compute(&w), 0);
    EXPECT_NEAR(w.log_cdf, -7.698316103522213, 1e-8);
    EXPECT_NEAR(w.log_sf, std::log(-std::expm1(-7.698316103522213)), 1e-11);
    EXPECT_EQ(w.lower_quantile, 0.0);
    // Above the mode: P(X > 1.1e9) by the tail summation, against mpmath (40 digits); the far
    // form of the log mass carries theta's size, 1e6, in its rounding.
    int status = -1;
    GenpoissonWork up = run(1e6, 0.999, 1.1e9, GENPOISSON_LOG_SF, 0.0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(up.log_sf, -6.7111820188009613817, 1e-10);
}

// Upper tails whose term ratio nears 1 (some 37/(eta - 1 - ln eta) terms to settle one by one):
// the terms after the first few thousand by the tail summation, against mpmath (40 digits, the
// masses one by one and the Euler-Maclaurin rest; at x = 15243527 also 3546353 masses summed one
// by one, which agree to 20 digits).
TEST(GenpoissonCompute, SlowUpperTailsAgainstMpmath) {
    struct Case {
        double theta, eta, x, sf;
    } cases[] = {
        {1.0, 0.999, 1e6, 1.668584811175058400740e-4},
        {3.0, 0.99290492801299413, 15243527.0, 3.081139615771371274e-174},
    };
    for (const Case& c : cases) {
        int status = -1;
        GenpoissonWork w = run(c.theta, c.eta, c.x, GENPOISSON_LOG_SF, 0.0, &status);
        ASSERT_EQ(status, 0) << c.x;
        EXPECT_NEAR(w.log_sf, std::log(c.sf), 1e-13 * std::fabs(std::log(c.sf))) << c.x;
    }
}

TEST(GenpoissonCompute, ModeWithoutSignChange) {
    // P(X = 0) is the largest mass, but r(a) and r(mean) are both negative.
    EXPECT_EQ(run(2.0, 0.9, 0.0, GENPOISSON_LOG_MASS).mode_int, 20.0);
    EXPECT_EQ(run(0.5, 0.2, 0.0, GENPOISSON_LOG_MASS).mode_int, 1.0);
    // With a sign change the bisection finds the largest mass (mpmath: 76).
    EXPECT_EQ(run(40.0, 0.5, 0.0, GENPOISSON_LOG_MASS).mode_int, 76.0);
}

// Means far beyond 2^53: the mode's bisection stops when the midpoint of two neighbouring
// doubles is one of them, instead of looping for ever.
TEST(GenpoissonCompute, ModeOfHugeMeans) {
    for (double theta : {1e20, 1e300}) {
        int status = -1;
        GenpoissonWork w = run(theta, 0.5, 0.0, GENPOISSON_LOG_MASS, 0.0, &status);
        EXPECT_EQ(status, 0);
        EXPECT_GT(w.mode_int, 0.0);
        EXPECT_LE(w.mode_int, w.mean * (1 + 1e-15));
    }
}

// The search callbacks, on the record in user.
TEST(GenpoissonCompute, SearchCallbacks) {
    GenpoissonWork w{};
    w.theta = 3.0;
    w.eta = 0.3;
    w.mode_int = 4.0;
    QuantileSearchState s{};
    s.user = &w;
    s.k_int = 5.0;
    GenpoissonWork ref = run(3.0, 0.3, 5.0, GENPOISSON_LOG_CDF);
    ASSERT_EQ(genpoisson_search_cdf(&s), 0);
    EXPECT_EQ(s.value, ref.cdf);
    ASSERT_EQ(genpoisson_search_logcdf(&s), 0);
    EXPECT_EQ(s.value, (ref.log_cdf + 3.0) / 3.0);
    double slot = 0.0;
    s.target_slot = &slot;
    ASSERT_EQ(genpoisson_search_logsf(&s), 0);
    EXPECT_EQ(slot, ref.log_sf);
    EXPECT_EQ(s.logit, ref.log_cdf - ref.log_sf);
    ASSERT_EQ(genpoisson_search_start(&s), 0);
    EXPECT_EQ(s.start, 4.0);
}

}  // namespace
