#include "numerics/discrete/conmaxpoi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"

namespace {

ConmaxpoiWork make_work(int32_t mode, double rate, double disp) {
    ConmaxpoiWork w{};
    w.mode = mode;
    w.rate = rate;
    w.disp = disp;
    w.tol = 1e-15;
    return w;
}

std::string table(const char* name) {
    return csv_cases::testdata_path(std::string("numerics/discrete/testdata/") + name);
}

// ln Z, mean and variance against term-by-term mpmath sums, in every region the moments
// choose: summation, geometric, the stored grid at its nodes, and the asymptotic expansion
// within the size of the term it drops.
TEST(ConmaxpoiMoments, MatchExactSums) {
    const auto rows = csv_cases::load(table("conmaxpoi_moments.csv"));
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, r.number("rate"), r.number("disp"));
        ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
        const std::string region = r.text("region");
        const double log_z = r.number("log_z");
        if (region == "asymptotic") {
            EXPECT_NEAR(w.log_z, log_z, r.number("err") + 1e-14 * std::fabs(log_z)) << r.describe();
            continue;
        }
        EXPECT_NEAR(w.log_z, log_z, 1e-13 * std::max(1.0, std::fabs(log_z))) << r.describe();
        EXPECT_NEAR(w.mean, r.number("mean"), 1e-12 * r.number("mean") + 1e-300) << r.describe();
        EXPECT_NEAR(w.var, r.number("var"), 1e-11 * r.number("var") + 1e-300) << r.describe();
        if (region == "summation") {
            EXPECT_GT(w.n_terms_z, 0) << r.describe();
        }
        if (region == "geometric") {
            EXPECT_EQ(w.n_terms_z, 0) << r.describe();
        }
    }
}

// Log mass and both log tails at points below, at and above the mode. A tail formed as
// ln(1 - e^other) carries the other's error times P(other)/P(this).
TEST(ConmaxpoiCompute, LogMassAndTailsMatchExactSums) {
    const auto rows = csv_cases::load(table("conmaxpoi_points.csv"));
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        const double err = r.number("err");
        ConmaxpoiWork m = make_work(CONMAXPOI_MODE_LOG_PMF, r.number("rate"), r.number("disp"));
        m.k = r.number("k");
        ASSERT_EQ(conmaxpoi_compute(&m), 0) << r.describe();
        // Every log term is a sum of ln Z, nu ln k! and k ln lambda; their rounding is
        // absolute on a log, whatever its size.
        const double magnitude = 1.0 + std::fabs(m.log_z) + m.disp * std::lgamma(m.k + 1.0) +
                                 m.k * std::fabs(std::log(m.rate));
        const double log_pmf = r.number("log_pmf");
        // ln Z gathers one rounding per term of its log-domain sum.
        const double sum_error = 2.2e-16 * std::sqrt(m.n_terms_z + 1.0) * std::fabs(m.log_z);
        EXPECT_NEAR(m.log_pmf, log_pmf, 2e-15 * magnitude + sum_error + err) << r.describe();
        EXPECT_NEAR(m.lgamma_k1, std::lgamma(m.k + 1.0), 1e-14 * (1.0 + m.lgamma_k1));

        ConmaxpoiWork t = make_work(CONMAXPOI_MODE_TAILS, r.number("rate"), r.number("disp"));
        t.k = r.number("k");
        ASSERT_EQ(conmaxpoi_compute(&t), 0) << r.describe();
        for (const char* col : {"log_cdf", "log_sf"}) {
            const double want = r.number(col);
            const double got = std::string(col) == "log_cdf" ? t.log_cdf : t.log_sf;
            const double cond = r.number(std::string(col) == "log_cdf" ? "cond_cdf" : "cond_sf");
            EXPECT_NEAR(got, want, (1e-14 * (magnitude + std::fabs(want)) + sum_error + err) * cond)
                << col << " " << r.describe();
        }
    }
}

// Least k whose tail reaches p, at and beside the jumps; within the tails' own error of a
// jump either neighbour is right. The wide table: means to 1e6 (rate 1000, dispersion 0.5)
// and the slow decay of a rate near 1 with a tiny dispersion, where a far tail summed only to
// the mode plus 100 standard deviations (and a fixed count past it) came out short and its
// quantile tens of thousands of counts low.
TEST(ConmaxpoiCompute, QuantilesMatchExactSums) {
    auto rows = csv_cases::load(table("conmaxpoi_quantiles.csv"));
    const auto wide = csv_cases::load(table("conmaxpoi_quantiles_wide.csv"));
    ASSERT_GT(wide.size(), 100u);
    rows.insert(rows.end(), wide.begin(), wide.end());
    for (const auto& r : rows) {
        const bool upper = r.text("tail") == "upper";
        ConmaxpoiWork w = make_work(upper ? CONMAXPOI_MODE_QUANTILE_UPPER
                                          : CONMAXPOI_MODE_QUANTILE_LOWER,
                                    r.number("rate"), r.number("disp"));
        (upper ? w.p_upper : w.p_lower) = r.number("p");
        ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
        const double got = upper ? w.upper_quantile : w.lower_quantile;
        const double want = r.number("quantile");
        // ln p from the nearest jump, against the tails' error (and ln Z's, where the
        // asymptotic expansion gives it: the wide table's err).
        const double log_p = std::fabs(std::log(r.number("p")));
        const double err = r.fields.count("err") ? r.number("err") : 0.0;
        if (r.number("margin") * log_p > 1e-11 * log_p + 2.0 * err) {
            EXPECT_EQ(got, want) << r.describe();
        } else {
            EXPECT_LE(std::fabs(got - want), 1.0) << r.describe();
        }
        EXPECT_EQ(w.k, std::floor(w.k));
    }
}

// Log mass over rate 1e-3 to 1e6 and dispersion 0.05 to 10 at 0, the mode and both tails,
// against mpmath's direct sums (or, at h = nu lambda^(1/nu) beyond 1e8, the expansion with two
// more terms). Where the moments took the expansion, the term it drops left the mass off by
// up to 6e-4 (rate 10, dispersion 0.5); ln Z summed about the mode mends it. The log mass is
// a sum of ln Z, nu ln k! and k ln lambda, whose roundings bound it from below.
TEST(ConmaxpoiCompute, LogMassOverRatesAndDispersions) {
    const auto rows = csv_cases::load(table("conmaxpoi_density.csv"));
    ASSERT_GT(rows.size(), 400u);
    for (const auto& r : rows) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, r.number("rate"), r.number("disp"));
        w.k = r.number("k");
        const int status = conmaxpoi_compute(&w);
        if (status != 0) {
            EXPECT_EQ(status, 1) << r.describe();
            EXPECT_TRUE(is_missing_value_bits(w.log_pmf)) << r.describe();
            continue;
        }
        const double want = r.number("log_pmf");
        const double magnitude = std::fabs(w.log_z) + w.disp * std::lgamma(w.k + 1.0) +
                                 w.k * std::fabs(std::log(w.rate));
        EXPECT_NEAR(w.log_pmf, want, std::fmax(1e-13 * std::fabs(want), 4.4e-16 * magnitude))
            << r.describe();
        EXPECT_EQ(w.k, r.number("k")) << r.describe();
    }
}

// Nearly all the mass on one or two counts (dispersion 20 to 1e6): the sum over them came out
// above ln 1 by the rounding of ln Z (lambda 3, nu 100: ln P(X <= 1) = 5.6e-17) and the
// quantile failed at every p between the jumps. And rates below 2e-292, whose masses took
// ln(lambda + 2.2e-308) where ln Z took ln lambda (a relative 2.2e-8 at lambda 1e-300). Against
// mpmath's sums; quantiles at, and a relative 1e-6 beside, each jump.
TEST(ConmaxpoiCompute, ConcentratedLawsAndTinyRates) {
    const auto rows = csv_cases::load(table("conmaxpoi_concentrated.csv"));
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& r : rows) {
        const bool quantile = r.text("kind") == "quantile";
        ConmaxpoiWork w = make_work(quantile ? CONMAXPOI_MODE_QUANTILE_UPPER
                                             : CONMAXPOI_MODE_LOG_PMF,
                                    r.number("rate"), r.number("disp"));
        const double want = r.number("value");
        if (quantile) {
            w.p_upper = r.number("x");
            ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
            // A p at rounding level from a jump takes either count beside it.
            const double below = r.number("margin") > 1e-12 ? want : want - 1.0;
            const double above = r.number("margin_up") > 1e-12 ? want : want + 1.0;
            EXPECT_TRUE(w.upper_quantile >= below && w.upper_quantile <= above)
                << r.describe() << " got " << w.upper_quantile;
        } else {
            w.k = r.number("x");
            ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
            EXPECT_NEAR(w.log_pmf, want, 1e-13 * std::fmax(1.0, std::fabs(want))) << r.describe();
        }
    }
}

// Dispersions 5 to 100 about modes of 20 to 2000 (lambda to 1e300): k ln lambda and nu ln k!
// of some 1e5 left up to 5e-11 of the log mass before; from the steps of the mass from the
// mode, to 1e-13 of max(1, |ln P|) against mpmath's sums.
TEST(ConmaxpoiCompute, LogMassAtLargeDispersions) {
    const auto rows = csv_cases::load(table("conmaxpoi_large_dispersion_mass.csv"));
    ASSERT_GT(rows.size(), 100u);
    for (const auto& r : rows) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, r.number("rate"), r.number("disp"));
        w.k = r.number("k");
        ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
        const double want = r.number("log_pmf");
        EXPECT_NEAR(w.log_pmf, want, 1e-13 * std::fmax(1.0, std::fabs(want))) << r.describe();
    }
}

// Where the sum about the mode would outrun the cap of one tail sum (dispersion 1e-3, mode
// 1e10: some 2.6e7 terms a side, against 2^23) the log mass fails cleanly, and at once; at
// the edge of the range in which the expansion is short it is still summed.
// Rounding of ln lambda and of nu ln(k + 1) moves a log mass |k - mode| counts from the mode
// by |k - mode| times that rounding, and ln Z by some standard deviations times it.
double wide_mass_tolerance(double rate, double disp, double k, double mode, double want) {
    const double sd = std::sqrt(mode / disp);
    const double reach = (std::fabs(k - mode) + sd) *
                         (std::fabs(std::log(rate)) + disp * std::log(k + mode + 2.0));
    return 1e-15 * reach + 1e-13 * std::fmax(1.0, std::fabs(want));
}

// Wide laws (standard deviations 1e3 to 5e5, modes to 1.7e9): ln Z, log masses and quantiles
// from 1e-300 to 1 - 1e-12 against mpmath's Euler-Maclaurin sums at 40 digits. Summed term by
// term about the mode these took up to 90 ms a quantile, and a mass whose sum passed its cap
// (mode 1e10, 3e6 standard deviations) failed; the smooth form adds no term one by one beyond
// the few below 16. And modes below 20 whose Z takes 2000 terms and more (rates near 1, tiny
// dispersions): ln Z, mean and variance from the smooth sums against mpmath's plain ones,
// 0.3 to 1.2 ms a call by the eight series of the summation.
TEST(ConmaxpoiCompute, WideLawsMatchEulerMaclaurinSums) {
    const auto rows = csv_cases::load(table("conmaxpoi_smooth.csv"));
    ASSERT_GT(rows.size(), 90u);
    for (const auto& r : rows) {
        const std::string kind = r.text("kind");
        const double rate = r.number("rate"), disp = r.number("disp");
        const double want = r.number("value");
        const double mode = std::floor(std::pow(rate, 1.0 / disp));
        if (kind == "quantile") {
            ConmaxpoiWork w = make_work(CONMAXPOI_MODE_QUANTILE_UPPER, rate, disp);
            w.p_upper = r.number("x");
            ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
            EXPECT_EQ(w.upper_quantile, want) << r.describe();
            continue;
        }
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, rate, disp);
        w.k = kind == "logpmf" ? r.number("x") : mode;
        ASSERT_EQ(conmaxpoi_compute(&w), 0) << r.describe();
        EXPECT_EQ(w.about_mode, 1) << r.describe();
        if (kind == "mean" || kind == "var") {
            // From the first two differences of ln Z in ln lambda.
            EXPECT_NEAR(kind == "mean" ? w.mean : w.var, want, 1e-6 * want) << r.describe();
        } else if (kind == "logz") {
            // ln Z is g(mode) plus the log of the sum about it: the roundings of both parts.
            const double g_size = std::fabs(mode * std::log(rate)) + disp * std::lgamma(mode + 1.0);
            const double sd = std::sqrt(mode / disp);
            const double tol = 4e-15 * std::fabs(want) + 2.2e-16 * g_size +
                               1e-15 * sd * (std::fabs(std::log(rate)) + disp * std::log(2.0 * mode + 2.0));
            EXPECT_NEAR(w.log_z, want, tol) << r.describe();
        } else {
            EXPECT_NEAR(w.log_pmf, want, wide_mass_tolerance(rate, disp, w.k, mode, want))
                << r.describe();
        }
    }
    // Beyond the 32-bit counts of the quantiles, and once past the old sums' cap.
    const struct {
        double rate, disp, k, mode, log_pmf;
    } far[] = {{1.0233, 0.001, 1e10, 10068716830.0, -250.91324163921335542},
               {2.6, 0.05, 2e8, 199281488.0, -76.659249631819524757}};
    for (const auto& c : far) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, c.rate, c.disp);
        w.k = c.k;
        ASSERT_EQ(conmaxpoi_compute(&w), 0) << c.rate;
        EXPECT_EQ(w.tail_terms, 0.0);
        EXPECT_NEAR(w.log_pmf, c.log_pmf, wide_mass_tolerance(c.rate, c.disp, c.k, c.mode, c.log_pmf));
    }
}

TEST(ConmaxpoiCompute, ZeroRateAndZeroDispersion) {
    // A rate of 0 is the smallest normal double; then X = 0 almost surely.
    ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, 0.0, 1.0);
    ASSERT_EQ(conmaxpoi_compute(&w), 0);
    EXPECT_EQ(w.rate, CONMAXPOI_TINY_RATE);
    EXPECT_NEAR(w.log_pmf, 0.0, 1e-300);
    // nu = 0, lambda = 0.5: the geometric distribution with mean 1 and variance 2.
    w = make_work(CONMAXPOI_MODE_LOG_PMF, 0.5, 0.0);
    w.k = 3.0;
    ASSERT_EQ(conmaxpoi_compute(&w), 0);
    EXPECT_EQ(w.disp, CONMAXPOI_TINY_DISP);
    EXPECT_DOUBLE_EQ(w.mean, 1.0);
    EXPECT_DOUBLE_EQ(w.var, 2.0);
    EXPECT_DOUBLE_EQ(w.log_z, std::log(2.0));
    EXPECT_NEAR(w.log_pmf, 4.0 * std::log(0.5), 1e-15);
    // nu = 0 with lambda >= 1: the series diverges; log_pmf 0, the tails kept.
    w = make_work(CONMAXPOI_MODE_TAILS, 1.0, 0.0);
    w.log_cdf = 11.0;
    w.log_sf = 12.0;
    EXPECT_EQ(conmaxpoi_compute(&w), 1);
    EXPECT_EQ(w.log_pmf, 0.0);
    EXPECT_EQ(w.log_cdf, 11.0);
    EXPECT_EQ(w.log_sf, 12.0);
    EXPECT_TRUE(is_missing_value_bits(w.log_z));
    // nu = 0 and |ln lambda| beyond DBL_MAX·nu: status 1 with nothing written.
    w = make_work(CONMAXPOI_MODE_LOG_PMF, 1e-20, 0.0);
    w.log_pmf = 5.0;
    w.log_z = 6.0;
    EXPECT_EQ(conmaxpoi_compute(&w), 1);
    EXPECT_EQ(w.log_pmf, 5.0);
    EXPECT_EQ(w.log_z, 6.0);
}

TEST(ConmaxpoiCompute, ArgumentErrorsGiveTheErrorOutputs) {
    struct Case { int32_t mode; double rate, disp, k; };
    // Negative point (modes 0 and 1), negative rate, lambda^(1/nu) beyond the square root
    // of the largest double.
    const Case cases[] = {{0, 2.0, 1.0, -1.0}, {1, 2.0, 1.0, -0.5}, {0, -1.0, 1.0, 0.0},
                          {0, 1e200, 1.0, 0.0}, {2, 1e160, 1.0, 0.0}};
    for (const Case& c : cases) {
        ConmaxpoiWork w = make_work(c.mode, c.rate, c.disp);
        w.k = c.k;
        w.p_lower = w.p_upper = 0.5;
        w.n_terms_z = 9;
        w.last_ratio_z = 9.0;
        EXPECT_EQ(conmaxpoi_compute(&w), 2) << c.rate << " " << c.disp << " " << c.k;
        EXPECT_TRUE(is_missing_value_bits(w.log_pmf));
        EXPECT_TRUE(is_missing_value_bits(w.log_cdf));
        EXPECT_TRUE(is_missing_value_bits(w.log_z));
        EXPECT_TRUE(is_missing_value_bits(w.var));
        EXPECT_TRUE(is_missing_value_bits(w.log_dz[4]));
        EXPECT_EQ(w.n_terms_z, 0);
        EXPECT_EQ(w.last_ratio_z, 1.0);
    }
    // A negative dispersion already fails the first range test (|ln lambda| >= DBL_MAX·nu for
    // nu < 1): status 1 with nothing written.
    ConmaxpoiWork n = make_work(CONMAXPOI_MODE_QUANTILE_UPPER, 2.0, -0.5);
    n.p_upper = 0.5;
    n.log_z = 4.0;
    EXPECT_EQ(conmaxpoi_compute(&n), 1);
    EXPECT_EQ(n.log_z, 4.0);
    EXPECT_EQ(n.upper_quantile, 0.0);
    // Beyond r = 700 the moments refuse on their own.
    ConmaxpoiWork w = make_work(0, 1e305, 1.0);
    EXPECT_EQ(conmaxpoi_moments(&w), 1);
    EXPECT_TRUE(is_missing_value_bits(w.log_z));
}

TEST(ConmaxpoiCompute, QuantileEndsOfTheProbabilityRange) {
    struct Case { int32_t mode; double p; double upper_q; double lower_q; };
    const Case cases[] = {{3, 1.0, 0.0, MISSING_VALUE}, {3, 1.5, 0.0, MISSING_VALUE},
                          {3, 0.0, MISSING_VALUE, 0.0}, {2, 1.0, 0.0, MISSING_VALUE},
                          {2, 0.0, MISSING_VALUE, 0.0}, {2, -1.0, MISSING_VALUE, 0.0}};
    for (const Case& c : cases) {
        ConmaxpoiWork w = make_work(c.mode, 3.0, 1.0);
        w.p_lower = w.p_upper = c.p;
        ASSERT_EQ(conmaxpoi_compute(&w), 0);
        EXPECT_EQ(w.n_terms_z, 0);  // no moments
        for (auto [got, want] : {std::pair{w.upper_quantile, c.upper_q},
                                 std::pair{w.lower_quantile, c.lower_q}}) {
            if (is_missing_value_bits(want)) {
                EXPECT_TRUE(is_missing_value_bits(got));
            } else {
                EXPECT_EQ(got, want);
            }
        }
    }
}

// lambda = 0.99995 with nu = 0.001 comes from the grid (no terms summed) and lies between
// the stored corner values; with nu = 0.006 it is summed (checked against mpmath above).
// Below the first positive dispersion node the interval next to nu = 0 serves as well.
TEST(ConmaxpoiMoments, GridServesTheSlowCorner) {
    const ConmaxpoiGrid& g = conmaxpoi_grid;
    EXPECT_EQ(g.rate[27], 0.9999);
    EXPECT_EQ(g.rate[81], 0.9999999999);
    EXPECT_EQ(g.rate[82], 1.0);
    EXPECT_EQ(g.disp[1], 1e-10);
    EXPECT_EQ(g.disp[68], 0.005);
    EXPECT_EQ(g.table[0][0], 9.999999999999918);
    EXPECT_EQ(g.table[8][0], 9523.800202344824);
    EXPECT_EQ(g.table[0][27 * CONMAXPOI_GRID_DISPS + 1], 9999.913673389838);
    EXPECT_EQ(g.table[1][27 * CONMAXPOI_GRID_DISPS + 1], 9998.903679914147);
    // Z(0.9999, 1e-10) by a term-by-term sum at 30 digits: 9999.9136734886328.
    EXPECT_NEAR(g.table[0][27 * CONMAXPOI_GRID_DISPS + 1], 9999.9136734886328, 1e-10 * 1e4);

    auto index_of = [](const double* grid, int n, double v) {
        for (int i = 0; i < n; ++i)
            if (grid[i] == v) return i;
        return -1;
    };
    auto z_at = [&](double rate, double disp) {
        const int i = index_of(g.rate, CONMAXPOI_GRID_RATES, rate);
        const int j = index_of(g.disp, CONMAXPOI_GRID_DISPS, disp);
        EXPECT_TRUE(i >= 0 && j >= 0) << rate << " " << disp;
        return g.table[0][i * CONMAXPOI_GRID_DISPS + j];
    };
    // At a node the interpolation returns the node.
    ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, 0.99995, 0.001);
    ASSERT_EQ(conmaxpoi_compute(&w), 0);
    EXPECT_EQ(w.n_terms_z, 0);
    EXPECT_NEAR(w.log_z, std::log(z_at(0.99995, 0.001)), 1e-14);
    // Between nodes, between the corners: Z grows with lambda and falls with nu.
    w = make_work(CONMAXPOI_MODE_LOG_PMF, 0.999955, 0.0015);
    ASSERT_EQ(conmaxpoi_compute(&w), 0);
    EXPECT_EQ(w.n_terms_z, 0);
    EXPECT_GE(w.log_z, std::log(z_at(0.99995, 0.002)));
    EXPECT_LE(w.log_z, std::log(z_at(0.99996, 0.001)));
    EXPECT_GT(w.mean, 0.0);
    EXPECT_GT(w.var, 0.0);

    ConmaxpoiWork s = make_work(CONMAXPOI_MODE_LOG_PMF, 0.99995, 0.006);
    ASSERT_EQ(conmaxpoi_compute(&s), 0);
    EXPECT_GT(s.n_terms_z, 0);

    // nu = 1e-11 lies between the nodes 0 and 1e-10: Z between Z(lambda, 1e-10) and the
    // geometric 1/(1 - lambda) = 20000.
    ConmaxpoiWork t = make_work(CONMAXPOI_MODE_LOG_PMF, 0.99995, 1e-11);
    ASSERT_EQ(conmaxpoi_compute(&t), 0);
    EXPECT_LE(t.log_z, std::log(20000.0) + 1e-12);
    EXPECT_GE(t.log_z, std::log(z_at(0.99995, 1e-10)) - 1e-12);
}

// Modes from 1e20 on, against ln Z from the expansion with two more terms (mpmath, 100
// digits; the terms it drops are below 1e-40 there): the log mass at the mode from the smooth
// sums (it was -262144 from ln Z and the large parts of g), far from the mode from ln Z, and
// no answer where the doubles about the mode are too coarse for its standard deviation (the
// mass at 1e30 came out as 0, a probability of 1).
TEST(ConmaxpoiCompute, HugeModesAgainstTheExpansion) {
    const struct {
        double rate, disp, k, log_pmf;
    } cases[] = {{1e6, 0.3, 1.0000000000000016e20, -24.546775865308163493},
                 {1e6, 0.22, 0.0, -4.1223983302928436195e+26}};
    for (const auto& c : cases) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, c.rate, c.disp);
        w.k = c.k;
        ASSERT_EQ(conmaxpoi_compute(&w), 0) << c.disp;
        EXPECT_NEAR(w.log_pmf, c.log_pmf, 1e-14 * std::fabs(c.log_pmf)) << c.disp;
    }
    ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, 1e6, 0.2);
    w.k = 1e30;
    EXPECT_EQ(conmaxpoi_compute(&w), 1);
    EXPECT_TRUE(is_missing_value_bits(w.log_pmf));
}

// Where the terms decay too slowly for 100000 of them (lambda near 1, nu tiny, outside the
// grid) the sum would stop short of Z: the moments fail instead of answering, at once (the
// 8 series of 100000 terms took 25 ms), down to a dispersion of 1e-11 at a rate of 1.
TEST(ConmaxpoiMoments, SeriesCutOffByTheCapFails) {
    for (auto [rate, disp] : {std::pair{1.0, 1e-6}, std::pair{0.9998, 1e-10},
                              std::pair{1.0000001, 1e-7}, std::pair{1.0, 1e-11}}) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_LOG_PMF, rate, disp);
        EXPECT_EQ(conmaxpoi_compute(&w), 1) << rate << " " << disp;
        EXPECT_TRUE(is_missing_value_bits(w.log_z));
        EXPECT_EQ(w.n_terms_z, 0);
    }
}

// Quantiles whose search bound leaves the 32-bit range fail instead of answering 0.
TEST(ConmaxpoiCompute, QuantileBeyondThirtyTwoBitsFails) {
    ConmaxpoiWork w = make_work(CONMAXPOI_MODE_QUANTILE_UPPER, 1e10, 1.0);
    w.p_upper = 0.5;
    EXPECT_EQ(conmaxpoi_compute(&w), 1);
    EXPECT_TRUE(is_missing_value_bits(w.upper_quantile));
    EXPECT_EQ(w.mode_int, 1e10);
}

// Far tails of narrow distributions: the quantile lies beyond mode + 100 sd, where the tails
// are still summed to their tolerance and the search widens its bracket. Poisson (nu = 1)
// references from Rmath's qpois at the same upper-tail probabilities.
TEST(ConmaxpoiCompute, QuantilesBeyondOneHundredDeviations) {
    struct Case { double rate, disp, p, want; };
    // qpois(1e-200, 1, lower=FALSE) = 120; qpois(1e-300, 0.001, lower=FALSE) = 67;
    // the least k with P(X > k) <= 1e-12 for lambda = 0.001, nu = 1 is 3.
    const Case cases[] = {{1.0, 1.0, 1e-200, 120.0}, {0.001, 1.0, 1e-300, 67.0},
                          {0.001, 1.0, 1e-12, 3.0}};
    for (const Case& c : cases) {
        ConmaxpoiWork w = make_work(CONMAXPOI_MODE_QUANTILE_UPPER, c.rate, c.disp);
        w.p_upper = c.p;
        ASSERT_EQ(conmaxpoi_compute(&w), 0);
        EXPECT_EQ(w.upper_quantile, c.want) << c.rate << " " << c.p;
    }
    // P(X > 5) for lambda = 0.001, nu = 1 is the Poisson tail, not its first term alone.
    ConmaxpoiWork t = make_work(CONMAXPOI_MODE_TAILS, 0.001, 1.0);
    t.k = 5.0;
    ASSERT_EQ(conmaxpoi_compute(&t), 0);
    // ppois(5, 0.001, lower=FALSE) = 1.3876989333774597e-21 (R; mpmath agrees).
    EXPECT_NEAR(t.log_sf, std::log(1.3876989333774597e-21), 1e-12);
}

// A dispersion so large that X is 5 but for 1e-15: the variance is lost to cancellation
// (E[X^2] - mean^2 of about 25 - 25) and may come out negative; the search still brackets.
TEST(ConmaxpoiCompute, NearlyDegenerateDistribution) {
    const double nu = 400.0, rate = std::exp(nu * std::log(5.5));
    for (int32_t mode : {CONMAXPOI_MODE_QUANTILE_UPPER, CONMAXPOI_MODE_QUANTILE_LOWER}) {
        ConmaxpoiWork w = make_work(mode, rate, nu);
        w.p_upper = w.p_lower = 0.5;
        ASSERT_EQ(conmaxpoi_compute(&w), 0);
        EXPECT_EQ(mode == CONMAXPOI_MODE_QUANTILE_UPPER ? w.upper_quantile : w.lower_quantile, 5.0);
    }
}

TEST(ConmaxpoiCompute, OtherModesComputeNothing) {
    ConmaxpoiWork w = make_work(7, 2.0, 1.0);
    w.log_z = 3.0;
    EXPECT_EQ(conmaxpoi_compute(&w), 0);
    EXPECT_EQ(w.log_z, 3.0);
}

}  // namespace
