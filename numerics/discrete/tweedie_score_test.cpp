// Derivatives of the Tweedie density in phi and mu: at p = 2 against the gamma log density's
// closed-form derivatives (digamma from Boost.Math); the clamp and the refusals.
#include <cmath>
#include <cstring>

#include <boost/math/special_functions/digamma.hpp>
#include <gtest/gtest.h>

#include "numerics/discrete/tweedie.hpp"

namespace {

// Zeroes the whole record first, so every field not set here reads as zero to tweedie_compute; the
// flags choose which outputs it fills.
TweedieWork score_record(double p, double y, double mu, double phi, int32_t flags) {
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

// At p = 2 the density is the gamma density with shape a = 1/phi and scale mu phi, so every
// derivative has a closed form to compare against.
TEST(TweedieScore, GammaDerivativesInDispersionAndMean) {
    struct Case {
        double y, mu, phi;
    };
    const Case cases[] = {{1.3, 0.8, 0.6}, {0.05, 2.0, 0.1}, {40.0, 3.0, 2.5}};
    for (const Case& c : cases) {
        TweedieWork w = score_record(2.0, c.y, c.mu, c.phi,
                                     TWEEDIE_DENSITY | TWEEDIE_D_DISPERSION | TWEEDIE_D_MEAN);
        ASSERT_EQ(tweedie_compute(&w), 0);
        // Asserted first because the closed forms below hold only if the gamma path actually
        // computed the values.
        ASSERT_EQ(w.method, TWEEDIE_METHOD_GAMMA);
        // ln f = -lnGamma(a) - a ln(mu phi) + (a - 1) ln y - y/(mu phi), a = 1/phi.
        const double a = 1.0 / c.phi;
        const double log_f = -std::lgamma(a) - a * std::log(c.mu * c.phi) +
                             (a - 1.0) * std::log(c.y) - c.y / (c.mu * c.phi);
        // With ln(mu phi) = ln mu - ln a, d ln f / da = -digamma(a) - ln(mu phi) + 1 + ln y -
        // y/mu, and da/dphi = -1/phi^2 gives this line.
        const double d_phi = (boost::math::digamma(a) + std::log(c.mu * c.phi) - 1.0 -
                              std::log(c.y) + c.y / c.mu) / (c.phi * c.phi);
        // This equals (y - mu)/(phi mu^2); for y = 1.3, mu = 0.8, phi = 0.6 it is 0.5/0.384, about
        // 1.302.
        const double d_mu = -a / c.mu + c.y / (c.mu * c.mu * c.phi);
        SCOPED_TRACE(testing::Message() << "y=" << c.y << " mu=" << c.mu << " phi=" << c.phi);
        EXPECT_NEAR(w.log_density, log_f, 1e-11 * std::fmax(1.0, std::fabs(log_f)));
        EXPECT_NEAR(w.log_density_ddispersion, d_phi, 1e-9 * std::fmax(1.0, std::fabs(d_phi)));
        EXPECT_NEAR(w.log_density_dmean, d_mu, 1e-11 * std::fmax(1.0, std::fabs(d_mu)));
        // By the chain rule df = f d ln f; the 1e-300 floor keeps the bound positive when the
        // density underflows to zero.
        EXPECT_NEAR(w.density_ddispersion, w.density * d_phi, 1e-9 * w.density * std::fabs(d_phi) + 1e-300);
        EXPECT_NEAR(w.density_dmean, w.density * d_mu, 1e-11 * w.density * std::fabs(d_mu) + 1e-300);
    }
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros may only appear in functions
// returning void.
double log_density_at(double p, double y, double mu, double phi) {
    TweedieWork w = score_record(p, y, mu, phi, TWEEDIE_DENSITY);
    EXPECT_EQ(tweedie_compute(&w), 0);
    return w.log_density;
}

TEST(TweedieScore, SeriesBelowTwoAgainstCentralDifferences) {
    struct Case {
        double p, y, mu, phi;
    };
    const Case cases[] = {{1.5, 1.3, 0.8, 0.6}, {1.2, 0.4, 2.0, 0.3}, {1.8, 5.0, 1.0, 2.0}};
    for (const Case& c : cases) {
        TweedieWork w = score_record(c.p, c.y, c.mu, c.phi,
                                     TWEEDIE_DENSITY | TWEEDIE_D_DISPERSION | TWEEDIE_D_POWER |
                                         TWEEDIE_D_MEAN);
        ASSERT_EQ(tweedie_compute(&w), 0);
        ASSERT_EQ(w.method, TWEEDIE_METHOD_SERIES_BELOW);
        // The central difference's truncation error is O(h^2), about 1e-12, and its rounding is
        // about 1e-16/h, about 1e-10; both are far inside the 1e-7 relative tolerance.
        const double h = 1e-6;
        const double d_phi = (log_density_at(c.p, c.y, c.mu, c.phi + h) -
                              log_density_at(c.p, c.y, c.mu, c.phi - h)) / (2 * h);
        const double d_p = (log_density_at(c.p + h, c.y, c.mu, c.phi) -
                            log_density_at(c.p - h, c.y, c.mu, c.phi)) / (2 * h);
        const double d_mu = (log_density_at(c.p, c.y, c.mu + h, c.phi) -
                             log_density_at(c.p, c.y, c.mu - h, c.phi)) / (2 * h);
        SCOPED_TRACE(testing::Message() << "p=" << c.p);
        EXPECT_NEAR(w.log_density_ddispersion, d_phi, 1e-7 * std::fabs(d_phi) + 1e-8);
        // The power derivative is a forward difference of step 1e-5 p.
        EXPECT_NEAR(w.log_density_dpower, d_p, 1e-4 * std::fabs(d_p) + 1e-6);
        EXPECT_NEAR(w.log_density_dmean, d_mu, 1e-7 * std::fabs(d_mu) + 1e-8);
    }
}

TEST(TweedieScore, MeanDerivativeIsClampedAtItsBound) {
    // d ln f / d mu = (y - mu) / (phi mu^p) overflows the bound for a tiny mean at p = 2.
    TweedieWork w = score_record(2.0, 1.0, 1e-60, 1e-50, TWEEDIE_DENSITY | TWEEDIE_D_MEAN);
    ASSERT_EQ(tweedie_compute(&w), 0);
    EXPECT_EQ(w.log_density_dmean, 5.643803094122288e102);
}

TEST(TweedieScore, SeriesDispersionDerivativeRefusedBesideTwo) {
    TweedieWork w = score_record(1.99999999, 1.5, 1.0, 1.0, TWEEDIE_DENSITY | TWEEDIE_D_DISPERSION);
    w.window = 1e-9;  // keeps the series below two as the method
    // The dispersion derivative is refused, yet the method chosen is still written to the record.
    EXPECT_EQ(tweedie_compute(&w), TWEEDIE_DERIVATIVE_FAILED);
    EXPECT_EQ(w.method, TWEEDIE_METHOD_SERIES_BELOW);
}

}  // namespace
