// Density inside the window around 2: the quadratic in p through the densities that the
// methods give at 2 - delta, 2 and 2 + delta, and its derivatives against central differences.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "numerics/discrete/tweedie.hpp"

namespace {

// Every field not set here stays zero from the memset; window 0.01 matches d in the quadratic
// below, and no_grid keeps the grids out of the methods the window ends use.
TweedieWork near2_record(double p, double y, double mu, double phi, int32_t flags) {
    TweedieWork w;
    std::memset(&w, 0, sizeof w);
    w.power = p;
    w.y = y;
    w.mean = mu;
    w.dispersion = phi;
    w.window = 0.01;
    w.no_grid = 1;
    w.flags = flags;
    return w;
}

// Runs the full driver for the density alone; a failing status is reported with its power, and the
// log density is still returned.
double log_density(double p, double y, double mu, double phi) {
    TweedieWork w = near2_record(p, y, mu, phi, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), 0) << p;
    return w.log_density;
}

// Unit dispersions above 14 keep the alternating series as the method at 2.01.
struct Near2Case {
    double p, y, mu, phi;
};
// All three powers lie within the window of 0.01 around 2: two below it and one above.
const Near2Case NEAR2_CASES[] = {
    {1.995, 0.05, 0.3, 20.0}, {2.004, 3.0, 0.3, 40.0}, {1.9915, 0.5, 1.2, 30.0}};

// The expected value is the Lagrange quadratic in x = p - 2 through the driver's own log densities
// at 1.99, 2 and 2.01; at p = 1.995 (x = -0.005) its weights are 0.375, 0.75 and -0.125, which sum
// to 1.
TEST(TweedieNearTwo, QuadraticThroughTheWindowEnds) {
    for (const Near2Case& c : NEAR2_CASES) {
        const double lm = log_density(1.99, c.y, c.mu, c.phi);
        const double l0 = log_density(2.0, c.y, c.mu, c.phi);
        const double lp = log_density(2.01, c.y, c.mu, c.phi);
        const double d = 0.01, x = c.p - 2.0;
        const double want = lm * x * (x - d) / (2 * d * d) - l0 * (x + d) * (x - d) / (d * d) +
                            lp * x * (x + d) / (2 * d * d);
        TweedieWork w = near2_record(c.p, c.y, c.mu, c.phi, TWEEDIE_DENSITY);
        ASSERT_EQ(tweedie_compute(&w), 0);
        // Confirms that the driver picked the window method, so the comparison tests that method
        // and not another.
        EXPECT_EQ(w.method, TWEEDIE_METHOD_NEAR_TWO);
        EXPECT_NEAR(w.log_density, want, 1e-11 * std::fmax(1.0, std::fabs(want))) << c.p;
    }
}

TEST(TweedieNearTwo, ScoreAgainstCentralDifferences) {
    for (const Near2Case& c : NEAR2_CASES) {
        TweedieWork w = near2_record(c.p, c.y, c.mu, c.phi,
                                     TWEEDIE_DENSITY | TWEEDIE_D_DISPERSION | TWEEDIE_D_POWER |
                                         TWEEDIE_D_MEAN);
        ASSERT_EQ(tweedie_compute(&w), 0);
        // The central-difference step is 1e-6 in each of phi, p and mu, with a tolerance relative
        // to each derivative plus 1e-7 absolute.
        const double h = 1e-6;
        const double d_phi = (log_density(c.p, c.y, c.mu, c.phi + h) -
                              log_density(c.p, c.y, c.mu, c.phi - h)) / (2 * h);
        const double d_p = (log_density(c.p + h, c.y, c.mu, c.phi) -
                            log_density(c.p - h, c.y, c.mu, c.phi)) / (2 * h);
        const double d_mu = (log_density(c.p, c.y, c.mu + h, c.phi) -
                             log_density(c.p, c.y, c.mu - h, c.phi)) / (2 * h);
        SCOPED_TRACE(testing::Message() << "p=" << c.p);
        // The dispersion derivative is a forward difference of step 5e-5 phi.
        EXPECT_NEAR(w.log_density_ddispersion, d_phi, 1e-4 * std::fabs(d_phi) + 1e-7);
        EXPECT_NEAR(w.log_density_dpower, d_p, 1e-6 * std::fabs(d_p) + 1e-7);
        EXPECT_NEAR(w.log_density_dmean, d_mu, 1e-5 * std::fabs(d_mu) + 1e-7);
        // Checks the chain rule df/dp = f d(ln f)/dp on the record's own fields.
        EXPECT_NEAR(w.density_dpower, w.density * w.log_density_dpower, 1e-15);
    }
}

}  // namespace
