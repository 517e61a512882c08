#include "finance/rate_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A test problem: f and f' as functions of r, and a count of evaluations.
struct Problem {
    double (*f)(double r);
    double (*df)(double r, int call);
    int calls = 0;
};

int problem_fn(RateSolver* s) {
    Problem* p = static_cast<Problem*>(s->context);
    s->f_value = p->f(s->rate);
    s->f_derivative = p->df(s->rate, p->calls);
    ++p->calls;
    return 0;
}

int solve(Problem* p, double start, double residual_scale, RateSolver* s) {
    rate_solver_init(s, problem_fn, p, start);
    s->residual_scale = residual_scale;
    return solve_rate(s);
}

TEST(RateSolver, InitSetsTheSharedTolerancesAndClearsTheRest) {
    RateSolver s;
    s.residual_scale = 7;
    s.f_value = 3;
    int context;
    rate_solver_init(&s, problem_fn, &context, 0.25);
    EXPECT_EQ(s.tolerance, 1e-12);
    EXPECT_EQ(s.max_iterations, 100);
    EXPECT_EQ(s.start, 0.25);
    EXPECT_EQ(s.context, &context);
    EXPECT_EQ(s.residual_scale, 0.0);
    EXPECT_EQ(s.f_value, 0.0);
}

TEST(RateSolver, ConvergesQuadraticallyOnASmoothRoot) {
    // (1 + r)^12 = 2: the rate that doubles money in twelve periods.
    Problem p{[](double r) { return std::pow(1 + r, 12) - 2; },
              [](double r, int) { return 12 * std::pow(1 + r, 11); }};
    RateSolver s;
    ASSERT_EQ(solve(&p, 0.5, 0, &s), 0);
    EXPECT_NEAR(s.rate, std::pow(2.0, 1.0 / 12) - 1, 1e-15);
    EXPECT_LE(p.calls, 12);
}

TEST(RateSolver, RootAtZeroSnapsToExactZero) {
    // Without the snap the last pass would leave a rate of about 1e-21 here.
    Problem p{[](double r) { return r; }, [](double, int) { return 1.0; }};
    RateSolver s;
    ASSERT_EQ(solve(&p, 0.5, 0, &s), 0);
    EXPECT_EQ(std::signbit(s.rate), false);
    EXPECT_EQ(s.rate, 0.0);
}

TEST(RateSolver, OverlargeStepFailsAtOnceWithTheRateUnchanged) {
    // s = −f / ((1 + r)·f') = 400 > 354.891356446692.
    Problem p{[](double r) { return -400 / (1 + r); }, [](double r, int) { return 1 / (1 + r) / (1 + r); }};
    RateSolver s;
    EXPECT_EQ(solve(&p, 0.1, 1e300, &s), CALC_FAILED);
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(s.rate, 0.1);
}

TEST(RateSolver, StepJustBelowTheBoundIsTaken) {
    // u-linear function: one step of 354.8 lands on the root.
    Problem p{[](double r) { return std::log1p(r) - 354.8; }, [](double r, int) { return 1 / (1 + r); }};
    RateSolver s;
    ASSERT_EQ(solve(&p, 0.0, 0, &s), 0);
    EXPECT_NEAR(s.rate / std::expm1(354.8), 1.0, 1e-12);
}

TEST(RateSolver, StepBelowMinusOneIsHeldAtTheFloorAndTheIterationGoesOn) {
    // Root at r = −0.5; the first derivative is a million times too small, so the first step
    // would take the rate to −1. From the floor the next steps find the root.
    Problem p{[](double r) { return std::log1p(r) - std::log(0.5); },
              [](double r, int call) { return (call == 0 ? 1e-6 : 1.0) / (1 + r); }};
    RateSolver s;
    ASSERT_EQ(solve(&p, 0.0, 0, &s), 0);
    EXPECT_NEAR(s.rate, -0.5, 1e-15);
    EXPECT_GE(p.calls, 3);
}

TEST(RateSolver, PassesHeldAtTheFloorNeverCountAsConverged) {
    // The root ln(1 + r) = −100 lies below the floor: every step lands below −1 and is held at
    // −0.9999999, so two successive rates agree exactly. That is no root: the passes run out
    // and, without a residual scale, the solve fails.
    Problem p{[](double r) { return std::log1p(r) + 100; }, [](double r, int) { return 1 / (1 + r); }};
    RateSolver s;
    EXPECT_EQ(solve(&p, 0.1, 0, &s), CALC_FAILED);
    EXPECT_EQ(p.calls, 101);
}

TEST(RateSolver, RunningOutOfPassesGoesThroughTheResidualTest) {
    // Derivative of the wrong sign: the rate walks away from the root 0.1 and never converges.
    Problem p{[](double r) { return r - 0.1; }, [](double, int) { return -1.0; }};
    RateSolver s;
    EXPECT_EQ(solve(&p, 0.2, 0, &s), CALC_FAILED);
    EXPECT_EQ(p.calls, 101);
    // The same walk with a scale that makes its last residual negligible is accepted.
    Problem q = p;
    q.calls = 0;
    ASSERT_EQ(solve(&q, 0.2, 1e300, &s), 0);
    EXPECT_EQ(q.calls, 101);
    EXPECT_GT(s.rate, 1e10);
}

TEST(RateSolver, CallbackRefusalFails) {
    RateSolver s;
    rate_solver_init(&s, [](RateSolver*) { return 1; }, nullptr, 0.1);
    s.residual_scale = 1e300;
    EXPECT_EQ(solve_rate(&s), CALC_FAILED);
}

TEST(RateSolver, ARateThatOverflowsIsNeverAnAnswer) {
    // Each step multiplies 1 + r by e^354: the third step leaves the doubles. A difference of
    // infinity must not pass as convergence.
    Problem p{[](double r) { return -354.0 / (1 + r); }, [](double r, int) { return 1 / (1 + r) / (1 + r); }};
    RateSolver s;
    EXPECT_EQ(solve(&p, 0.0, 1e300, &s), CALC_FAILED);
    EXPECT_LE(p.calls, 3);
}

TEST(RateSolver, RerunOnTheSameRecordStartsAfresh) {
    Problem p{[](double r) { return std::log1p(r) - std::log(1.05); }, [](double r, int) { return 1 / (1 + r); }};
    RateSolver s;
    ASSERT_EQ(solve(&p, 0.9, 0, &s), 0);
    s.start = -0.9;
    ASSERT_EQ(solve_rate(&s), 0);
    EXPECT_NEAR(s.rate, 0.05, 1e-15);
}

// The second way for a falling function: a long bond's price less a given price, where
// Newton's steps from 0.1 overshoot to the floor. The bisection brackets the root between the
// floor and a power of ten; a root below the floor or above 1e15 is a failure.
TEST(RateSolver, BisectionFindsTheRootOfAFallingFunction) {
    Problem p{[](double r) { return std::pow(1 + r, -100.0) * 100 - 100 * std::pow(1.001, -100.0); },
              [](double r, int) { return -10000 * std::pow(1 + r, -101.0); }};
    RateSolver s;
    rate_solver_init(&s, problem_fn, &p, 0.1);
    ASSERT_EQ(solve_rate_by_bisection(&s), 0);
    EXPECT_NEAR(s.rate, 0.001, 1e-15);
    EXPECT_LT(p.calls, 100);
    // Roots far below 1e-17, and at 0 itself, are settled to their own size, not to 1e-17.
    static double root;
    for (double r0 : {1e-19, 3e-12, -2e-9, 0.0}) {
        root = r0;
        Problem tiny{[](double r) { return root - r; }, [](double, int) { return -1.0; }};
        rate_solver_init(&s, problem_fn, &tiny, 0.1);
        ASSERT_EQ(solve_rate_by_bisection(&s), 0) << root;
        EXPECT_LE(std::fabs(s.rate - root), 0x1p-40 * std::fabs(root) + 1e-300) << root;
    }
    // Positive up to 1e15: the root lies beyond the bracket.
    Problem beyond{[](double r) { return 1e30 - r; }, [](double, int) { return -1.0; }};
    rate_solver_init(&s, problem_fn, &beyond, 0.1);
    EXPECT_EQ(solve_rate_by_bisection(&s), CALC_FAILED);
    // Negative at the floor already: the root (-1) is below it.
    Problem below{[](double r) { return -1 - r; }, [](double, int) { return -1.0; }};
    rate_solver_init(&s, problem_fn, &below, 0.1);
    EXPECT_EQ(solve_rate_by_bisection(&s), CALC_FAILED);
    // A refused rate.
    rate_solver_init(&s, [](RateSolver*) { return 1; }, nullptr, 0.1);
    EXPECT_EQ(solve_rate_by_bisection(&s), CALC_FAILED);
}

}  // namespace
