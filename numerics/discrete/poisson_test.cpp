#include "numerics/discrete/poisson.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/poisson.hpp>
#include <cmath>
#include <limits>

#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
using BoostPoisson = boost::math::poisson_distribution<double, Policy>;

PoissonWork tails_at(double m, int32_t k, int32_t mode = POISSON_MODE_TAILS) {
    PoissonWork w{};
    w.mode = mode;
    w.mean = m;
    w.k = k;
    EXPECT_EQ(poisson_compute(&w), 0) << "m=" << m << " k=" << k;
    return w;
}

int32_t upper_quantile(double m, double p, int* status = nullptr) {
    PoissonWork w{};
    w.mode = POISSON_MODE_QUANTILE_UPPER;
    w.mean = m;
    w.p_upper = p;
    const int st = poisson_compute(&w);
    if (status) *status = st;
    return w.upper_quantile;
}

int32_t lower_quantile(double m, double p, int* status = nullptr) {
    PoissonWork w{};
    w.mode = POISSON_MODE_QUANTILE_LOWER;
    w.mean = m;
    w.p_lower = p;
    const int st = poisson_compute(&w);
    if (status) *status = st;
    return w.k;
}

// Log tails and log mass against tails that mpmath summed from their own ends (R for means
// of 1e9 and more, where the gamma's Wilson-Hilferty approximation sets the accuracy): the
// closed forms of k <= 2 included, down to means of 1e-12 where 1 - F cancels to nothing.
TEST(PoissonReference, LogTailsAndMass) {
    csv_cases::run("numerics/discrete/testdata/poisson_tails.csv",
                   // Tails near 1 from the gamma kernel's complement at shapes of 1e7 carry
                   // about 2e-14 in their log.
                   {{"log_cdf", 1e-12, 3e-14, "", 0.0, "tol_scale"},
                    {"log_sf", 1e-12, 3e-14, "", 0.0, "tol_scale"},
                    {"log_pmf", 1e-12, 1e-15, "", 0.0, "tol_scale"}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double m = row.number("mean");
                       const int32_t k = truncate_to_i32(row.number("k"));
                       PoissonWork w{};
                       w.mode = POISSON_MODE_TAILS;
                       w.mean = m;
                       w.k = k;
                       if (poisson_compute(&w) != 0) return false;
                       (*out)["log_cdf"] = w.log_cdf;
                       (*out)["log_sf"] = w.log_sf;
                       w.mode = POISSON_MODE_MASS;
                       if (poisson_compute(&w) != 0) return false;
                       (*out)["log_pmf"] = w.log_pmf;
                       return true;
                   });
}

// Quantiles from both tails on a grid of p from 1e-300 to 1 - 1e-6 and at and beside the
// jumps of the tails at 0, 1, 2, 3 and at the grid's answers. Beside a jump (p a relative
// 1e-6 off it) the answer is the least k whose tail reaches p; at a jump (p the tail
// rounded to a double) it is that jump's k, whichever way the rounding went.
TEST(PoissonReference, Quantiles) {
    csv_cases::run("numerics/discrete/testdata/poisson_quantiles.csv", {{"q", 0.0, 0.0}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double m = row.number("mean");
                       const double p = row.number("p");
                       const double margin = row.number("margin");
                       int status = -1;
                       const int32_t k = row.text("tail") == "lower" ? lower_quantile(m, p, &status)
                                                                     : upper_quantile(m, p, &status);
                       if (status != 0) return false;
                       double got = k;
                       // Within the search's relative tolerance of a jump the jump's own k is
                       // the answer; the tables hold no p between 1e-12 and 1e-6 of one.
                       const double q = row.number("q");
                       if (margin >= 0.0 && margin < 1e-12 && got == row.number("q_at")) got = q;
                       // A lower-tail jump near 1 rounded to a double may land above the true
                       // F(k) (1 - p then lies below S(k)): the next count answers it.
                       if (margin == 0.0 && row.text("tail") == "lower" && p > 0.5 &&
                           got == q + 1.0)
                           got = q;
                       // From 1e9 on the gamma kernel's Wilson-Hilferty tails are good to
                       // about 3e-8 in their log, which moves far-tail jumps by one.
                       if (m >= 1e9 && std::fabs(got - q) <= 1.0) got = q;
                       (*out)["q"] = got;
                       return true;
                   });
}

// The closed forms of the answers 0, 1 and 2 and their equality within 1.05e-10.
TEST(PoissonQuantile, ClosedFormsAtTheJumps) {
    const double m = 3.0;
    const double e = std::exp(-m);
    const double s0 = 1.0 - e, s1 = 1.0 - (1.0 + m) * e, s2 = 1.0 - (1.0 + m + 0.5 * m * m) * e;
    EXPECT_EQ(upper_quantile(m, s0), 0);
    // Equal within 1.05e-10 on the smaller tail, here F0 = e^-3.
    EXPECT_EQ(upper_quantile(m, 1.0 - e * (1.0 + 5e-11)), 0);
    EXPECT_EQ(upper_quantile(m, 1.0 - e * (1.0 + 1e-9)), 1);
    // At m = 1e8, S0 is 1 to the last bit: p = 1 - 7e-11 is no closed form.
    EXPECT_GT(upper_quantile(1e8, 1.0 - 7e-11), 99000000);
    EXPECT_EQ(upper_quantile(m, s1), 1);
    EXPECT_EQ(upper_quantile(m, s2), 2);
    EXPECT_EQ(upper_quantile(m, s2 * (1.0 - 1e-6)), 3);

    const double f1 = (1.0 + m) * e, f2 = (1.0 + m + 0.5 * m * m) * e;
    EXPECT_EQ(lower_quantile(m, e), 0);
    EXPECT_EQ(lower_quantile(m, f1 * (1.0 - 1e-9)), 1);
    EXPECT_EQ(lower_quantile(m, f2), 2);
    EXPECT_EQ(lower_quantile(m, f2 * (1.0 + 1e-6)), 3);

    // Equal answers set k and lower_quantile as well.
    PoissonWork w{};
    w.mode = POISSON_MODE_QUANTILE_UPPER;
    w.mean = m;
    w.p_upper = s1;
    w.k = 77;
    ASSERT_EQ(poisson_compute(&w), 0);
    EXPECT_EQ(w.upper_quantile, 1);
    EXPECT_EQ(w.k, 1);
    EXPECT_EQ(w.lower_quantile, 1.0);
}

// With a tiny mean the closed-form complements 1 - F_j are pure rounding: at m = 1e-5,
// P(X > 2) = 1.67e-16 and 1 - F2 is 1.1e-16 or 2.2e-16. The answers follow the true tails.
TEST(PoissonQuantile, TinyMeansFollowTheTrueUpperTails) {
    const double m = 1e-5;
    const double s2 = 1.6666541667e-16;  // m^3/6 e^-m (1 + m/4 + ...)
    EXPECT_EQ(upper_quantile(m, 2.0e-16), 2);
    EXPECT_EQ(upper_quantile(m, 1.5e-16), 3);
    EXPECT_EQ(upper_quantile(m, s2 * (1.0 + 1e-6)), 2);
    EXPECT_EQ(upper_quantile(m, s2 * (1.0 - 1e-6)), 3);
    EXPECT_EQ(upper_quantile(1e-12, 5e-13), 1);  // P(X > 0) = 1e-12 - 5e-25, P(X > 1) = 1.7e-37
    EXPECT_EQ(upper_quantile(1e-12, 1.1e-12), 0);
    EXPECT_EQ(upper_quantile(1e-12, 0.9e-12), 1);
    EXPECT_EQ(upper_quantile(1e-12, 1e-300), 23);
}

// Lower-tail probabilities near 1 go through the upper tail of 1 - p: on F the search's
// tolerance of 1.05e-8 swallowed whole jumps there (34 came out as 33 at p = 1 - 1e-9).
// Expected values: R, qpois(1 - p, 10, lower.tail = FALSE).
TEST(PoissonQuantile, LowerTailNearOne) {
    const std::pair<double, int32_t> cases[] = {
        {1e-6, 28}, {1e-9, 34}, {1e-10, 36}, {1e-12, 39}, {1e-14, 42}};
    for (auto [q, want] : cases) {
        EXPECT_EQ(lower_quantile(10.0, 1.0 - q), want) << q;
        EXPECT_EQ(upper_quantile(10.0, q), want) << q;
    }
}

// The pull-back to hi - 1 is relative to p: at m = 40, P(X <= 3) = 4.9e-14 lies within an
// absolute 1e-12 of p = 1e-13 but is not its quantile (R: qpois(1e-13, 40) = 4).
TEST(PoissonQuantile, LowerTailPullBackIsRelative) {
    EXPECT_EQ(lower_quantile(40.0, 1e-13), 4);
    EXPECT_EQ(lower_quantile(40.0, 4.888864e-14), 3);
    EXPECT_EQ(lower_quantile(40.0, 1e-20), 0);
}

// Upper-tail probabilities at and below 2^-511 get their quantile like any other.
TEST(PoissonQuantile, ProbabilitiesBelowTwoToMinus511) {
    for (double p : {1.491668147e-154, 1e-200, 1e-300, 4.9e-324}) {
        int status = -1;
        const int32_t k = upper_quantile(10.0, p, &status);
        ASSERT_EQ(status, 0) << p;
        ASSERT_GT(k, 0);
        // The least k: its upper tail reaches p, the one below does not (on the log scale,
        // where the tails do not underflow).
        const double ls = tails_at(10.0, k).log_sf, ls1 = tails_at(10.0, k - 1).log_sf;
        EXPECT_LE(ls, std::log(p) + 1e-8 * std::fabs(std::log(p))) << p;
        EXPECT_GT(ls1, std::log(p)) << p;
    }
}

// Means near the top of the 32-bit range: the normal start lies above 2^31 - 1 for means
// from about 1.07e9 and is held at the range's end, so the search still runs.
TEST(PoissonQuantile, HugeMeans) {
    for (double m : {1.07e9, 1.5e9, 2.0e9}) {
        for (double p : {1e-6, 0.5, 0.999}) {
            int status = -1;
            const int32_t k = upper_quantile(m, p, &status);
            ASSERT_EQ(status, 0) << m << " " << p;
            BoostPoisson d(m);
            const double want = boost::math::quantile(boost::math::complement(d, p));
            EXPECT_NEAR(k, want, 1.0) << m << " " << p;
        }
    }
    // Answers beyond the range fail rather than report its end.
    int status = -1;
    upper_quantile(3e9, 0.5, &status);
    EXPECT_EQ(status, 1);
}

// After an upper-tail search log_sf and k belong to the last integer evaluated.
TEST(PoissonQuantile, UpperSearchLeavesTheLastTail) {
    PoissonWork w{};
    w.mode = POISSON_MODE_QUANTILE_UPPER;
    w.mean = 50.0;
    w.p_upper = 1e-5;
    ASSERT_EQ(poisson_compute(&w), 0);
    const double want =
        std::log(boost::math::cdf(boost::math::complement(BoostPoisson(50.0), w.k)));
    EXPECT_NEAR(w.log_sf, want, 1e-12 * std::fabs(want));
    EXPECT_LE(std::abs(w.k - w.upper_quantile), 1);
}

TEST(PoissonCompute, MassTailsAndSlope) {
    const std::pair<double, int32_t> cases[] = {{0.3, 0}, {0.3, 2}, {0.3, 7}, {4.0, 0},
                                                 {4.0, 2}, {4.0, 7}, {250.0, 2}, {250.0, 300}};
    {
        for (auto [m, k] : cases) {
            PoissonWork w = tails_at(m, k, POISSON_MODE_MASS_TAILS_SLOPE);
            BoostPoisson d(m);
            const double want = -boost::math::pdf(d, k) / boost::math::cdf(d, k);
            EXPECT_NEAR(w.dlogcdf_dmean, want, 1e-12 * std::fabs(want)) << m << " " << k;
            EXPECT_NEAR(w.log_pmf, std::log(boost::math::pdf(d, k)), 1e-12 * (1 + std::fabs(w.log_pmf)));
        }
    }
    // At k = 0 the mass is the whole lower tail.
    PoissonWork w{};
    w.mode = POISSON_MODE_MASS_TAILS_SLOPE;
    w.mean = 3000.0;
    w.k = 0;
    EXPECT_EQ(poisson_compute(&w), 0);
    EXPECT_EQ(w.dlogcdf_dmean, -1.0);
}

TEST(PoissonCompute, MassAtZeroMean) {
    PoissonWork w{};
    w.mode = POISSON_MODE_MASS;
    w.mean = 0.0;
    w.k = 0;
    EXPECT_EQ(poisson_compute(&w), 0);
    EXPECT_EQ(w.log_pmf, 0.0);
    w.k = 3;
    EXPECT_EQ(poisson_compute(&w), 0);
    EXPECT_EQ(w.log_pmf, NUMERIC_LOG_ZERO);
}

TEST(PoissonCompute, BadInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int32_t mode;
        double mean;
        int32_t k;
        double p;
    } cases[] = {
        {POISSON_MODE_TAILS, 0.0, 1, 0},        {POISSON_MODE_TAILS, -1.0, 1, 0},
        {POISSON_MODE_TAILS, nan, 1, 0},        {POISSON_MODE_TAILS, inf, 1, 0},
        {POISSON_MODE_TAILS, 2.0, -1, 0},       {POISSON_MODE_MASS, -1.0, 1, 0},
        {POISSON_MODE_MASS, nan, 1, 0},         {POISSON_MODE_MASS, 2.0, -1, 0},
        {POISSON_MODE_QUANTILE_LOWER, 2.0, 0, 0.0}, {POISSON_MODE_QUANTILE_LOWER, 2.0, 0, 1.0},
        {POISSON_MODE_QUANTILE_LOWER, 2.0, 0, nan}, {POISSON_MODE_QUANTILE_LOWER, 0.0, 0, 0.5},
        {POISSON_MODE_QUANTILE_UPPER, 2.0, 0, 0.0}, {POISSON_MODE_QUANTILE_UPPER, 2.0, 0, 1.0},
        {POISSON_MODE_QUANTILE_UPPER, 2.0, 0, nan}, {POISSON_MODE_QUANTILE_UPPER, -3.0, 0, 0.5},
        {0, 2.0, 1, 0.5},                       {3, 2.0, 1, 0.5},
        {POISSON_MODE_TAILS | POISSON_MODE_MASS, 2.0, 1, 0.5},
    };
    for (const Case& c : cases) {
        PoissonWork w{};
        w.mode = c.mode;
        w.mean = c.mean;
        w.k = c.k;
        w.p_lower = w.p_upper = c.p;
        EXPECT_EQ(poisson_compute(&w), 1) << c.mode << " " << c.mean << " " << c.k << " " << c.p;
        EXPECT_EQ(w.upper_quantile, 0);
    }
}

// The search callbacks report both tails' logit and their own tail as value.
TEST(PoissonCompute, SearchCallbacks) {
    PoissonWork w{};
    w.mean = 12.0;
    QuantileSearchState s{};
    s.user = &w;
    s.k_int = 9.0;
    ASSERT_EQ(poisson_search_cdf(&s), 0);
    BoostPoisson d(12.0);
    EXPECT_EQ(w.k, 9);
    EXPECT_NEAR(s.value, boost::math::cdf(d, 9), 1e-14);
    EXPECT_NEAR(s.logit, w.log_cdf - w.log_sf, 0.0);
    ASSERT_EQ(poisson_search_sf(&s), 0);
    EXPECT_NEAR(s.value, boost::math::cdf(boost::math::complement(d, 9)), 1e-14);
    w.mean = -1.0;
    EXPECT_EQ(poisson_search_sf(&s), 1);
}

// The uniform expansion of the final check's tails at large means against mpmath (40-digit
// incomplete gamma, or the gamma density integrated in pieces of its local scale), on both
// sides of the mean and far into the tails; each tail's logarithm to 2e-12.
TEST(PoissonUniformTails, MatchesExactTailsAtLargeMeans) {
    struct Case {
        double m, k, log_cdf, log_sf;
    } cases[] = {
        {10000.0, 10000.0, -0.68784211489984552, -0.6984805401093554},
        {10000.0, 9000.0, -54.933001043885589, -1.3896350906594243e-24},
        {10000.0, 10500.0, -3.4217981872667385e-7, -14.887929623400098},
        {10000.0, 13000.0, -4.853495079822e-181, -415.1882027514905},
        {370724.7985205294, 374183.0, -7.0576665471761966e-9, -18.769151361000146},
        {1e9, 1000632455.0, -2.8722273253838e-89, -203.87498547612443},
        {1e9, 999000000.0, -504.54006248787267, 0.0},
        {1e12, 1e12, -0.69314664863704625, -0.69314771248312732},
        {1e12, 1000004753428.0, -9.9999757056871379e-7, -13.815513487397255},
    };
    for (const Case& c : cases) {
        double lf = 1.0, ls = 1.0;
        ASSERT_EQ(poisson_log_tails_uniform(c.m, c.k, &lf, &ls), 0) << c.m << " " << c.k;
        EXPECT_NEAR(lf, c.log_cdf, 2e-12 * std::fabs(c.log_cdf) + 1e-200) << c.m << " " << c.k;
        EXPECT_NEAR(ls, c.log_sf, 2e-12 * std::fabs(c.log_sf) + 1e-200) << c.m << " " << c.k;
    }
    // Far beyond the doubles' resolution of the mean, one count above it has no upper tail.
    double lf = 0.0, ls = 0.0;
    ASSERT_EQ(poisson_log_tails_uniform(1e300, std::nextafter(1e300, 2e300), &lf, &ls), 0);
    EXPECT_EQ(lf, 0.0);
    EXPECT_LE(ls, -1e200);
    EXPECT_EQ(poisson_log_tails_uniform(-1.0, 3.0, &lf, &ls), 1);
}

}  // namespace
