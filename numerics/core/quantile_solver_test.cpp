#include "numerics/core/quantile_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/host_records.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Synthetic tail problems with closed-form quantiles. The scale stretches x so that the root
// can sit far above 1.
struct Problem {
    enum Shape { EXPONENTIAL_LOG_UPPER, EXPONENTIAL_LOG_LOWER, LOGISTIC_PROBABILITY,
                 CONSTANT_LOG_UPPER, PARETO_LOG_UPPER, SHARP_LOGISTIC_LOG_TAIL, FAILING } shape;
    double scale = 1.0;
    double start = 1.0;
    double grow = 2.0;
    double shrink = 0.5;
    std::vector<double> points;
};

int problem_init(QuantileSolverState* s) {
    auto* p = static_cast<Problem*>(s->user);
    s->start = p->start;
    s->grow = p->grow;
    s->shrink = p->shrink;
    return 0;
}

int problem_eval(QuantileSolverState* s) {
    auto* p = static_cast<Problem*>(s->user);
    p->points.push_back(s->x);
    double x = s->x / p->scale;
    switch (p->shape) {
        case Problem::EXPONENTIAL_LOG_UPPER:
            if (x < 0) return 1;
            *s->target_slot = -x;
            return 0;
        case Problem::EXPONENTIAL_LOG_LOWER:
            if (x < 0) return 1;
            *s->target_slot = std::log(-std::expm1(-x));
            return 0;
        case Problem::LOGISTIC_PROBABILITY:
            *s->target_slot = 1.0 / (1.0 + std::exp(-x));
            return 0;
        case Problem::CONSTANT_LOG_UPPER:
            *s->target_slot = -1.0;
            return 0;
        case Problem::PARETO_LOG_UPPER:  // S(x) = x^-0.01 above 1
            *s->target_slot = x <= 1.0 ? 0.0 : -0.01 * std::log(x);
            return 0;
        case Problem::SHARP_LOGISTIC_LOG_TAIL: {
            // F = 1/(1 + e^(-2000 (x - 1))): ln S rounds to 0 from 2% below 1
            const double u = 2000.0 * (x - 1.0);
            *s->target_slot = s->target_kind == SOLVE_TARGET_LOG_UPPER ? -std::log1p(std::exp(u))
                                                                       : -std::log1p(std::exp(-u));
            return 0;
        }
        case Problem::FAILING:
            return 1;
    }
    return 1;
}

QuantileSolverState make_state(Problem* p, int32_t target_kind, int32_t step_kind,
                               double* slot) {
    QuantileSolverState s{};
    s.target_kind = target_kind;
    s.step_kind = step_kind;
    s.tol = SOLVE_MIN_TOL;
    s.logit_tol = 1e-13;
    s.target_slot = slot;
    s.user = p;
    s.init = problem_init;
    s.eval = problem_eval;
    return s;
}

TEST(QuantileSolver, ExponentialUpperTailInLogX) {
    for (double scale : {1e-6, 1.0, 1e6}) {
        for (double p : {1e-300, 1e-10, 0.3, 0.5, 0.9, 1 - 1e-6}) {
            Problem prob{Problem::EXPONENTIAL_LOG_UPPER, scale, scale};
            double slot = std::log(p);
            QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER,
                                               SOLVE_STEP_GEOMETRIC, &slot);
            ASSERT_EQ(quantile_solver(&s), 0) << scale << " " << p;
            double want = -std::log(p) * scale;
            EXPECT_NEAR(s.x, want, 1e-8 * want) << scale << " " << p;
        }
    }
}

// Steps in ln x are accepted by size only when small against min(1, x): above x = 1 a log
// step of x·tol would leave a relative error of up to x·tol.
TEST(QuantileSolver, GeometricStepAcceptanceIsRelativeAboveOne) {
    for (double scale : {1e3, 1e6, 1e9}) {
        Problem prob{Problem::EXPONENTIAL_LOG_UPPER, scale, 0.3 * scale, 1.5, 0.9};
        double slot = std::log(0.5);
        QuantileSolverState s =
            make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
        s.tol = 1e-4;  // a loose logit tolerance makes the step test the one that stops
        ASSERT_EQ(quantile_solver(&s), 0);
        double want = std::log(2.0) * scale;
        EXPECT_NEAR(s.x, want, 2e-4 * want) << scale;
    }
}

TEST(QuantileSolver, LogLowerTarget) {
    Problem prob{Problem::EXPONENTIAL_LOG_LOWER, 1.0, 1.0, 2.0, 0.5};
    for (double p : {1e-12, 1e-6, 0.5, 0.999999}) {
        prob.points.clear();
        double slot = std::log(p);
        QuantileSolverState s =
            make_state(&prob, SOLVE_TARGET_LOG_LOWER, SOLVE_STEP_GEOMETRIC, &slot);
        ASSERT_EQ(quantile_solver(&s), 0) << p;
        double want = -std::log1p(-p);
        EXPECT_NEAR(s.x, want, 1e-8 * want) << p;
    }
}

// Linear steps with a start callback look at x = 0 first and turn the start negative when the
// root lies below 0.
TEST(QuantileSolver, LinearStepsFindTheSignFromZero) {
    for (double p : {1e-12, 0.01, 0.2, 0.8, 0.99}) {
        Problem prob{Problem::LOGISTIC_PROBABILITY, 1.0, 1.0, 2.0, 0.5};
        double slot = p;
        QuantileSolverState s =
            make_state(&prob, SOLVE_TARGET_PROBABILITY, SOLVE_STEP_LINEAR, &slot);
        s.x_min = -1.7976931348623157e308;
        ASSERT_EQ(quantile_solver(&s), 0) << p;
        ASSERT_FALSE(prob.points.empty());
        EXPECT_EQ(prob.points[0], 0.0);
        if (p < 0.5) {
            EXPECT_LT(prob.points[1], 0.0);
            EXPECT_EQ(s.grow, 0.5);
        }
        double want = std::log(p / (1 - p));
        EXPECT_NEAR(s.x, want, 1e-7 * std::fabs(want)) << p;
    }
    // A target equal to the value at 0 returns 0 after that one evaluation.
    Problem prob{Problem::LOGISTIC_PROBABILITY};
    double slot = 0.5;
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_PROBABILITY, SOLVE_STEP_LINEAR, &slot);
    ASSERT_EQ(quantile_solver(&s), 0);
    EXPECT_EQ(s.x, 0.0);
    EXPECT_EQ(prob.points.size(), 1u);
}

TEST(QuantileSolver, StartThatMeetsTheToleranceNeedsOneEvaluation) {
    Problem prob{Problem::EXPONENTIAL_LOG_UPPER, 1.0, 2.0};
    double slot = -2.0;
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    ASSERT_EQ(quantile_solver(&s), 0);
    EXPECT_EQ(s.x, 2.0);
    EXPECT_EQ(s.converged, 1);
    EXPECT_EQ(prob.points.size(), 1u);
}

TEST(QuantileSolver, BracketThatCannotBeFoundFails) {
    Problem prob{Problem::CONSTANT_LOG_UPPER};
    double slot = -5.0;
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    EXPECT_EQ(quantile_solver(&s), 1);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(prob.points.size(), 71u);  // the start and 70 expansions

    // A root 70 doublings away is not found either: the 70th expansion does not count.
    Problem far{Problem::EXPONENTIAL_LOG_UPPER, 1.0, 1.0, 2.0, 0.5};
    double far_slot = -std::ldexp(1.0, 70) * 0.75;
    QuantileSolverState f = make_state(&far, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC,
                                       &far_slot);
    f.tol = 1e-3;
    EXPECT_EQ(quantile_solver(&f), 1);
    EXPECT_EQ(f.status, 1);
}

TEST(QuantileSolver, BadStartsAndFailures) {
    Problem prob{Problem::EXPONENTIAL_LOG_UPPER, 1.0, 1.0};
    double slot = MISSING_VALUE;
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    EXPECT_EQ(quantile_solver(&s), 1);
    EXPECT_EQ(s.status, SOLVE_BAD_START);

    slot = -1.0;
    s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    s.x_min = 5.0;
    EXPECT_EQ(quantile_solver(&s), 1);
    EXPECT_EQ(s.status, SOLVE_BAD_START);

    s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, nullptr);
    EXPECT_EQ(quantile_solver(&s), 1);

    slot = -1.0;
    s = make_state(&prob, 3, SOLVE_STEP_GEOMETRIC, &slot);
    EXPECT_EQ(quantile_solver(&s), 1);

    Problem failing{Problem::FAILING};
    slot = -1.0;
    s = make_state(&failing, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    s.status = 99;
    EXPECT_EQ(quantile_solver(&s), 1);
    EXPECT_EQ(s.status, 99);  // a failed callback leaves the status alone
}

// A log tail of 0 is clamped before its logit is taken, so the solve goes on.
TEST(QuantileSolver, ProbabilityOneIsClamped) {
    Problem prob{Problem::PARETO_LOG_UPPER, 1.0, 0.5, 1e10, 1e-10};
    double slot = -2.0;  // root at e^200
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    ASSERT_EQ(quantile_solver(&s), 0);
    EXPECT_NEAR(std::log(s.x), 200.0, 200.0 * 1e-8);
    // No geometric secant step multiplies x by more than e^5: beyond the bracketing, every new
    // point stays within e^5 of the largest point seen before it.
    size_t first_secant = 0;
    for (size_t i = 1; i < prob.points.size(); ++i) {
        if (prob.points[i] == prob.points[i - 1] * 1e10) first_secant = i + 1;
    }
    double largest = 0;
    for (size_t i = 0; i < prob.points.size(); ++i) {
        if (i >= first_secant && largest > 0) {
            EXPECT_LE(prob.points[i], largest * std::exp(5.0) * (1 + 1e-12));
        }
        largest = std::max(largest, prob.points[i]);
    }
}

// A root where ln S is within 2^-52 of 0 whose neighbours' ln S round to 0: the clamp's logit
// (about -36 for a true -600) stalls the secant on ln S, and the solve on ln F, against
// ln(1 - p), finds it. A solve that clamped nothing is not run again.
TEST(QuantileSolver, SolveOnTheOtherTailAfterAClampedFailure) {
    for (double q : {1e-12, 1e-9}) {
        Problem prob{Problem::SHARP_LOGISTIC_LOG_TAIL, 1.0, 1.0, 1.5, 0.7};
        double slot = std::log1p(-q), other = 0.0;
        QuantileSolverState s =
            make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
        ASSERT_EQ(quantile_solver(&s), 1) << q;
        EXPECT_EQ(s.clamped, 1);
        ASSERT_EQ(quantile_solver_other_tail(&s, &other), 0) << q;
        EXPECT_EQ(s.target_kind, SOLVE_TARGET_LOG_LOWER);
        const double want = 1.0 + std::log(q / (1.0 - q)) / 2000.0;
        EXPECT_NEAR(s.x, want, 2e-10) << q;
    }
    Problem prob{Problem::EXPONENTIAL_LOG_UPPER, 1.0, 1.0};
    double slot = -1.0, other = 7.0;
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    ASSERT_EQ(quantile_solver(&s), 0);
    const size_t evaluations = prob.points.size();
    EXPECT_EQ(quantile_solver_other_tail(&s, &other), 1);
    EXPECT_EQ(prob.points.size(), evaluations);
    EXPECT_EQ(other, 7.0);
}

TEST(QuantileSolver, GivenBracketAndMidpointGuard) {
    Problem prob{Problem::EXPONENTIAL_LOG_UPPER};
    double slot = 0.0;
    QuantileSolverState s = make_state(&prob, SOLVE_TARGET_LOG_UPPER, SOLVE_STEP_GEOMETRIC, &slot);
    s.init = nullptr;
    s.bracket_given = 1;
    s.value = std::log(1e-5);
    s.x_below = 100.0;  // the value falls with x: the below end lies on the right
    s.x_above = 0.01;
    ASSERT_EQ(quantile_solver(&s), 0);
    EXPECT_NEAR(s.x, -std::log(1e-5), 1e-7);

    for (double p : {1e-100, 0.1, 0.7}) {
        Problem guarded{Problem::EXPONENTIAL_LOG_UPPER, 1.0, 1.0, 3.0, 0.3};
        double gslot = std::log(p);
        QuantileSolverState g = make_state(&guarded, SOLVE_TARGET_LOG_UPPER,
                                           SOLVE_STEP_GEOMETRIC, &gslot);
        g.midpoint_guard = 1;
        ASSERT_EQ(quantile_solver(&g), 0) << p;
        EXPECT_NEAR(g.x, -std::log(p), 1e-7 * -std::log(p)) << p;
    }
}

}  // namespace
