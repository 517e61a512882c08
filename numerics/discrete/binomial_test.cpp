#include "numerics/discrete/binomial.hpp"

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"
#include "numerics/core/special.hpp"

namespace {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

BinomialWork quantile_request(int32_t mode, int32_t n, double theta, double p) {
    BinomialWork w{};
    w.mode = mode;
    w.n = n;
    w.prob = theta;
    if (mode == BINOMIAL_MODE_QUANTILE_UPPER) w.p_upper = p;
    else w.p_lower = p;
    w.inv_tol = 1e-10;  // as the BINOMIAL handler passes it
    return w;
}

BetaDiscreteWork inversion(int32_t family, int32_t side, double n, double theta, double p) {
    BetaDiscreteWork d{};
    d.family = family;
    d.side = side;
    d.check_code = BETA_DISCRETE_CHECK_CODE;
    d.n = n;
    d.prob = theta;
    d.tol = 1e-10;
    if (side == BETA_DISCRETE_SIDE_UPPER) d.p_upper = p;
    else d.p_lower = p;
    return d;
}

// The NEGBINOMIAL handler's snapping of the real answer.
double snap_negbin(double x) {
    const double f = std::floor(x);
    if (f == 0.0 && x - f < 1e-10) return 0.0;
    if (x - f < 1e-10 * x) return f;
    return std::ceil(x);
}

// Upper- and lower-tail quantiles against the least k meeting the definition in exact sums
// (mpmath) or R's log tails, over n from 1 to 2^31 - 1, theta from 1e-300 to 1 - 1e-15 and p
// from 1e-300 to 1 - 1e-12, plus p on and beside the jumps. On a jump either neighbour counts.
TEST(BinomialQuantile, AgainstReferenceTable) {
    csv_cases::run("numerics/discrete/testdata/binomial_quantiles.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        const int32_t n = static_cast<int32_t>(row.number("n"));
        const double theta = row.number("theta"), p = row.number("p");
        const bool upper = row.text("tail") == "upper";
        const int32_t want = static_cast<int32_t>(row.number("k"));
        BinomialWork w = quantile_request(
            upper ? BINOMIAL_MODE_QUANTILE_UPPER : BINOMIAL_MODE_QUANTILE_LOWER, n, theta, p);
        EXPECT_EQ(binomial_compute(&w), 0) << row.describe();
        if (row.number("jump") != 0.0) {
            EXPECT_LE(std::abs(w.k - want), 1) << row.describe();
        } else {
            EXPECT_EQ(w.k, want) << row.describe();
        }
        // The real root of the interpolated distribution function, where one exists inside.
        const double x_real = row.number("x_real");
        if (std::isfinite(x_real) && n > 2) {
            BetaDiscreteWork d = inversion(BETA_DISCRETE_BINOMIAL,
                                           upper ? BETA_DISCRETE_SIDE_UPPER
                                                 : BETA_DISCRETE_SIDE_LOWER, n, theta, p);
            d.tol = 1e-7;
            if (beta_discrete_quantile(&d) == 0 && d.x > 0.0 && d.x < n) {
                // The reference's own n - x carries the rounding of x near 2^31.
                EXPECT_NEAR(d.x, x_real,
                            1e-6 * std::fmax(1.0, std::fmin(x_real, n - x_real)) + 1e-14 * x_real)
                    << row.describe();
            }
        }
        return true;
    });
}

// Negative binomial from the upper tail, as the NEGBINOMIAL handler asks for it (inversion,
// snapping, final check), against R's log tails; the real answer against the root of the
// interpolated distribution function.
TEST(NegbinQuantile, AgainstReferenceTable) {
    csv_cases::run("numerics/discrete/testdata/negbin_quantiles.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        const double r = row.number("r"), theta = row.number("theta"), p = row.number("p");
        const double want = row.number("k");
        BetaDiscreteWork d =
            inversion(BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER, r, theta, p);
        EXPECT_EQ(beta_discrete_quantile(&d), 0) << row.describe();
        double k = snap_negbin(d.x);
        EXPECT_EQ(beta_discrete_settle(&d, &k), 0) << row.describe();
        if (row.number("jump") != 0.0) {
            EXPECT_LE(std::fabs(k - want), 1.0) << row.describe();
        } else {
            EXPECT_EQ(k, want) << row.describe();
        }
        const double x_real = row.number("x_real");
        if (std::isfinite(x_real) && d.x > 0.0) {
            EXPECT_NEAR(d.x, x_real, 1e-7 * std::fmax(1.0, x_real)) << row.describe();
        }
        return true;
    });
}

// From a million to 2^31 - 1 trials, theta from 1e-9 to 1 - 1e-9 and p from 1e-300 to
// 1 - 1e-12: counts that meet the definition in 40-digit tails
// (tools/reference/beta_large_shape_tables.py). On a jump either neighbour counts.
TEST(BinomialQuantile, ManyTrialsAgainstReferenceTable) {
    csv_cases::run("numerics/discrete/testdata/binomial_quantiles_large_n.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        const int32_t n = static_cast<int32_t>(row.number("n"));
        BinomialWork w = quantile_request(BINOMIAL_MODE_QUANTILE_UPPER, n, row.number("theta"),
                                          row.number("p"));
        EXPECT_EQ(binomial_compute(&w), 0) << row.describe();
        const int32_t want = static_cast<int32_t>(row.number("k"));
        if (row.number("jump") != 0.0) {
            EXPECT_LE(std::abs(w.k - want), 1) << row.describe();
        } else {
            EXPECT_EQ(w.k, want) << row.describe();
        }
        return true;
    });
}

// Sizes from 1e-6 to 1e9 as the NEGBINOMIAL handler asks for them (inversion, snapping,
// final check): 40-digit tails from r = 1, R's log tails below.
TEST(NegbinQuantile, WideSizesAgainstReferenceTable) {
    csv_cases::run("numerics/discrete/testdata/negbin_quantiles_wide_size.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        BetaDiscreteWork d = inversion(BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER,
                                       row.number("r"), row.number("theta"), row.number("p"));
        EXPECT_EQ(beta_discrete_quantile(&d), 0) << row.describe();
        double k = snap_negbin(d.x);
        EXPECT_EQ(beta_discrete_settle(&d, &k), 0) << row.describe();
        const double want = row.number("k");
        if (row.number("jump") != 0.0) {
            EXPECT_LE(std::fabs(k - want), 1.0) << row.describe();
        } else {
            EXPECT_EQ(k, want) << row.describe();
        }
        return true;
    });
}

// The final check steps from a count off by one or by many to the one the definition names,
// both ways; a count that is not one fails.
TEST(BetaDiscreteSettle, StepsToTheDefinition) {
    BetaDiscreteWork d = inversion(BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_UPPER, 1000000000,
                                   0.999999999, 0.9196);
    for (double start : {0.0, 999999000.0, 999999997.0, 999999998.0, 1000000000.0}) {
        double k = start;
        ASSERT_EQ(beta_discrete_settle(&d, &k), 0) << start;
        EXPECT_EQ(k, 999999998.0) << start;  // S(n - 3) = 0.919699 > p >= S(n - 2)
    }
    double bad = -1.0;
    EXPECT_EQ(beta_discrete_settle(&d, &bad), 1);
    d = inversion(BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER, 1e6, 0.1,
                  2.9871155160135593e-07);
    double k = 9047434.0;
    ASSERT_EQ(beta_discrete_settle(&d, &k), 0);
    EXPECT_EQ(k, 9047435.0);
}

// Log tails and log mass against exact sums and R. A log near 0 is minus the other tail, so
// it carries that tail's absolute error relatively; shapes near n carry the cancellation of
// ln B in the beta kernel and of ln C(n, k), about 1e-16·n absolutely.
TEST(BinomialCompute, TailsAndMassAgainstReferenceTable) {
    csv_cases::run("numerics/discrete/testdata/binomial_tails.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        BinomialWork w{};
        w.n = static_cast<int32_t>(row.number("n"));
        w.k = static_cast<int32_t>(row.number("k"));
        w.prob = row.number("theta");
        const double log_cdf = row.number("log_cdf"), log_sf = row.number("log_sf");
        const double spread = 4e-12 + 1e-15 * w.n;
        w.mode = BINOMIAL_MODE_TAILS;
        EXPECT_EQ(binomial_compute(&w), 0) << row.describe();
        EXPECT_NEAR(w.log_cdf, log_cdf, spread * std::fabs(log_cdf) * std::fmax(1, -log_sf))
            << row.describe();
        EXPECT_NEAR(w.log_sf, log_sf, spread * std::fabs(log_sf) * std::fmax(1, -log_cdf))
            << row.describe();
        w.mode = BINOMIAL_MODE_MASS;
        EXPECT_EQ(binomial_compute(&w), 0) << row.describe();
        const double log_pmf = row.number("log_pmf");
        EXPECT_NEAR(w.log_pmf, log_pmf, spread * std::fmax(1.0, std::fabs(log_pmf)))
            << row.describe();
        return true;
    });
}

TEST(BinomialCompute, ClosedCasesOfTheTailsAndMass) {
    struct Case { int32_t n, k; double theta, log_cdf, log_sf, log_pmf; } cases[] = {
        {0, 0, 0.4, 0.0, NUMERIC_LOG_ZERO, 0.0},
        {7, 7, 0.4, 0.0, NUMERIC_LOG_ZERO, 7 * std::log(0.4)},
        {7, 3, 0.0, 0.0, NUMERIC_LOG_ZERO, NUMERIC_LOG_ZERO},
        {7, 0, 0.0, 0.0, NUMERIC_LOG_ZERO, 0.0},
        {7, 3, 1.0, NUMERIC_LOG_ZERO, 0.0, NUMERIC_LOG_ZERO},
        {7, 7, 1.0, 0.0, NUMERIC_LOG_ZERO, 0.0},
    };
    for (const Case& c : cases) {
        BinomialWork w{};
        w.n = c.n;
        w.k = c.k;
        w.prob = c.theta;
        w.mode = BINOMIAL_MODE_TAILS;
        ASSERT_EQ(binomial_compute(&w), 0) << c.n << " " << c.k << " " << c.theta;
        EXPECT_EQ(w.log_cdf, c.log_cdf);
        EXPECT_EQ(w.log_sf, c.log_sf);
        w.mode = BINOMIAL_MODE_MASS;
        ASSERT_EQ(binomial_compute(&w), 0);
        EXPECT_NEAR(w.log_pmf, c.log_pmf, 1e-14 * std::fabs(c.log_pmf)) << c.n << " " << c.k;
    }
}

TEST(BinomialCompute, RejectedRequests) {
    struct Case { int32_t mode, n, k; double theta, p; } cases[] = {
        {BINOMIAL_MODE_TAILS, 10, 3, -0.1, 0}, {BINOMIAL_MODE_TAILS, 10, 3, 1.5, 0},
        {BINOMIAL_MODE_TAILS, 10, 3, NAN, 0}, {BINOMIAL_MODE_TAILS, 10, -1, 0.3, 0},
        {BINOMIAL_MODE_TAILS, 10, 11, 0.3, 0}, {BINOMIAL_MODE_TAILS, -1, 0, 0.3, 0},
        {BINOMIAL_MODE_MASS, -1, 0, 0.0, 0}, {BINOMIAL_MODE_MASS, 5, 7, 0.3, 0},
        {BINOMIAL_MODE_QUANTILE_UPPER, -1, 0, 0.3, 0.5},
        {BINOMIAL_MODE_QUANTILE_UPPER, 10, 0, 0.3, 1.5},
        {BINOMIAL_MODE_QUANTILE_UPPER, 10, 0, 0.3, NAN},
        {BINOMIAL_MODE_QUANTILE_LOWER, 10, 0, 0.3, -0.5},
        {0, 10, 3, 0.3, 0}, {3, 10, 3, 0.3, 0}, {12, 10, 3, 0.3, 0},
    };
    for (const Case& c : cases) {
        BinomialWork w{};
        w.mode = c.mode;
        w.n = c.n;
        w.k = c.k;
        w.prob = c.theta;
        w.p_upper = w.p_lower = c.p;
        EXPECT_EQ(binomial_compute(&w), 1) << c.mode << " " << c.n << " " << c.k << " " << c.theta;
        if (c.mode >= BINOMIAL_MODE_QUANTILE_LOWER && c.mode <= BINOMIAL_MODE_QUANTILE_UPPER &&
            std::isfinite(c.theta) && c.theta >= 0 && c.theta <= 1) {
            EXPECT_EQ(w.k, -1);
        }
        if (c.mode == BINOMIAL_MODE_MASS) {
            EXPECT_TRUE(is_missing_value_bits(w.log_pmf));
        }
    }
    // The tolerances are raised to their floors.
    BinomialWork w = quantile_request(BINOMIAL_MODE_QUANTILE_UPPER, 10, 0.3, 0.5);
    w.inv_tol = 1e-10;
    ASSERT_EQ(binomial_compute(&w), 0);
    EXPECT_EQ(w.tol, BINOMIAL_MIN_TOL);
    EXPECT_EQ(w.inv_tol, BINOMIAL_MIN_INV_TOL);
}

TEST(BinomialQuantile, ClosedCases) {
    struct Case { int32_t mode, n; double theta, p; int32_t k; } cases[] = {
        // theta = 1: n, but n - 1 (never below 0) at p_upper = 1 or p_lower = 0.
        {BINOMIAL_MODE_QUANTILE_UPPER, 12, 1.0, 0.3, 12},
        {BINOMIAL_MODE_QUANTILE_UPPER, 12, 1.0, 1.0, 11},
        {BINOMIAL_MODE_QUANTILE_UPPER, 0, 1.0, 1.0, 0},
        {BINOMIAL_MODE_QUANTILE_LOWER, 12, 1.0, 0.0, 11},
        {BINOMIAL_MODE_QUANTILE_LOWER, 12, 1.0, 0.7, 12},
        {BINOMIAL_MODE_QUANTILE_UPPER, 12, 0.0, 1e-300, 0},
        {BINOMIAL_MODE_QUANTILE_UPPER, 12, 0.4, 0.0, 12},
        {BINOMIAL_MODE_QUANTILE_UPPER, 12, 0.4, 1.0, 0},
        {BINOMIAL_MODE_QUANTILE_LOWER, 12, 0.4, 0.0, 0},
        {BINOMIAL_MODE_QUANTILE_LOWER, 12, 0.4, 1.0, 12},
        // No trials: always 0 (the inversion has no beta shapes there).
        {BINOMIAL_MODE_QUANTILE_UPPER, 0, 0.4, 0.5, 0},
        {BINOMIAL_MODE_QUANTILE_LOWER, 0, 0.4, 0.5, 0},
        // One trial: 0 or 1 without iteration.
        {BINOMIAL_MODE_QUANTILE_UPPER, 1, 0.4, 0.41, 0},
        {BINOMIAL_MODE_QUANTILE_UPPER, 1, 0.4, 0.39, 1},
        // Two trials, P(X > 0) = 0.75, P(X > 1) = 0.25 at theta = 1/2: between L(0) and L(1)
        // the answer is 1 without iteration.
        {BINOMIAL_MODE_QUANTILE_UPPER, 2, 0.5, 0.5, 1},
        {BINOMIAL_MODE_QUANTILE_UPPER, 2, 0.5, 0.2499, 2},
        {BINOMIAL_MODE_QUANTILE_UPPER, 2, 0.5, 0.7501, 0},
    };
    for (const Case& c : cases) {
        BinomialWork w = quantile_request(c.mode, c.n, c.theta, c.p);
        ASSERT_EQ(binomial_compute(&w), 0) << c.n << " " << c.theta << " " << c.p;
        EXPECT_EQ(w.k, c.k) << c.mode << " " << c.n << " " << c.theta << " " << c.p;
    }
}

// A theta below 1.1e-16, where 1 - theta is 1 in doubles, still has P(X > 0) ~ n·theta:
// 2e9 trials at 1e-17 exceed 0 with probability 2e-8, so p = 1e-9 needs 1 (and P(X > 1),
// about 2e-16, needs 2 for p = 1e-17).
TEST(BinomialQuantile, TinyThetaWithManyTrials) {
    const int32_t n = 2000000000;
    const double theta = 1e-17;
    struct Case { double p; int32_t k; } cases[] = {{0.5, 0}, {3e-8, 0}, {1e-9, 1}, {1e-17, 2}};
    for (const Case& c : cases) {
        BinomialWork w = quantile_request(BINOMIAL_MODE_QUANTILE_UPPER, n, theta, c.p);
        ASSERT_EQ(binomial_compute(&w), 0) << c.p;
        EXPECT_EQ(w.k, c.k) << c.p;
    }
}

// A subnormal p_upper, whose (1 - p)/p overflows, still gives an interior quantile: the largest
// of 1100 fair trials has P(X > 1099) = 2^-1100, far below 4.9e-324.
TEST(BinomialQuantile, SubnormalUpperProbability) {
    BinomialWork w = quantile_request(BINOMIAL_MODE_QUANTILE_UPPER, 1100, 0.5, 4.9e-324);
    ASSERT_EQ(binomial_compute(&w), 0);
    EXPECT_LT(w.k, 1100);
    EXPECT_GT(w.k, 1000);
}

// A million trials: the first step from k = 1 and n - 1 lands five short of the centre, and
// the step after it, along the chord to k = 1, is shorter than 1e-7·k; the search must go on.
TEST(BinomialQuantile, ShortStepAlongAFarChordDoesNotStop) {
    BinomialWork w = quantile_request(BINOMIAL_MODE_QUANTILE_UPPER, 1000000, 0.5, 0.5);
    ASSERT_EQ(binomial_compute(&w), 0);
    EXPECT_EQ(w.k, 500000);
}

TEST(BetaDiscreteQuantile, ProbabilityAtTheSolution) {
    // After a binomial solution found by iteration p_lower holds P(X <= x) at the real x, from
    // either side; side 0 keeps its target in p_lower_copy.
    for (int32_t side : {BETA_DISCRETE_SIDE_UPPER, BETA_DISCRETE_SIDE_LOWER}) {
        for (double theta : {0.3, 0.8}) {
            BetaDiscreteWork d = inversion(BETA_DISCRETE_BINOMIAL, side, 40, theta, 0.37);
            d.tol = 1e-7;
            ASSERT_EQ(beta_discrete_quantile(&d), 0);
            ASSERT_GT(d.x, 1.0);
            const double want =
                boost::math::ibetac(d.x + 1.0, 40.0 - d.x, theta, BoostPolicy());
            EXPECT_NEAR(d.p_lower, want, 1e-9) << side << " " << theta;
            EXPECT_NEAR(d.p_lower, side == BETA_DISCRETE_SIDE_UPPER ? 0.63 : 0.37, 1e-6);
            if (side == BETA_DISCRETE_SIDE_LOWER) {
                EXPECT_EQ(d.p_lower_copy, 0.37);
            }
        }
    }
}

TEST(BetaDiscreteQuantile, ClosedCasesAndRejections) {
    struct Case { int32_t family, side; double n, theta, p, x; } closed[] = {
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_UPPER, 9, 1.0, 0.5, 9},
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_UPPER, 9, 0.4, 0.0, 9},
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_UPPER, 9, 0.4, 1.0, 0},
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_UPPER, 9, 0.0, 0.0, 0},
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_LOWER, 9, 1.0, 0.5, 9},
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_LOWER, 9, 0.4, 1.0, 9},
        {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_LOWER, 9, 0.4, 0.0, 0},
        {BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER, 3, 0.4, 1.0, 0},
        {BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_LOWER, 3, 0.4, 0.0, 0},
        // P(X <= 0) = theta^r = 0.064 for r = 3, theta = 0.4.
        {BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER, 3, 0.4, 0.95, 0},
    };
    for (const Case& c : closed) {
        BetaDiscreteWork d = inversion(c.family, c.side, c.n, c.theta, c.p);
        d.x = -7;
        ASSERT_EQ(beta_discrete_quantile(&d), 0) << c.family << " " << c.side << " " << c.p;
        EXPECT_EQ(d.x, c.x) << c.family << " " << c.side << " " << c.theta << " " << c.p;
    }
    BetaDiscreteWork d = inversion(BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_SIDE_UPPER, 9, 0.4, 0.5);
    d.check_code = 3;
    EXPECT_EQ(beta_discrete_quantile(&d), 1);
    d = inversion(3, BETA_DISCRETE_SIDE_UPPER, 9, 0.4, 0.5);
    EXPECT_EQ(beta_discrete_quantile(&d), 1);
    for (int32_t family : {BETA_DISCRETE_BINOMIAL, BETA_DISCRETE_NEGBINOMIAL}) {
        d = inversion(family, 2, 9, 0.4, 0.5);
        EXPECT_EQ(beta_discrete_quantile(&d), 1);
    }
    // Tolerance raised to its floor.
    d = inversion(BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER, 3, 0.4, 1.0);
    d.tol = 0;
    ASSERT_EQ(beta_discrete_quantile(&d), 0);
    EXPECT_EQ(d.tol, BETA_DISCRETE_MIN_TOL);
    // Negative binomial at p_upper = 0 has no finite quantile; nor has a failed evaluation
    // (no successes needed).
    struct Bad { double r, theta, p; } bad[] = {{3, 0.4, 0.0}, {0, 0.4, 0.5}};
    for (const Bad& b : bad) {
        d = inversion(BETA_DISCRETE_NEGBINOMIAL, BETA_DISCRETE_SIDE_UPPER, b.r, b.theta, b.p);
        d.x = -7;
        EXPECT_EQ(beta_discrete_quantile(&d), 1) << b.r << " " << b.theta << " " << b.p;
        EXPECT_EQ(d.x, -7);
    }
}

}  // namespace

// Log masses at counts up to 2^31 - 1 against ln Gamma at 50 digits. The direct formula's
// terms are of the size of n ln n there (it missed by up to 2.2e-7 at n = 2e9); what stays is
// the rounding of the mean n theta, about 1e-16 of the distance from it.
TEST(BinomialLogMass, LargeCountsAgainstReferenceTable) {
    csv_cases::run("numerics/discrete/testdata/binomial_log_mass_large_counts.csv", {},
                   [](const csv_cases::Row& row, std::map<std::string, double>*) {
        const double k = row.number("k"), theta = row.number("theta"), n = row.number("n");
        const double want = row.number("log_pmf");
        double got;
        double mean;
        if (row.text("family") == "BINOMIAL") {
            BinomialWork w{};
            w.mode = BINOMIAL_MODE_MASS;
            w.n = static_cast<int32_t>(n);
            w.k = static_cast<int32_t>(k);
            w.prob = theta;
            EXPECT_EQ(binomial_compute(&w), 0) << row.describe();
            got = w.log_pmf;
            mean = n * theta;
        } else {
            got = negbinomial_log_mass(k, n, theta);
            mean = n * (1.0 - theta) / theta;
        }
        // Below the switch the direct formula's rounding reaches some 5e-13 (n = 1000).
        const double allowed = 1e-12 + 1e-13 * std::fabs(want) +
                               4e-16 * std::fmin(std::fabs(k - mean), 1e300);
        EXPECT_NEAR(got, want, allowed) << row.describe();
        return true;
    });
}
