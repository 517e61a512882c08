#include "numerics/discrete/discrete_search_check.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Geometric distribution on 0, 1, 2, ...: P(X > k) = q^(k + 1), exact in logs.
struct Geometric {
    double log_q;
    int calls = 0;
    double fail_at = -1.0;  // a count whose tails cannot be had
};

int geometric_tails(void* user, double k, double* log_cdf, double* log_sf) {
    auto* g = static_cast<Geometric*>(user);
    ++g->calls;
    if (k == g->fail_at) return 1;
    *log_sf = (k + 1.0) * g->log_q;
    *log_cdf = std::log1p(-std::exp(*log_sf));
    return 0;
}

DiscreteQuantileCheck check_for(Geometric* g, double p, double tol = 0.0) {
    DiscreteQuantileCheck c{};
    c.p_upper = p;
    c.tolerance = tol;
    c.support_lo = 0.0;
    c.support_hi = DISCRETE_CHECK_COUNT_MAX;
    c.tails = geometric_tails;
    c.user = g;
    return c;
}

// The least k with q^(k+1) <= p, from the closed form in logs.
double geometric_answer(double log_q, double p) {
    return std::fmax(0.0, std::ceil(std::log(p) / log_q - 1.0));
}

TEST(DiscreteSearchCheck, ARightAnswerCostsTwoEvaluationsAndAnyWrongOneIsMended) {
    Geometric g{std::log(0.9)};
    const double p = 1e-13;
    const double want = geometric_answer(g.log_q, p);
    ASSERT_GT(want, 100.0);
    for (double start : {want, want - 1.0, want + 1.0, want + 300.0, want - 250.0, 0.0, 1e9,
                         -5.0, double(NAN)}) {
        DiscreteQuantileCheck c = check_for(&g, p);
        double k = start;
        ASSERT_EQ(discrete_check_quantile(&c, &k), 0) << start;
        EXPECT_EQ(k, want) << "from " << start;
        EXPECT_LE(c.evaluations, 80) << start;
        if (start == want) {
            EXPECT_EQ(c.evaluations, 2);
        }
        EXPECT_NEAR(c.log_sf, (want + 1.0) * g.log_q, 1e-9);
    }
}

TEST(DiscreteSearchCheck, NearPointsCountOnTheSmallerTail) {
    // q = 1/2: P(X > 9) = 2^-10, a p just below it reaches 9 only within the tolerance.
    // q = 0.9: P(X <= 0) = 0.1 decides against 1 - p for p above 1/2.
    const double s9 = std::ldexp(1.0, -10);
    struct Case {
        double q, p, tol, want;
    } cases[] = {
        {0.5, s9, 0.0, 9.0},                  // on the jump
        {0.5, s9 * (1.0 - 1e-9), 0.0, 10.0},  // just below it, exact rule
        {0.5, s9 * (1.0 - 1e-9), 1e-8, 9.0},  // just below it, near
        {0.5, s9 * (1.0 - 1e-7), 1e-8, 10.0}, // beyond the tolerance
        {0.5, 0.5, 0.0, 0.0},
        {0.9, 0.9, 0.0, 0.0},
        {0.9, 0.9 - 1e-12, 0.0, 1.0},
        {0.9, 0.9 - 1e-12, 1e-8, 0.0},
        {0.9, 0.9 - 1e-12, 1e-12, 1.0},
        {0.9, 1.0, 0.0, 0.0},
    };
    for (const Case& t : cases) {
        Geometric g{std::log(t.q)};
        DiscreteQuantileCheck c = check_for(&g, t.p, t.tol);
        double k = 5.0;
        ASSERT_EQ(discrete_check_quantile(&c, &k), 0) << t.p;
        EXPECT_EQ(k, t.want) << "q=" << t.q << " p=" << t.p << " tol=" << t.tol;
    }
}

TEST(DiscreteSearchCheck, FailsWhereTheTailsCannotBeHadOrTheSupportEndsShort) {
    Geometric g{std::log(0.9)};
    const double p = 1e-5;
    const double want = geometric_answer(g.log_q, p);
    double k = want;
    g.fail_at = want - 1.0;
    DiscreteQuantileCheck c = check_for(&g, p);
    EXPECT_EQ(discrete_check_quantile(&c, &k), 1);
    EXPECT_EQ(k, want);  // unchanged

    // A support that ends below the answer (its top has a positive tail here).
    g.fail_at = -1.0;
    c = check_for(&g, p);
    c.support_hi = want - 3.0;
    k = 2.0;
    EXPECT_EQ(discrete_check_quantile(&c, &k), 1);

    // Far beyond reach of the budget on an unbounded support: P(X > k) = 0.9999^(k+1).
    Geometric slow{std::log1p(-1e-12)};
    c = check_for(&slow, 1e-300);
    k = 0.0;
    EXPECT_EQ(discrete_check_quantile(&c, &k), 1);
}

}  // namespace
