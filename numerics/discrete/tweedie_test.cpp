#include "numerics/discrete/tweedie.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/poisson.hpp>
#include <cmath>

#include "numerics/core/csv_cases.hpp"
#include "numerics/core/special.hpp"

namespace {

TweedieWork record(double p, double mu, double phi, double y, int32_t flags) {
    TweedieWork w{};
    w.power = p;
    w.mean = mu;
    w.dispersion = phi;
    w.y = y;
    w.flags = flags;
    w.window = 0.01;
    return w;
}

// Method choice on the unit problem: y, power, phi', window and no_grid only.
int32_t method_at(double p, double phi_u, bool no_grid = false, double window = 0.01) {
    TweedieWork w{};
    w.y = 1.0;
    w.power = p;
    w.unit_dispersion = phi_u;
    w.window = window;
    w.no_grid = no_grid ? 1 : 0;
    return tweedie_select_method(&w);
}

TEST(TweedieMethodChoice, RegionsAndSeams) {
    TweedieWork zero{};
    zero.power = 1.5;
    zero.unit_dispersion = 1.0;
    EXPECT_EQ(tweedie_select_method(&zero), TWEEDIE_METHOD_ZERO);
    EXPECT_EQ(method_at(2.0 + 1e-16, 0.5), TWEEDIE_METHOD_GAMMA);
    EXPECT_EQ(method_at(2.0 - 1e-16, 0.5), TWEEDIE_METHOD_GAMMA);
    EXPECT_EQ(method_at(1.985, 0.5), TWEEDIE_METHOD_GRID);
    EXPECT_EQ(method_at(1.985, 0.5, true), TWEEDIE_METHOD_SERIES_BELOW);
    EXPECT_EQ(method_at(1.995, 0.5, true), TWEEDIE_METHOD_NEAR_TWO);
    EXPECT_EQ(method_at(2.005, 0.5, true), TWEEDIE_METHOD_NEAR_TWO);
    EXPECT_EQ(method_at(2.5, 0.3, true), TWEEDIE_METHOD_SERIES_ABOVE);
    EXPECT_EQ(method_at(2.5, 0.2, true), TWEEDIE_METHOD_INVERSION);
    EXPECT_EQ(method_at(10.0, 0.01), TWEEDIE_METHOD_INVERSION);
    EXPECT_EQ(method_at(10.0, 0.02), TWEEDIE_METHOD_SERIES_ABOVE);
    // Edges of the grid regions.
    EXPECT_EQ(method_at(1.1, 0.1), TWEEDIE_METHOD_GRID);
    EXPECT_EQ(method_at(1.1, 0.1000001), TWEEDIE_METHOD_SERIES_BELOW);
    EXPECT_EQ(method_at(1.0999999, 0.05), TWEEDIE_METHOD_SERIES_BELOW);
    EXPECT_EQ(method_at(9.999, 0.3), TWEEDIE_METHOD_GRID);
    EXPECT_EQ(method_at(2.1000001, 5.0), TWEEDIE_METHOD_SERIES_ABOVE);
    EXPECT_EQ(method_at(1.6, 0.95), TWEEDIE_METHOD_SERIES_BELOW);
    // Powers 1.9 to 2.1 beyond phi' = 0.9, where no stored grid keeps its digits: the series
    // while they keep theirs (below 2 up to 2e4 terms about the largest; above 2 beyond
    // phi' = 0.28/(p - 2)), else the inversion at phi' itself; phi' = 0.9 is still grid A.
    EXPECT_EQ(method_at(2.05, 0.9), TWEEDIE_METHOD_GRID);
    EXPECT_EQ(method_at(1.95, 0.9000001), TWEEDIE_METHOD_SERIES_BELOW);
    EXPECT_EQ(method_at(1.9, 1e300), TWEEDIE_METHOD_SERIES_BELOW);
    EXPECT_EQ(method_at(1.9999, 0.95), TWEEDIE_METHOD_SERIES_BELOW);
    EXPECT_EQ(method_at(1.99999, 1.0), TWEEDIE_METHOD_INVERSION);
    EXPECT_EQ(method_at(2.1, 5.0), TWEEDIE_METHOD_SERIES_ABOVE);
    EXPECT_EQ(method_at(2.1, 2.7), TWEEDIE_METHOD_INVERSION);
    EXPECT_EQ(method_at(2.0001, 1e4), TWEEDIE_METHOD_SERIES_ABOVE);
    EXPECT_EQ(method_at(2.05, 2.0, true), TWEEDIE_METHOD_INVERSION);
}

// Above 2 where lambda = mu^(2-p) / (phi (p-2)) is negligible the density is that of one jump
// of the law's Levy measure: against the series density in mpmath
// (tools/reference/tweedie_one_jump_density.py). The series and the inversion missed it there by
// up to 1.6e-7 of ln f with status 0, or refused: LOGPDF('TWEEDIE', 3.2044698632817637e+37,
// 10.532619250818808, 242422996.5648559, 1.3797047136465824e-42) was -156.01781555749628.
TEST(TweedieDriver, OneJumpDensitiesWhereLambdaIsNegligible) {
    csv_cases::run("numerics/discrete/testdata/tweedie_one_jump_density.csv", {{"log_f", 2e-15, 0.0}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TweedieWork w = record(row.number("p"), row.number("mu"), row.number("phi"),
                                              row.number("y"), TWEEDIE_DENSITY);
                       if (tweedie_compute(&w) != 0) return false;
                       (*out)["log_f"] = w.log_density;
                       return true;
                   });
}

// Unit densities at powers 1.9 to 2.1 and phi' from 0.9 to 1e300 through the driver, as the
// density handler asks, against mpmath by two routes (the series and the inversion integral
// along a ray, tools/reference/tweedie_wide_dispersion_table.py): to 1e-10 in the log, or a
// failure (near 2 with phi' above 1e3 and short of the series' reach neither method keeps
// its digits). The stored grid erred there by 1e-5 to 1e-2, and beyond 1e250 by up to 60.
TEST(TweedieDriver, WideDispersionsNearTwoAgainstMpmath) {
    int refused = 0;
    csv_cases::run("numerics/discrete/testdata/tweedie_wide_dispersion.csv", {{"log_f", 0.0, 1e-10}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double phi = row.number("phi_u");
                       TweedieWork w = record(row.number("p"), 1.0, phi, 1.0, TWEEDIE_DENSITY);
                       w.no_fit_cache = 1;
                       const int st = tweedie_compute(&w);
                       if (st != 0) {
                           EXPECT_EQ(st, TWEEDIE_METHOD_FAILED) << row.describe();
                           EXPECT_GT(phi, 1e3) << row.describe();
                           EXPECT_LT(std::fabs(row.number("p") - 2.0), 3e-4) << row.describe();
                           ++refused;
                           (*out)["log_f"] = row.number("log_f");
                           return true;
                       }
                       EXPECT_NE(w.method, TWEEDIE_METHOD_GRID) << row.describe();
                       (*out)["log_f"] = w.log_density;
                       return true;
                   });
    EXPECT_LE(refused, 3);
}

// A call whose work bound runs out fails with a status: no method hands back a sum cut short
// as an answer, and a record whose bound ran out while it made its fit or its table keeps
// neither, so that the next call on it is unchanged. Every request below, with bounds from a
// few units up, either fails or gives exactly the answer of the full bound.
TEST(TweedieDriver, SpentWorkBoundFailsAndKeepsNoCache) {
    struct Case {
        const char* what;
        double p, mu, phi, y;
        int32_t flags;
        uint8_t no_fit_cache;
    };
    const Case cases[] = {
        {"series below 2", 1.05, 1.0, 1e-6, 1.0, TWEEDIE_DENSITY, 1},
        {"series above 2", 2.5, 1.0, 3.0, 1.0, TWEEDIE_DENSITY, 1},
        {"inversion", 12.0, 1.0, 0.001, 1.0, TWEEDIE_DENSITY, 1},
        {"inversion fit", 12.0, 1.0, 0.001, 1.0, TWEEDIE_DENSITY, 0},
        {"window around 2", 2.005, 1.0, 0.5, 1.2, TWEEDIE_CDF, 0},
        {"Poisson-gamma sum", 1.05, 1.0, 0.01, 1.0, TWEEDIE_CDF, 0},
        {"density integral", 3.0, 1.0, 0.5, 1.2, TWEEDIE_CDF, 0},
        {"far lower tail on its own side", 3.0, 1.0, 1.2, 0.02, TWEEDIE_CDF, 0},
        {"inversion table", 12.0, 1.0, 0.01, 1.0, TWEEDIE_CDF, 0},
        {"upper quantile", 2.5, 1.0, 1.0, 0.3, TWEEDIE_UPPER_QUANTILE, 0},
        {"upper quantile above 10", 12.0, 1.0, 0.01, 0.5, TWEEDIE_UPPER_QUANTILE, 0},
    };
    for (const Case& c : cases) {
        auto make = [&] {
            TweedieWork w = record(c.p, c.mu, c.phi, c.flags == TWEEDIE_UPPER_QUANTILE ? 0.0 : c.y,
                                   c.flags);
            if (c.flags == TWEEDIE_UPPER_QUANTILE) w.density = c.y;
            w.no_fit_cache = c.no_fit_cache;
            return w;
        };
        TweedieWork full = make();
        ASSERT_EQ(tweedie_compute(&full), 0) << c.what;
        EXPECT_EQ(full.work_left, nullptr) << c.what;
        // The units the full answer takes, and bounds that run out at points along the way.
        TweedieWork counted = make();
        int64_t unlimited = INT64_C(1) << 40;
        counted.work_left = &unlimited;
        ASSERT_EQ(tweedie_compute(&counted), 0) << c.what;
        const int64_t need = (INT64_C(1) << 40) - unlimited;
        EXPECT_LE(need, TWEEDIE_WORK_BUDGET) << c.what;
        int failed = 0;
        for (int64_t units : {INT64_C(1), need / 10, need / 3, need / 2, 2 * need / 3,
                              9 * need / 10, need - 1, need}) {
            TweedieWork w = make();
            int64_t left = units;
            w.work_left = &left;
            const int st = tweedie_compute(&w);
            w.work_left = nullptr;
            if (st != 0) {
                ++failed;
            } else {
                EXPECT_EQ(w.log_density, full.log_density) << c.what << " " << units;
                EXPECT_EQ(w.log_sf, full.log_sf) << c.what << " " << units;
                EXPECT_EQ(w.log_cdf, full.log_cdf) << c.what << " " << units;
                EXPECT_EQ(w.upper_quantile, full.upper_quantile) << c.what << " " << units;
            }
            // The same record once more with the full bound: nothing cut short was kept.
            ASSERT_EQ(tweedie_compute(&w), 0) << c.what << " " << units;
            EXPECT_EQ(w.log_density, full.log_density) << c.what << " " << units;
            EXPECT_EQ(w.log_sf, full.log_sf) << c.what << " " << units;
            EXPECT_EQ(w.upper_quantile, full.upper_quantile) << c.what << " " << units;
        }
        EXPECT_GE(failed, 1) << c.what;
    }
}

TEST(TweedieDriver, ValidationStatuses) {
    TweedieWork w = record(0.999, 1, 1, 1, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), TWEEDIE_BAD_POWER);
    w = record(NAN, 1, 1, 1, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), TWEEDIE_BAD_POWER);
    w = record(1.5, 1, 0, 1, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), TWEEDIE_BAD_DISPERSION);
    w = record(1.5, -1, 1, 1, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), TWEEDIE_BAD_MEAN);
    w = record(5, 1, 1, 1e300, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), TWEEDIE_DISPERSION_OVERFLOW);
    w = record(1.5, 1, 1, 0, TWEEDIE_DENSITY);
    w.window = 0.0;
    EXPECT_EQ(tweedie_compute(&w), 0);
    EXPECT_EQ(w.window, TWEEDIE_DEFAULT_WINDOW);
}

// y = 0: the probability of zero exp(-mu^(2-p) / (phi (2-p))) and its derivatives.
TEST(TweedieDriver, PointMassAtZero) {
    const double p = 1.5, mu = 2.0, phi = 0.7;
    TweedieWork w = record(p, mu, phi, 0.0,
                           TWEEDIE_DENSITY | TWEEDIE_D_POWER | TWEEDIE_D_DISPERSION | TWEEDIE_D_MEAN);
    ASSERT_EQ(tweedie_compute(&w), 0);
    const double lambda = std::pow(mu, 2 - p) / (phi * (2 - p));
    EXPECT_EQ(w.method, TWEEDIE_METHOD_ZERO);
    EXPECT_NEAR(w.log_density, -lambda, 1e-15);
    EXPECT_NEAR(w.density, std::exp(-lambda), 1e-16);
    auto logp0 = [&](double pp, double m, double f) { return -std::pow(m, 2 - pp) / (f * (2 - pp)); };
    const double h = 1e-6;
    EXPECT_NEAR(w.log_density_dpower, (logp0(p + h, mu, phi) - logp0(p - h, mu, phi)) / (2 * h), 1e-8);
    EXPECT_NEAR(w.log_density_ddispersion, (logp0(p, mu, phi + h) - logp0(p, mu, phi - h)) / (2 * h), 1e-8);
    EXPECT_NEAR(w.log_density_dmean, (logp0(p, mu + h, phi) - logp0(p, mu - h, phi)) / (2 * h), 1e-8);
    EXPECT_NEAR(w.density_dmean, w.log_density_dmean * w.density, 1e-16);

    TweedieWork above = record(1.99999999, mu, phi, 0.0, TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_compute(&above), 0);
    EXPECT_EQ(above.density, 0.0);
    EXPECT_EQ(above.log_density, NUMERIC_LOG_ZERO);
}

// p = 1: Y = phi N with N Poisson of mean mu/phi.
TEST(TweedieDriver, ScaledPoisson) {
    const double mu = 3.0, phi = 0.5;
    boost::math::poisson_distribution<double> pois(mu / phi);
    TweedieWork w = record(1.0, mu, phi, 2.5, TWEEDIE_DENSITY | TWEEDIE_CDF);
    ASSERT_EQ(tweedie_compute(&w), 0);
    EXPECT_NEAR(w.log_density, std::log(boost::math::pdf(pois, 5.0)), 1e-13);
    EXPECT_NEAR(w.cdf, boost::math::cdf(pois, 5.0), 1e-14);
    EXPECT_NEAR(w.sf, boost::math::cdf(boost::math::complement(pois, 5.0)), 1e-14);

    // Off the lattice: mass 0, and no further request is served.
    TweedieWork off = record(1.0, 1.0, 1.0, 2.5, TWEEDIE_DENSITY | TWEEDIE_CDF);
    off.cdf = -7.0;
    ASSERT_EQ(tweedie_compute(&off), 0);
    EXPECT_EQ(off.density, 0.0);
    EXPECT_EQ(off.log_density, NUMERIC_LOG_ZERO);
    EXPECT_EQ(off.cdf, -7.0);

    // Tails off the lattice at the count truncated toward zero.
    TweedieWork tails = record(1.0, mu, phi, 2.7, TWEEDIE_TAILS);
    ASSERT_EQ(tweedie_compute(&tails), 0);
    EXPECT_NEAR(tails.cdf, boost::math::cdf(pois, 5.0), 1e-14);

    // Quantiles scaled back by phi.
    TweedieWork q = record(1.0, mu, phi, 0.0, TWEEDIE_LOWER_QUANTILE | TWEEDIE_UPPER_QUANTILE);
    q.density = 0.3;
    ASSERT_EQ(tweedie_compute(&q), 0);
    EXPECT_EQ(q.lower_quantile, phi * 5.0);  // least k with P(N <= k) >= 0.3
    EXPECT_GE(boost::math::cdf(pois, 5.0), 0.3);
    EXPECT_LT(boost::math::cdf(pois, 4.0), 0.3);
    EXPECT_EQ(q.upper_quantile, phi * 7.0);  // least k with P(N > k) <= 0.3 for mean 6
    EXPECT_LE(boost::math::cdf(boost::math::complement(pois, 7.0)), 0.3);
    EXPECT_GT(boost::math::cdf(boost::math::complement(pois, 6.0)), 0.3);

    // Derivatives are not served at p = 1, after everything else is.
    TweedieWork d = record(1.0, mu, phi, 2.5, TWEEDIE_DENSITY | TWEEDIE_D_DISPERSION);
    EXPECT_EQ(tweedie_compute(&d), TWEEDIE_DERIVATIVE_FAILED);
    EXPECT_NEAR(d.log_density, std::log(boost::math::pdf(pois, 5.0)), 1e-13);
}

// Log densities through the driver against mpmath's definitions at the caller's scale (the
// compound Poisson sum, the Dunn-Smyth series, the gamma): one table over every method the
// choice reaches, as the density handler asks (window 0.01, no fit cache): to 1e-6 in the
// log, and to 1e-10 at powers 1.9 to 2.1 with phi' above 0.9 (the series or the inversion
// there, where the stored grid kept a few 1e-4).
void check_driver_densities(bool wide_rows, double abs_tol) {
    csv_cases::run("numerics/discrete/testdata/tweedie_log_density.csv", {{"log_f", 0.0, abs_tol}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TweedieWork w = record(row.number("p"), row.number("mu"), row.number("phi"),
                                              row.number("y"), TWEEDIE_DENSITY);
                       w.no_fit_cache = 1;
                       if (tweedie_compute(&w) != 0) return false;
                       const bool wide = w.y > 0.0 && tweedie_wide_dispersion(&w);
                       (*out)["log_f"] = (wide == wide_rows) ? w.log_density : row.number("log_f");
                       EXPECT_NEAR(w.density, std::exp(w.log_density), 1e-15);
                       return true;
                   });
}

TEST(TweedieDriver, LogDensityAgainstMpmath) {
    check_driver_densities(false, 1e-6);
    check_driver_densities(true, 1e-10);
}

// Small dispersions, 1 < p < 2 (phi 1e-6 to 1e-9, y within five standard deviations of the
// mean, and p near 1 at phi 1e-3 to 1e-2; tools/reference/tweedie_small_dispersion_density.py):
// the deviance's terms of size 1/(p - 1) and 1/(2 - p) cancel to d, and their rounding over
// 2 phi left up to 2e-6 of ln f (1.5e-3 before the sums' continuous form); near p = 1 (down to
// 1.002) the term-by-term sum's log-gammas of size b j* ln(b j*) left 1e-7.
TEST(TweedieDriver, LogDensityAtSmallDispersions) {
    csv_cases::run("numerics/discrete/testdata/tweedie_small_dispersion_density.csv",
                   {{"log_f", 5e-11, 5e-11}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TweedieWork w = record(row.number("p"), row.number("mu"), row.number("phi"),
                                              row.number("y"), TWEEDIE_DENSITY);
                       w.no_fit_cache = 1;
                       if (tweedie_compute(&w) != 0) return false;
                       (*out)["log_f"] = w.log_density;
                       return true;
                   });
}

}  // namespace
