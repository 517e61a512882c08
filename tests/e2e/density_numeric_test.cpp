// LOGPDF, PDF and LOGPMF of T and NORMALMIX through the loaded densplug: the t log density
// against Rmath, Boost.Math and the mpmath table of the t family, the mixture against summed
// normal densities, every argument check, the mixture's count rule, its component statuses
// mapped back onto the arguments, message 333 and a refused work-pool block.
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <string>
#include <vector>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "numerics/core/csv_cases.hpp"
#include "tests/e2e/support.hpp"

namespace {

using e2e::Arg;
namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;
using StudentsT = bm::students_t_distribution<double, Policy>;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

void expect_close(double got, double want, double rel, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), rel * std::fmax(1.0, std::fabs(want)))
        << what << ": " << got << " vs " << want;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// T

TEST(DensityT, CentralAgreesWithBoostAndRmath) {
    const double dfs[] = {0.3, 1, 2.5, 10, 300, 1e6};
    const double xs[] = {-1e4, -30, -2, -0.1, 0, 1e-9, 0.7, 3, 100, 1e6};
    for (double df : dfs) {
        const StudentsT dist(df);
        for (double x : xs) {
            const std::vector<Arg> args{"T", x, df};
            const std::string what = e2e::describe_call("LOGPDF", args);
            const double got = e2e::expect_success("LOGPDF", args);
            // The method's own conditioning: the beta form takes 1 − y from y = x²/(df + x²),
            // which loses ε·x²/df of it, weighted by df/2 − 1; at 0 the closed form cancels
            // ln Γ((df + 1)/2) against ln Γ(df/2).
            const double slack = 4e-16 * (x * x / df) * std::fmax(1.0, std::fabs(df / 2 - 1)) +
                                 4e-16 * std::fabs(std::lgamma(df / 2));
            const double tol = 1e-13 * std::fmax(1.0, std::fabs(got)) + slack;
            const double boost = std::log(bm::pdf(dist, x));
            if (std::isfinite(boost)) {
                EXPECT_LE(std::fabs(got - boost), tol) << what << " Boost";
            }
            EXPECT_LE(std::fabs(got - dt(x, df, 1)), tol) << what << " Rmath";
            // LOGPMF is the same function; PDF its exponential.
            EXPECT_EQ(e2e::call("LOGPMF", args).result, got) << what;
            const double pdf = e2e::call("PDF", args).result;
            EXPECT_LE(std::fabs(pdf - std::exp(got)), 4e-16 * std::fmax(1, -got) * std::exp(got))
                << what;
            // An absent or null noncentrality is 0.
            EXPECT_EQ(e2e::expect_success("LOGPDF", {"T", x, df, NUL}), got) << what;
            EXPECT_EQ(e2e::expect_success("LOGPDF", {"T", x, df, 0.0}), got) << what;
        }
    }
}

TEST(DensityT, NoncentralAgreesWithRmath) {
    struct Params {
        double df, nc;
    };
    // The series (|nc| < 2) and the integral (|nc| >= 2).
    // (R's distribution function gives up full precision for larger noncentralities.)
    const Params params[] = {{1, -3}, {3, 1.9}, {3, -0.5}, {4, 1}, {7.5, 4}, {20, -2}, {50, 6}};
    const double zs[] = {-1.5, -0.5, 0, 0.4, 1, 2.5};
    for (const Params& pr : params) {
        for (double z : zs) {
            // Around the centre only: R's density is a difference of its distribution
            // functions, good to about 1e-9 there and far worse on the side of 0 away from nc
            // (the mpmath table covers those points).
            const double x = pr.nc + z * std::sqrt(1 + pr.nc * pr.nc / (2 * pr.df));
            const std::vector<Arg> args{"T", x, pr.df, pr.nc};
            expect_close(e2e::expect_success("LOGPDF", args), dnt(x, pr.df, pr.nc, 1), 1e-8,
                         e2e::describe_call("LOGPDF", args));
        }
    }
}

TEST(DensityT, AgreesWithMpmathTable) {
    csv_cases::run("numerics/core/testdata/tdist_densities.csv",
                   {{"log_density", 1e-12, 1e-15, "cancel", 1e-15}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       auto o = e2e::call("LOGPDF", {"T", row.number("x"), row.number("df"),
                                                     row.number("nc")});
                       if (o.status != 0) return false;
                       (*out)["log_density"] = o.result;
                       return true;
                   });
}

TEST(DensityT, ClosedFormAtZero) {
    for (double df : {0.3, 1.0, 7.0, 1e5}) {
        for (double nc : {0.0, 1.0, -3.0, 12.0}) {
            // ln Γ((df + 1)/2) − ln Γ(df/2) without the cancellation, which the closed form
            // itself has: 4e-16 of ln Γ(df/2).
            const double want = -std::log(bm::tgamma_delta_ratio(df / 2, 0.5)) -
                                0.5 * std::log(M_PI * df) - 0.5 * nc * nc;
            const double tol = 1e-13 * std::fmax(1, std::fabs(want)) +
                               4e-16 * std::fabs(std::lgamma(df / 2));
            const double got = e2e::expect_success("LOGPDF", {"T", 0.0, df, nc});
            EXPECT_LE(std::fabs(got - want), tol) << df << " " << nc << ": " << got << " vs " << want;
        }
    }
}

TEST(DensityT, EveryArgumentCheck) {
    e2e::expect_rejections("LOGPDF", {
        {{"T", NUL, 5}, INVALID, 2},
        {{"T", MISS, 5}, MISSING, 2},
        {{"T", 0.5, NUL}, INVALID, 3},
        {{"T", 0.5, MISS}, MISSING, 3},
        {{"T", 0.5, 5, MISS}, MISSING, 4},
        // The noncentrality is read before the degrees of freedom are checked.
        {{"T", 0.5, -1, MISS}, MISSING, 4},
        {{"T", 0.5, 1e-11}, INVALID, 3},
        {{"T", 0.5, 0}, INVALID, 3},
        {{"T", 0.5, -2, 1}, INVALID, 3},
    });
    // The point and the noncentrality have no range; a negative noncentrality mirrors the point.
    EXPECT_NEAR(e2e::expect_success("LOGPDF", {"T", -400, 5, -7}),
                e2e::expect_success("LOGPDF", {"T", 400, 5, 7}), 1e-12);
    EXPECT_NEAR(e2e::expect_success("LOGPDF", {"T", 400, 5, 7}), -23.330085031211134,
                1e-11);  // mpmath
}

TEST(DensityT, FailedComputations) {
    // The integral (|nc| >= 2) is not taken with fewer than 0.5 degrees of freedom; the
    // series then serves only where its terms do not cancel, and up to |nc| 100.
    EXPECT_FAILED(e2e::call("LOGPDF", {"T", -0.5, 0.3, 5}));
    EXPECT_FAILED(e2e::call("PDF", {"T", -0.5, 0.3, 5}));
    EXPECT_FAILED(e2e::call("LOGPDF", {"T", 3, 0.3, 1000}));
    // At 0 a huge noncentrality puts the log density below every double: a failure, with the
    // missing value in the result, not -infinity.
    EXPECT_FAILED(e2e::call("LOGPDF", {"T", 0, 5, 1e200}));
}

// ---------------------------------------------------------------------------------------------
// NORMALMIX

namespace {

using e2e::Mixture;
using e2e::mixture_args;

// ln of the weighted sum of the components' densities (Rmath), summed in logs.
double mixture_log_density(const Mixture& mix, double x) {
    double total = 0;
    for (double w : mix.w) total += w;
    double best = -INFINITY;
    std::vector<double> terms;
    for (size_t i = 0; i < mix.w.size(); ++i) {
        if (mix.w[i] <= 0) continue;
        terms.push_back(std::log(mix.w[i] / total) + dnorm(x, mix.m[i], mix.s[i], 1));
        best = std::fmax(best, terms.back());
    }
    double sum = 0;
    for (double t : terms) sum += std::exp(t - best);
    return best + std::log(sum);
}

}  // namespace

TEST(DensityNormalmix, AgreesWithSummedNormals) {
    const Mixture mixtures[] = {
        {{3}, {1}, {2}},
        {{1, 1}, {-1, 1}, {1, 1}},
        {{0.2, 0.5, 0.3}, {-3, 0, 4}, {0.5, 1, 2}},
        {{1, 0, 2, 1}, {10, -5, 0, 0.5}, {3, 1, 0.1, 0.01}},
        {{0.5, 0.5}, {0, 1000}, {1, 1}},
        {{2, 1}, {2e6, 1e6}, {5e4, 1e4}},
    };
    const double xs[] = {-1e4, -40, -3, -0.2, 0, 0.3, 1, 2.5, 7, 500, 1.5e6};
    for (const Mixture& mix : mixtures) {
        for (double x : xs) {
            const std::vector<Arg> args = mixture_args(x, mix);
            const double want = mixture_log_density(mix, x);
            if (want < -1e15) continue;  // the kernel's sums start from a log of zero of -2^53
            const double got = e2e::expect_success("LOGPDF", args);
            expect_close(got, want, 1e-13, e2e::describe_call("LOGPDF", args));
            const double pdf = e2e::call("PDF", args).result;
            EXPECT_LE(std::fabs(pdf - std::exp(got)), 4e-16 * std::fmax(1, -got) * std::exp(got))
                << e2e::describe_call("PDF", args);
        }
    }
}

TEST(DensityNormalmix, SingleComponentIsNormal) {
    for (double x : {-7.0, 0.0, 0.3, 1.0, 12.0}) {
        const double normal = e2e::expect_success("LOGPDF", {"NORMAL", x, 1, 2});
        expect_close(e2e::expect_success("LOGPDF", {"NORMALMIX", x, 1, 3, 1, 2}), normal, 1e-15,
                     e2e::describe_call("LOGPDF", {"NORMALMIX", x, 1, 3, 1, 2}));
    }
    // A weight of 0 takes its component out.
    EXPECT_EQ(e2e::expect_success("LOGPDF", {"NORMALMIX", 0.4, 2, 1, 0, 1, 50, 2, 0.1}),
              e2e::expect_success("LOGPDF", {"NORMALMIX", 0.4, 1, 1, 1, 2}));
    // A standard deviation of 0 is floored at 2^-26.5: a spike at the mean.
    expect_close(e2e::expect_success("LOGPDF", {"NORMALMIX", 5, 1, 1, 5, 0}),
                 -0.9189385332046728 - std::log(1.053671212772351e-08), 1e-15, "spike");
    // The point has no range test; where the log density lies below the doubles LOGPDF has no
    // log to give (as NORMAL), and the density is 0.
    const auto log = e2e::call("LOGPDF", {"NORMALMIX", 1e300, 1, 1, 0, 1});
    EXPECT_EQ(log.status, STATUS_INVALID_ARG);
    EXPECT_FALSE(std::isfinite(log.result));
    const auto far = e2e::call("PDF", {"NORMALMIX", 1e300, 1, 1, 0, 1});
    EXPECT_EQ(far.status, 0);
    EXPECT_EQ(far.result, 0.0);
}

TEST(DensityNormalmix, EveryArgumentCheck) {
    e2e::expect_rejections("LOGPDF", {
        {{"NORMALMIX", NUL, 1, 1, 0, 1}, INVALID, 2},
        {{"NORMALMIX", MISS, 1, 1, 0, 1}, MISSING, 2},
        {{"NORMALMIX", 0.5, 0}, INVALID, 3},
        {{"NORMALMIX", 0.5, -1, 1, 0, 1}, INVALID, 3},
        {{"NORMALMIX", 0.5, 2.5, 1, 0, 1}, INVALID, 3},
        {{"NORMALMIX", 0.5, NUL, 1, 0, 1}, INVALID, 3},
        {{"NORMALMIX", 0.5, MISS, 1, 0, 1}, MISSING, 3},
        {{"NORMALMIX", 0.5, 2, NUL, 1, 0, 1, 1, 1}, INVALID, 4},
        {{"NORMALMIX", 0.5, 2, 1, 1, MISS, 1, 1, 1}, MISSING, 6},
        {{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, NUL}, INVALID, 9},
        // Component 1's standard deviation comes before component 2's weight.
        {{"NORMALMIX", 0.5, 2, 1, MISS, 0, 1, MISS, 1}, MISSING, 8},
        // The third mean of three: argument k + 6.
        {{"NORMALMIX", 0.5, 3, 1, 1, 1, 0, 1, MISS, 1, 1, 1}, MISSING, 9},
    });
}

TEST(DensityNormalmix, CountRuleReachesTheHandler) {
    for (const std::vector<Arg>& args :
         {std::vector<Arg>{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1},
          std::vector<Arg>{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, 1, 1}}) {
        SCOPED_TRACE(e2e::describe_call("LOGPDF", args));
        auto out = e2e::call("LOGPDF", args);
        EXPECT_FAILED(out);
        EXPECT_EQ(out.log.size(), 3u);
    }
}

TEST(DensityNormalmix, ComponentStatusesFlagTheirArguments) {
    e2e::expect_rejections("LOGPDF", {
        {{"NORMALMIX", 0.5, 2, 1, -1, 0, 1, 1, 1}, INVALID, 5},
        {{"NORMALMIX", 0.5, 2, -1, 1, 0, 1, -1, 1}, INVALID, 4},
        {{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, -1}, INVALID, 9},
        {{"NORMALMIX", 0.5, 3, 1, 1, 1, 0, 1, 2, -1, 1, 1}, INVALID, 10},
    });
    auto out = e2e::call("PDF", {"NORMALMIX", 0.5, 3, 0, 0, 0, 0, 1, 2, 1, 1, 1});
    EXPECT_FAILED(out);
    ASSERT_EQ(out.log.size(), 1u);
    EXPECT_EQ(out.log[0].kind, xmdhost::LogEntry::MESSAGE);
    EXPECT_EQ(out.log[0].message_set, 744);
    EXPECT_EQ(out.log[0].number, 333);
}

TEST(DensityNormalmix, SingleComponentFailureReadsAsTheWeightStatus) {
    // With k = 1 a failed computation (status 1) has the value of the first weight's status,
    // and the mapping goes by value: argument 4 is flagged. A quantile beyond the doubles
    // (near 3.7e309) fails that way.
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 1e-300, 1, 1, 0, 1e308}), INVALID, 4);
}

TEST(DensityNormalmix, RefusedWorkPoolBlockFailsCleanly) {
    auto& pool = e2e::host().work_pool();
    pool.refuse_next();
    const auto refused = e2e::call("LOGPDF", {"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, 1});
    EXPECT_FAILED(refused);
    pool.refuse_next();
    const auto hidden = e2e::call("PMF", {"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, MISS});
    EXPECT_FAILED(hidden);
    const int64_t before = pool.allocations;
    e2e::expect_success("LOGPDF", {"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, 1});
    EXPECT_EQ(pool.allocations, before + 1);
    EXPECT_EQ(pool.flags_seen.back(), 8198u);
}
