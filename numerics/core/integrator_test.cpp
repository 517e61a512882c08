#include "numerics/core/integrator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Synthetic integrands with known integrals.
struct Integrand {
    enum Shape { GAUSSIAN, EXPONENTIAL, BETA_3_4, GAMMA_1000_SCALED, STANDARD_NORMAL_SCALED,
                 ZERO, FAILING, OSCILLATING, END_SINGULAR } shape;
    IntegratorWork* work = nullptr;
    std::vector<double> points;
};

int integrand(double x, void* user, double* value) {
    auto* f = static_cast<Integrand*>(user);
    f->points.push_back(x);
    switch (f->shape) {
        case Integrand::GAUSSIAN:
            *value = std::exp(-0.5 * x * x);
            return 0;
        case Integrand::EXPONENTIAL:
            *value = std::exp(-x);
            return 0;
        case Integrand::BETA_3_4:
            *value = x * x * (1 - x) * (1 - x) * (1 - x);
            return 0;
        case Integrand::GAMMA_1000_SCALED:
        case Integrand::STANDARD_NORMAL_SCALED: {
            double l = f->shape == Integrand::GAMMA_1000_SCALED
                           ? 1000.0 * std::log(x) - x
                           : -0.5 * x * x - 0.9189385332046728;
            IntegratorWork* w = f->work;
            if (l > w->raised_exponent) w->raised_exponent = static_cast<int32_t>(l);
            *value = std::exp(l - w->raised_exponent);
            return 0;
        }
        case Integrand::ZERO:
            *value = 0.0;
            return 0;
        case Integrand::FAILING:
            return 1;
        case Integrand::OSCILLATING:  // never decays, never settles
            *value = 2.0 + std::sin(1e6 * x);
            return 0;
        case Integrand::END_SINGULAR:
            *value = std::pow(x - 1.0, -0.995);
            return 0;
    }
    return 1;
}

IntegratorWork make_work(Integrand* f, int32_t kind, double centre, double step) {
    IntegratorWork w{};
    w.kind = kind;
    w.centre = centre;
    w.step = step;
    w.tol = 1e-14;
    w.max_halvings = 10;
    w.stop_rule = 0;
    w.user = f;
    w.integrand = integrand;
    return w;
}

TEST(IntegrateTrapezoid, KnownIntegralsOnEachChangeOfVariable) {
    struct Case {
        Integrand::Shape shape;
        int32_t kind;
        double a, b, centre, step, want;
    } cases[] = {
        {Integrand::GAUSSIAN, INTEGRATE_WHOLE_LINE, 0, 0, 0.3, 1.0, std::sqrt(2 * M_PI)},
        {Integrand::EXPONENTIAL, INTEGRATE_HALF_LINE, 1, 0, 2.0, 0.5, std::exp(-1.0)},
        {Integrand::EXPONENTIAL, INTEGRATE_HALF_LINE, 1, 0, 0.5, 0.5, std::exp(-1.0)},
        {Integrand::BETA_3_4, INTEGRATE_INTERVAL, 0, 1, 0.4, 0.5, 1.0 / 60.0},
        {Integrand::BETA_3_4, INTEGRATE_INTERVAL, 0, 1, 1.0, 0.5, 1.0 / 60.0},
    };
    for (const Case& c : cases) {
        Integrand f{c.shape};
        IntegratorWork w = make_work(&f, c.kind, c.centre, c.step);
        w.a = c.a;
        w.b = c.b;
        double result = -1;
        ASSERT_EQ(integrate_trapezoid(&w, &result), 0) << c.shape << " " << c.centre;
        EXPECT_NEAR(result, c.want, 1e-13 * c.want) << c.shape << " " << c.centre;
        EXPECT_GE(w.halvings, 1);
    }
}

// A half-line centre at or below a takes the step as its distance from a; an interval centre
// at b or outside [a, b] takes the midpoint of the interval.
TEST(IntegrateTrapezoid, CentresOutsideTheRange) {
    Integrand f{Integrand::EXPONENTIAL};
    IntegratorWork w = make_work(&f, INTEGRATE_HALF_LINE, 0.5, 0.25);
    w.a = 1.0;
    double result;
    ASSERT_EQ(integrate_trapezoid(&w, &result), 0);
    EXPECT_EQ(f.points[0], 1.25);

    for (double centre : {1.0, 1.0 + 1e-9, 1.0 - 1e-9, 5.0, -1.0}) {
        Integrand g{Integrand::BETA_3_4};
        IntegratorWork v = make_work(&g, INTEGRATE_INTERVAL, centre, 0.5);
        v.a = 0.0;
        v.b = 1.0;
        ASSERT_EQ(integrate_trapezoid(&v, &result), 0);
        EXPECT_EQ(g.points[0], 0.5) << centre;
    }
}

// The first pass takes at least three points on each side of the centre.
TEST(IntegrateTrapezoid, FirstPassTakesThreePointsEachSide) {
    Integrand f{Integrand::GAUSSIAN};
    IntegratorWork w = make_work(&f, INTEGRATE_WHOLE_LINE, 0.0, 100.0);
    w.max_halvings = 0;  // stop after the first pass
    double result;
    EXPECT_EQ(integrate_trapezoid(&w, &result), 1);
    EXPECT_EQ(w.count_right, 3);
    EXPECT_EQ(w.count_left, 3);
    EXPECT_EQ(f.points.size(), 7u);
}

// Scaled integrands: the integral of x^1000 e^-x is 1000!, far beyond the double range.
TEST(IntegrateTrapezoid, SharedExponentCarriesHugeIntegrals) {
    Integrand f{Integrand::GAMMA_1000_SCALED};
    IntegratorWork w = make_work(&f, INTEGRATE_HALF_LINE, 1000.0, 1.0 / std::log(1000.0));
    w.a = 0.0;
    f.work = &w;
    w.scaling = 1;
    w.scale_base = std::exp(1.0);
    w.exponent = w.raised_exponent = -2147483647;
    w.stop_rule = 1;
    w.max_halvings = 30;
    w.end_fail = 1;
    double result;
    ASSERT_EQ(integrate_trapezoid(&w, &result), 0);
    double log_integral = std::log(result) + w.raised_exponent;
    EXPECT_NEAR(log_integral, std::lgamma(1001.0), 1e-13 * std::lgamma(1001.0));
    EXPECT_EQ(w.exponent, w.raised_exponent);
}

// Under stop rule 1 the relative test on a scaled logarithm near 0 hardly fires; with
// accept_small_log the first pass whose scaled logarithm is below tol ends the integration.
TEST(IntegrateTrapezoid, SmallScaledLogNeedsAcceptSmallLog) {
    for (int accept : {0, 1}) {
        Integrand f{Integrand::STANDARD_NORMAL_SCALED};
        IntegratorWork w = make_work(&f, INTEGRATE_WHOLE_LINE, 0.0, 0.5);
        f.work = &w;
        w.scaling = 1;
        w.scale_base = std::exp(1.0);
        w.exponent = w.raised_exponent = -2147483647;
        w.stop_rule = 1;
        w.accept_small_log = accept;
        double result = -7.0;
        int status = integrate_trapezoid(&w, &result);
        if (accept) {
            ASSERT_EQ(status, 0);
            EXPECT_NEAR(result * std::exp(w.raised_exponent), 1.0, 1e-14);
            EXPECT_EQ(w.halvings, 1);
        } else {
            EXPECT_GE(w.halvings, 2) << status;
        }
    }
}

TEST(IntegrateTrapezoid, FailuresLeaveTheResultAlone) {
    for (Integrand::Shape shape : {Integrand::ZERO, Integrand::FAILING}) {
        Integrand f{shape, nullptr, {}};
        IntegratorWork w = make_work(&f, INTEGRATE_WHOLE_LINE, 0.0, 1.0);
        double result = -7.0;
        EXPECT_EQ(integrate_trapezoid(&w, &result), 1);
        EXPECT_EQ(result, -7.0);
        EXPECT_EQ(f.points.size(), 1u);  // fails at the centre
    }
    // A stop rule other than 0 and 1 never ends a pass: the halving cap does.
    Integrand g{Integrand::GAUSSIAN};
    IntegratorWork w = make_work(&g, INTEGRATE_WHOLE_LINE, 0.0, 1.0);
    w.stop_rule = 2;
    w.max_halvings = 4;
    double result = -7.0;
    EXPECT_EQ(integrate_trapezoid(&w, &result), 1);
    EXPECT_EQ(w.halvings, 5);
}

// An integrand that never decays runs each side of the first pass to its 10001 points and
// then into the point cap; it fails with a status and a bounded number of calls.
TEST(IntegrateTrapezoid, IntegrandThatNeverConvergesStops) {
    Integrand f{Integrand::OSCILLATING};
    IntegratorWork w = make_work(&f, INTEGRATE_WHOLE_LINE, 0.0, 0.1);
    w.max_halvings = 1000;
    w.tol = 1e-15;
    double result = -7.0;
    EXPECT_EQ(integrate_trapezoid(&w, &result), 1);
    EXPECT_EQ(result, -7.0);
    EXPECT_LT(f.points.size(), 300000u);
    EXPECT_LE(w.halvings, 4);
}

// Points that fall on an end while the terms are still large fail with end_fail and count as
// zero without it.
TEST(IntegrateTrapezoid, EndPoints) {
    for (int end_fail : {1, 0}) {
        Integrand f{Integrand::END_SINGULAR};
        IntegratorWork w = make_work(&f, INTEGRATE_INTERVAL, 1.5, 1.0);
        w.a = 1.0;
        w.b = 2.0;
        w.end_fail = end_fail;
        w.max_halvings = 2;
        double result = -7.0;
        int status = integrate_trapezoid(&w, &result);
        EXPECT_EQ(w.end_reached, 1);
        EXPECT_EQ(w.end_x, 1.0);
        if (end_fail) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(result, -7.0);
            EXPECT_GT(std::fabs(w.end_term), 0.0);
        }
    }
}

}  // namespace
