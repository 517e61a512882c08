#include "numerics/core/igauss.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/inverse_gaussian.hpp>
#include <cmath>

#include "frame/host_records.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "numerics/core/csv_cases.hpp"

namespace {

struct QuantileRow {
    double lambda, p, x;
};
struct TailRow {
    double lambda, x, lF, lS;
};

#include "numerics/core/testdata/igauss_reference.inc"

const QuantileRow kQuantiles[] = {IGAUSS_QUANTILE_ROWS};
const TailRow kTails[] = {IGAUSS_TAIL_ROWS};

int upper_quantile(double lambda, double p, double* x) {
    IgaussWork w{};
    w.mode = IGAUSS_MODE_QUANTILE_UPPER;
    w.lambda = lambda;
    w.p_upper = p;
    int status = igauss_compute(&w);
    *x = w.x;
    return status;
}

// The solver's tolerance is on the logit of F: |logit(x) - T| < 1e-7 max(1, |T|). Near the
// root logit(x) - T = (ln x - ln x*) x* f(x*)/(F S), with the textbook density f.
double logit_error(double lambda, double p, double x, double want) {
    double log_f = 0.5 * std::log(lambda / (2.0 * M_PI * want * want * want)) -
                   lambda * (want - 1.0) * (want - 1.0) / (2.0 * want);
    double log_slope = std::log(want) + log_f - std::log(p) - std::log1p(-p);
    return std::fabs(std::log(x / want)) * std::exp(log_slope);
}

TEST(IgaussQuantile, AgreesWithHighPrecisionRoots) {
    for (const QuantileRow& r : kQuantiles) {
        double x;
        int status = upper_quantile(r.lambda, r.p, &x);
        ASSERT_EQ(status, 0) << r.lambda << " " << r.p;
        double T = std::log1p(-r.p) - std::log(r.p);
        EXPECT_LE(logit_error(r.lambda, r.p, x, r.x), 1.2e-7 * std::fmax(1.0, std::fabs(T)))
            << "lambda " << r.lambda << " p " << r.p << ": got " << x << " want " << r.x;
        EXPECT_NEAR(x / r.x, 1.0, 1e-6) << "lambda " << r.lambda << " p " << r.p;
    }
}

TEST(IgaussQuantile, MeetsTheToleranceOnBoostTails) {
    // At the returned point Boost's distribution function and its complement give the target
    // logit to within the solver's tolerance.
    for (double lambda : {0.3, 1.0, 4.0, 25.0}) {
        boost::math::inverse_gaussian_distribution<> d(1.0, lambda);
        for (double p : {1e-12, 1e-6, 0.01, 0.2, 0.5, 0.8, 0.99, 0.999999}) {
            double x;
            ASSERT_EQ(upper_quantile(lambda, p, &x), 0) << lambda << " " << p;
            double logit = std::log(cdf(d, x)) - std::log(cdf(complement(d, x)));
            double T = std::log1p(-p) - std::log(p);
            EXPECT_LE(std::fabs(logit - T), 1.2e-7 * std::fmax(1.0, std::fabs(T)))
                << lambda << " " << p << " " << x;
        }
    }
}

TEST(IgaussQuantile, MedianOfShapeOneAndTheNormalLimit) {
    double x;
    ASSERT_EQ(upper_quantile(1.0, 0.5, &x), 0);
    EXPECT_NEAR(x, 0.67584130569523911919, 1e-7 * 0.676);
    // For a large shape the unit-mean variable is nearly normal with variance 1/lambda.
    for (double p : {0.5, 0.1, 1e-3}) {
        ASSERT_EQ(upper_quantile(1e6, p, &x), 0) << p;
        EXPECT_NEAR(x, 1.0 - normal_quantile(p) / 1e3, 1e-5) << p;
    }
}

TEST(IgaussQuantile, ShapeAtTheFloorFails) {
    for (double lambda : {IGAUSS_MIN_LAMBDA, 1e-30}) {
        double x;
        EXPECT_NE(upper_quantile(lambda, 0.5, &x), 0) << lambda;
        EXPECT_TRUE(is_missing_value_bits(x)) << lambda;
    }
    // Just above the floor the law is Levy's: the median is lambda/z(1/4)^2.
    double x;
    ASSERT_EQ(upper_quantile(1e-22, 0.5, &x), 0);
    const double z = normal_quantile(0.25);
    EXPECT_NEAR(x, 1e-22 / (z * z), 1e-6 * x);
}

TEST(IgaussCompute, Modes) {
    for (int32_t mode : {0, 8, 0x100}) {
        IgaussWork w{};
        w.mode = mode;
        w.lambda = 1.0;
        w.p_upper = 0.5;
        EXPECT_EQ(igauss_compute(&w), IGAUSS_BAD_MODE) << mode;
    }
    for (int32_t mode : {1, 2, 3}) {
        IgaussWork w{};
        w.mode = mode;
        w.lambda = 1.0;
        w.p_upper = 0.5;
        EXPECT_EQ(igauss_compute(&w), 1) << mode;
        EXPECT_TRUE(is_missing_value_bits(w.x)) << mode;
    }
    // Bit 4 wins over the others.
    IgaussWork w{};
    w.mode = 7;
    w.lambda = 1.0;
    w.p_upper = 0.5;
    ASSERT_EQ(igauss_compute(&w), 0);
    EXPECT_NEAR(w.x, 0.67584130569523911919, 1e-7);
}

QuantileSolverState eval_state(IgaussWork* w, double x) {
    QuantileSolverState s{};
    s.user = w;
    s.target_slot = &w->log_sf;
    s.x = x;
    return s;
}

TEST(IgaussSolverEval, LogTailsAgreeWithHighPrecision) {
    for (const TailRow& r : kTails) {
        // Above the mean S is the difference of two terms whose ratio tends to (x - 1)/(x + 1),
        // so both logs lose the factor (x + 1)/2 to that difference (ln F is -S there).
        const double rel = 1e-12 * std::fmax(1.0, (r.x + 1.0) / 2.0);
        IgaussWork w{};
        w.lambda = r.lambda;
        QuantileSolverState s = eval_state(&w, r.x);
        ASSERT_EQ(igauss_solver_eval(&s), 0) << r.lambda << " " << r.x;
        EXPECT_EQ(w.x, r.x);
        EXPECT_EQ(s.value, w.log_sf);
        EXPECT_LE(std::fabs(w.log_cdf - r.lF), rel * std::fabs(r.lF) + 1e-300)
            << "ln F, lambda " << r.lambda << " x " << r.x << ": " << w.log_cdf;
        EXPECT_LE(std::fabs(w.log_sf - r.lS), rel * std::fabs(r.lS) + 1e-300)
            << "ln S, lambda " << r.lambda << " x " << r.x << ": " << w.log_sf;
    }
}

TEST(IgaussSolverEval, EdgesOfTheDomain) {
    IgaussWork w{};
    w.lambda = 2.0;
    QuantileSolverState s = eval_state(&w, 0.0);
    ASSERT_EQ(igauss_solver_eval(&s), 0);
    EXPECT_EQ(w.log_cdf, NUMERIC_LOG_ZERO);
    EXPECT_EQ(w.log_sf, 0.0);
    s.x = -1.0;
    ASSERT_EQ(igauss_solver_eval(&s), 0);
    EXPECT_EQ(w.x, -1.0);
    EXPECT_EQ(w.log_sf, 0.0);

    w.lambda = IGAUSS_MIN_LAMBDA;
    s.x = 1.0;
    w.log_sf = 7.0;
    EXPECT_EQ(igauss_solver_eval(&s), 1);
    EXPECT_EQ(w.x, 1.0);
    EXPECT_EQ(w.log_sf, 7.0);
}

TEST(IgaussInitialGuess, StartIsTheRootOfTheNormalApproximation) {
    // s - 1/s = -z(p)/lambda, also where z(p)/lambda is so large that s is nearly 1/|g|.
    for (auto [lambda, p] : {std::pair{1.0, 0.3}, {0.5, 0.9}, {1e-10, 0.9}, {1e-20, 0.999}}) {
        IgaussWork w{};
        w.lambda = lambda;
        w.p_upper = p;
        QuantileSolverState s{};
        s.user = &w;
        ASSERT_EQ(igauss_initial_guess(&s), 0);
        double g = -normal_quantile(p) / lambda;
        ASSERT_GT(s.start, 0.0) << lambda << " " << p;
        EXPECT_NEAR(s.start - 1.0 / s.start, g, 1e-14 * std::fabs(g)) << lambda << " " << p;
        EXPECT_EQ(s.grow, 1.5);
        EXPECT_EQ(s.shrink, 0.7);
    }
    // The cap from the second term: d = z(e^(-2 lambda^2) p)/lambda > 2.
    IgaussWork w{};
    w.lambda = 0.1;
    w.p_upper = 0.999;
    QuantileSolverState s{};
    s.user = &w;
    ASSERT_EQ(igauss_initial_guess(&s), 0);
    double d = normal_quantile(std::exp(-0.02) * 0.999) / 0.1;
    ASSERT_GT(d, 2.0);
    double g = -normal_quantile(0.999) / 0.1;
    double root = (g + std::sqrt(4.0 + g * g)) / 2.0;
    double cap = (d + std::sqrt(d * d - 4.0)) / 2.0;
    EXPECT_DOUBLE_EQ(s.start, std::fmin(root, cap));
}

}  // namespace

// Shapes from 1e-20 to 1e-2 over p from 1e-12 to 1 - 1e-6, against mpmath roots: the start
// comes from the limiting Levy law where the normal-based one lies decades above the quantile,
// and S from the small-shape series where its two terms cancel.
// The solver settles the logit to 1e-7 of max(1, |logit|); x_cond carries that into x.
TEST(IgaussQuantile, SmallShapesAgainstHighPrecisionRoots) {
    csv_cases::run("numerics/core/testdata/igauss_quantiles_small_shape.csv",
                   {{"x", 1.1e-7, 0.0, "", 0.0, "x_cond"}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double lambda = row.number("lambda"), p = row.number("p");
                       double x;
                       const int status = upper_quantile(lambda, p, &x);
                       if (status != 0) return false;
                       (*out)["x"] = x;
                       return true;
                   });
}

// Shapes from 1e4 to 1e9, p from 1e-300 to 1 - 1e-12, against mpmath roots. Below the median
// the solver's steps reach points whose upper tail rounds to 1, where ln S stalls: the solve
// is taken again on ln F = ln(1 - p). Above it, the rounding of the e^(2 lambda) term counts
// by that term's share of S (it had failed every p from 4e6 up). x_cond as for small shapes.
TEST(IgaussQuantile, LargeShapesAgainstHighPrecisionRoots) {
    csv_cases::run("numerics/core/testdata/igauss_quantiles_large_shape.csv",
                   {{"x", 1.1e-7, 0.0, "", 0.0, "x_cond"}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double x;
                       if (upper_quantile(row.number("lambda"), row.number("p"), &x) != 0)
                           return false;
                       (*out)["x"] = x;
                       return true;
                   });
}

namespace {

// Shapes from 1e10 to 1e300, narrower than 1e-5 of the mean, against mpmath roots
// (igauss_narrow.py). The solve in ln x had accepted steps of 1e-7 of x, many standard
// deviations there (above the mean at p = 0.993 from 1e16), and failed from 1e16 on, where
// e^(2 lambda) Phi(-(x + 1) r) kept only the rounding of 2 lambda. x_scale: the solver's
// tolerance on t = (x - 1) sqrt(lambda) carried into x; at least the rounding of x.
TEST(IgaussQuantile, NarrowLawsAgainstHighPrecisionRoots) {
    csv_cases::run("numerics/core/testdata/igauss_quantiles_narrow.csv",
                   {{"x", 2.3e-16, 0.0, "x_scale", 1.0}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       double x;
                       if (upper_quantile(row.number("lambda"), row.number("p"), &x) != 0)
                           return false;
                       (*out)["x"] = x;
                       return true;
                   });
}

// Where the solver stops short of its tolerance of 1e-7 of x (a shape of 1.1e9 just above the
// median: 2.1e-4, seven standard deviations), Newton steps on the logit settle the point;
// every row then lies within twice that tolerance.
TEST(IgaussQuantile, SettledWhereTheSolverStopsShort) {
    csv_cases::run("numerics/core/testdata/igauss_quantiles_settled.csv",
                   {{"x", 4e-7, 0.0, "", 0.0, ""}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       IgaussWork w{};
                       w.mode = IGAUSS_MODE_QUANTILE_UPPER;
                       w.lambda = row.number("lambda");
                       w.p_upper = row.number("p");
                       if (igauss_compute(&w) != 0) return false;
                       (*out)["x"] = w.x;
                       return true;
                   });
}

}  // namespace
