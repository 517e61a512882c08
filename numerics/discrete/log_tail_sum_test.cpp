#include "numerics/discrete/log_tail_sum.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct TailShape {
    double a, b, c;  // g(x) = a·x + b·ln x + c·x^2
};

double tail_shape_term(void* user, double x) {
    const TailShape* s = static_cast<const TailShape*>(user);
    return s->a * x + (s->b != 0.0 ? s->b * std::log(x) : 0.0) + s->c * x * x;
}

LogTailSum tail_sum_of(TailShape* s, double k0, int32_t rise, double limit) {
    LogTailSum w{};
    w.log_term = tail_shape_term;
    w.user = s;
    w.k0 = k0;
    w.ratios_rise = rise;
    w.log_ratio_limit = limit;
    return w;
}

// Sums whose terms fall too slowly for a sum one by one, against closed forms and mpmath
// (30 digits): each in a few hundred evaluations of the log term, with the rest integrated.
TEST(LogTailSum, SlowTailsAgainstClosedForms) {
    struct Case {
        TailShape shape;
        double k0;
        int32_t rise;
        double limit;
        double expected;  // ln of the sum
    } cases[] = {
        // sum over k >= 1 of e^(-1e-6 k): 1/(e^1e-6 - 1).
        {{-1e-6, 0.0, 0.0}, 1.0, 0, 0.0, -std::log(std::expm1(1e-6))},
        // Li2(e^-1e-6) = sum k^-2 e^(-1e-6 k): a convex g whose ratios rise towards e^-1e-6.
        {{-1e-6, -2.0, 0.0}, 1.0, 1, -1e-6, 0.497691295679636353488},
        // zeta(3/2) - (1 + 2^-1.5 + ... + 9^-1.5): ratios rise to 1, no geometric bound at all.
        {{0.0, -1.5, 0.0}, 10.0, 1, 0.0, -0.432844066586673409233},
        // Half a Gaussian of deviation 100 from its top (a concave g): (100 sqrt(2 pi) + 1)/2.
        {{0.0, 0.0, -5e-5}, 0.0, 0, 0.0, 4.834943024791099541},
    };
    for (Case& c : cases) {
        LogTailSum w = tail_sum_of(&c.shape, c.k0, c.rise, c.limit);
        ASSERT_EQ(log_tail_sum(&w), 0) << c.shape.a << " " << c.shape.b;
        EXPECT_NEAR(w.log_sum, c.expected, 4e-15 * std::fabs(c.expected) + 1e-15) << c.shape.b;
        EXPECT_LT(w.evaluations, 2000) << "bounded: no term-by-term walk through the tail";
        EXPECT_GT(w.integral_levels, 0);
    }
}

// Terms that fall fast stop by the geometric bound on the rest, summed one by one: sum over
// k >= 0 of e^(-k) = 1/(1 - e^-1).
TEST(LogTailSum, FastTermsAreSummedOneByOne) {
    TailShape s{-1.0, 0.0, 0.0};
    LogTailSum w = tail_sum_of(&s, 0.0, 0, 0.0);
    ASSERT_EQ(log_tail_sum(&w), 0);
    EXPECT_NEAR(w.log_sum, -std::log1p(-std::exp(-1.0)), 1e-15);
    EXPECT_EQ(w.integral_levels, 0);
    EXPECT_LT(w.terms, 60);
}

double tail_rising_term(void*, double x) { return 1e-3 * x; }
double tail_no_number(void*, double x) { return x > 5.0 ? NAN : -x; }

// Rising terms reach the cap and fail, fast; a log term without a number fails.
TEST(LogTailSum, FailsCleanly) {
    LogTailSum w{};
    w.log_term = tail_rising_term;
    w.direct_cap = 1000;
    w.log_sum = 7.0;
    EXPECT_EQ(log_tail_sum(&w), 1);
    EXPECT_EQ(w.log_sum, 7.0);
    EXPECT_LE(w.evaluations, 1000);
    w = LogTailSum{};
    w.log_term = tail_no_number;
    EXPECT_EQ(log_tail_sum(&w), 1);
}

}  // namespace
