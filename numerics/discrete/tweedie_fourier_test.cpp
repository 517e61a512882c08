#include <gtest/gtest.h>

#include <cmath>

#include "numerics/core/csv_cases.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

TweedieWork unit_record(double p, double phi_u) {
    TweedieWork w{};
    w.y = 1.0;
    w.power = p;
    w.mean = 1.0;
    w.dispersion = phi_u;
    w.unit_dispersion = phi_u;
    w.alpha = (2.0 - p) / (1.0 - p);
    if (p < 2.0) w.zero_mass = std::exp(-1.0 / ((2.0 - p) * phi_u));
    return w;
}

// The inversion itself (no fit) against mpmath at every reference point of moderate
// dispersion: Newton zeros above 2, sign-change zeros and three plain panels below.
TEST(TweedieFourier, InversionAgainstMpmath) {
    int served = 0;
    csv_cases::run("numerics/discrete/testdata/tweedie_unit_density.csv", {{"log_f", 0.0, 1e-9}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double p = row.number("p");
                       const double phi = row.number("phi_u");
                       if (phi < 0.05 || phi > 5.0 || p < 1.2 || std::fabs(p - 2.0) < 0.05) {
                           (*out)["log_f"] = row.number("log_f");
                           return true;
                       }
                       TweedieWork w = unit_record(p, phi);
                       w.no_fit_cache = 1;
                       EXPECT_EQ(tweedie_density_inversion(&w), 0);
                       (*out)["log_f"] = w.log_unit_density;
                       ++served;
                       return true;
                   });
    EXPECT_GT(served, 15);
}

// Above 2.001 the fit is made once per power and reused within 1e-4 of it.
TEST(TweedieFourier, SmallDispersionFitCache) {
    TweedieWork w = unit_record(3.0, 0.02);
    EXPECT_EQ(tweedie_density_inversion(&w), 0);
    EXPECT_EQ(w.fit_power, 3.0);
    const double a = w.fit_a;
    TweedieWork direct = unit_record(3.0, 0.02);
    direct.no_fit_cache = 1;
    tweedie_density_inversion(&direct);
    EXPECT_NEAR(w.log_unit_density, direct.log_unit_density, 1e-3);

    TweedieWork near = w;
    near.power = 3.00005;
    near.alpha = (2.0 - near.power) / (1.0 - near.power);
    tweedie_density_inversion(&near);
    EXPECT_EQ(near.fit_power, 3.0);
    EXPECT_EQ(near.fit_a, a);

    TweedieWork far = w;
    far.power = 3.001;
    far.alpha = (2.0 - far.power) / (1.0 - far.power);
    tweedie_density_inversion(&far);
    EXPECT_EQ(far.fit_power, 3.001);
    EXPECT_NE(far.fit_a, a);

    // Between 2 and 2.001 no fit is made.
    TweedieWork low = unit_record(2.0005, 0.5);
    tweedie_density_inversion(&low);
    EXPECT_EQ(low.fit_power, 0.0);
    EXPECT_TRUE(std::isfinite(low.log_unit_density));
}

// The first zero above 2 solves theta(t) = -pi/2.
TEST(TweedieFourier, FirstNewtonZero) {
    TweedieWork w = unit_record(3.0, 0.5);
    const double t = tweedie_zero_newton(&w, 0.0);
    const double z = (1.0 - 3.0) * t * 0.5;
    const double alpha = w.alpha;
    const double r = std::pow(1.0 / std::sqrt(1 + z * z), alpha);
    const double imag = std::sin(alpha * std::atan(z)) / (r * (2.0 - 3.0) * 0.5);
    EXPECT_NEAR(imag - t, -M_PI / 2, 1e-10);
}

}  // namespace

// Below phi' = 1e-8 the unit density is the saddlepoint limit at the mean, whose first
// correction is phi' p (p - 3)/24 (the fourth and squared third standardized cumulants):
// beside the switch it meets the inversion to a few 1e-9 in the log, and far below it, where the
// quadrature returned no density or a wrong one, it stays the normal density at the mean.
TEST(TweedieFourier, TinyDispersionIsTheSaddlepointLimit) {
    for (double p : {10.5, 12.0, 50.0}) {
        const double edge = 1e-8;
        TweedieWork below = unit_record(p, 0.999 * edge);
        TweedieWork above = unit_record(p, 1.001 * edge);
        below.no_fit_cache = above.no_fit_cache = 1;
        ASSERT_EQ(tweedie_density_inversion(&below), 0);
        ASSERT_EQ(tweedie_density_inversion(&above), 0);
        EXPECT_NEAR(below.log_unit_density + 0.5 * std::log(below.unit_dispersion),
                    above.log_unit_density + 0.5 * std::log(above.unit_dispersion), 3e-9)
            << p;
        for (double phi : {1e-12, 1e-20, 1e-200}) {
            TweedieWork w = unit_record(p, phi);
            w.no_fit_cache = 1;
            ASSERT_EQ(tweedie_density_inversion(&w), 0);
            EXPECT_NEAR(w.log_unit_density, -0.5 * std::log(2.0 * M_PI * phi), 1e-9) << p << " " << phi;
        }
    }
}
