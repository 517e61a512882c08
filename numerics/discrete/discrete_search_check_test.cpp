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

int geometric_mass(void* user, double k, double* log_pmf) {
    auto* g = static_cast<Geometric*>(user);
    *log_pmf = k * g->log_q + std::log1p(-std::exp(g->log_q));
    return 0;
}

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

TEST(DiscreteSearchCheck, NearPointsOfAFlatTailNeverPassTheMidpoint) {
    // One count moves the tail by 1e-12, far less than the tolerance 1e-10: the count below
    // the strict answer is near only where p lies nearer to its tail than to the answer's.
    Geometric g{std::log1p(-1e-12)};
    const double k0 = 693147180558.0;
    for (double f : {0.3, 0.45, 0.55, 0.7}) {
        const double p = std::exp((k0 + 1.0 + f) * g.log_q);  // the root lies f above k0
        DiscreteQuantileCheck c = check_for(&g, p, 1e-10);
        c.support_hi = 9007199254740992.0;
        double k = k0;
        ASSERT_EQ(discrete_check_quantile(&c, &k), 0) << f;
        EXPECT_EQ(k, f < 0.5 ? k0 : k0 + 1.0) << f;
    }
}

TEST(DiscreteSearchCheck, HeldTailsAndMassesSpareEvaluations) {
    Geometric g{std::log(0.9)};
    const double p = 1e-13;
    const double want = geometric_answer(g.log_q, p);
    // With the mass, a count next to one evaluated costs no tail; the answer is the same from
    // any start, and a second check fed the first one's tails evaluates nothing.
    for (double start : {want, want - 1.0, want + 1.0, want + 5.0, want - 300.0, 0.0}) {
        DiscreteQuantileCheck c = check_for(&g, p, 1e-9);
        c.mass = geometric_mass;
        double k = start;
        ASSERT_EQ(discrete_check_quantile(&c, &k), 0) << start;
        EXPECT_EQ(k, want) << start;
        EXPECT_NEAR(c.log_sf, (want + 1.0) * g.log_q, 1e-9 * std::fabs(c.log_sf));
        if (std::fabs(start - want) <= 1.0) {
            EXPECT_EQ(c.evaluations, 1) << start;
        }
        // Newton on the log tail, exact on a geometric one, from anywhere.
        EXPECT_LE(c.evaluations, 3) << start;
        DiscreteQuantileCheck again = check_for(&g, p, 1e-9);
        again.known[0] = c.answer;
        again.known[1] = c.below;
        ASSERT_TRUE(c.answer.valid && c.below.valid);
        double k2 = k;
        ASSERT_EQ(discrete_check_quantile(&again, &k2), 0);
        EXPECT_EQ(k2, want);
        EXPECT_EQ(again.evaluations, 0);
    }
    // Without the mass, the right count costs its tails and those one below, once each.
    DiscreteQuantileCheck c = check_for(&g, p, 1e-9);
    double k = want;
    ASSERT_EQ(discrete_check_quantile(&c, &k), 0);
    EXPECT_EQ(c.evaluations, 2);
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
