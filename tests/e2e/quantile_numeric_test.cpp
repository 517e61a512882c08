// SQUANTILE IGAUSSIAN/WALD, T and NORMALMIX through the loaded icdfplug: values against
// Boost.Math and Rmath, the mean scaling of the inverse Gaussian, every argument check, the
// mixture's count rule, its component statuses mapped back onto the arguments, message 333 and
// a refused work-pool block.
#include <boost/math/distributions/inverse_gaussian.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "tests/e2e/support.hpp"

namespace {

using boost::math::complement;
using e2e::Arg;
namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;
using InverseGaussian = bm::inverse_gaussian_distribution<double, Policy>;
using StudentsT = bm::students_t_distribution<double, Policy>;
using NoncentralT = bm::non_central_t_distribution<double, Policy>;
using Normal = bm::normal_distribution<double, Policy>;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

// Both solvers settle the logit ln F − ln S to a relative tolerance of max(1, |logit|); near
// the root the logit moves by f·(1/F + 1/S) per unit of x, which turns that into a tolerance
// on x.
template <class Dist>
double logit_tolerance(const Dist& d, double x, double rel) {
    const double lower = bm::cdf(d, x), upper = bm::cdf(complement(d, x));
    const double logit = std::log(lower) - std::log(upper);
    const double slope = bm::pdf(d, x) * (1.0 / lower + 1.0 / upper);
    return rel * std::fmax(1.0, std::fabs(logit)) / slope;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IGAUSSIAN and WALD

TEST(QuantileIgaussian, AgreesWithBoost) {
    const double shapes[] = {0.05, 0.5, 1, 4, 30, 1000};
    const double means[] = {1, 2.5, 0.2};
    const double ps[] = {1e-12, 1e-4, 0.05, 0.3, 0.5, 0.8, 0.99};
    int compared = 0;
    for (double lambda : shapes) {
        for (double mu : means) {
            const InverseGaussian dist(mu, lambda);
            for (double p : ps) {
                double want;
                try {
                    want = bm::quantile(complement(dist, p));
                } catch (const std::exception&) {
                    continue;
                }
                if (!std::isfinite(want)) continue;  // Boost's search gives up on a few
                const double tol = logit_tolerance(dist, want, 1.1e-7) + 1e-13 * want;
                for (const char* keyword : {"IGAUSSIAN", "WALD"}) {
                    const std::vector<Arg> args{keyword, p, lambda, mu};
                    SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
                    const double got = e2e::expect_success("SQUANTILE", args);
                    EXPECT_LE(std::fabs(got - want), tol) << got << " vs " << want;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 200);  // Boost's own search answered most of the table
}

TEST(QuantileIgaussian, MeanScalesTheUnitMeanQuantile) {
    // A mean-mu variable of shape lambda is mu times the unit-mean one of shape lambda/mu.
    for (double p : {1e-9, 0.25, 0.9}) {
        const double unit = e2e::expect_success("SQUANTILE", {"IGAUSSIAN", p, 0.8});
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"IGAUSSIAN", p, 0.8, 1.0}), unit);
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"WALD", p, 0.8}), unit);
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"IGAUSSIAN", p, 0.8 * 4.0, 4.0}), 4.0 * unit);
    }
    // Median of the unit-mean, unit-shape variable (mpmath, 30 digits).
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"IGAUSSIAN", 0.5, 1.0}), 0.675841305112815, 1e-7);
}

TEST(QuantileIgaussian, EveryArgumentCheck) {
    e2e::expect_rejections("SQUANTILE", {
        {{"IGAUSSIAN", NUL, 1}, INVALID, 2},
        {{"IGAUSSIAN", MISS, 1}, MISSING, 2},
        {{"IGAUSSIAN", 0.0, 1}, INVALID, 2},
        {{"IGAUSSIAN", 0.999999999999, 1}, INVALID, 2},
        {{"IGAUSSIAN", 0.5, NUL}, INVALID, 3},
        {{"IGAUSSIAN", 0.5, MISS}, MISSING, 3},
        // A fourth argument without a value is not the default mean.
        {{"IGAUSSIAN", 0.5, 1, NUL}, INVALID, 4},
        {{"WALD", 0.5, 1, MISS}, MISSING, 4},
        {{"IGAUSSIAN", 0.5, 1, 1e-11}, INVALID, 4},
        {{"IGAUSSIAN", 0.5, 1, -2}, INVALID, 4},
        // The mean is checked before the shape's domain.
        {{"IGAUSSIAN", 0.5, -1, 0}, INVALID, 4},
        {{"IGAUSSIAN", 0.5, 0}, INVALID, 3},
        {{"IGAUSSIAN", 0.5, -3}, INVALID, 3},
        {{"WALD", 0.5, 9.999999999999999e-23}, INVALID, 3},
        // The shape of the unit-mean variable, lambda/mu, is what must clear the floor.
        {{"IGAUSSIAN", 0.5, 1e-12, 1e11}, INVALID, 3},
    });
}

// A tiny shape far in the upper tail, where the two terms of S agree to every digit: the
// small-shape series answers (mpmath: 1.3135018593270768555e13).
TEST(QuantileIgaussian, TinyShapeFarInTheUpperTail) {
    const double x = e2e::expect_success("SQUANTILE", {"IGAUSSIAN", 1e-300, 1e-10});
    EXPECT_NEAR(x, 1.3135018593270768555e13, 1e-7 * x);
}

TEST(QuantileIgaussian, FailedComputations) {
    // A shape so large over a tiny mean that lambda/mu overflows.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"IGAUSSIAN", 0.5, 1e300, 1e-10}));
    // A huge mean whose product with the unit-mean quantile overflows.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"IGAUSSIAN", 1e-300, 1e306, 1e306}));
}

// ---------------------------------------------------------------------------------------------
// T

TEST(QuantileT, CentralAgreesWithBoostAndRmath) {
    const double dfs[] = {0.3, 1, 2.5, 10, 300, 1e6};
    const double ps[] = {1e-20, 1e-6, 0.01, 0.2, 0.5, 0.7, 0.99, 0.999999};
    for (double df : dfs) {
        const StudentsT dist(df);
        for (double p : ps) {
            // Quantiles of 1e19 and beyond (df 0.3 at 1e-20, 1e-6 and 1 - 1e-6, df 1 at
            // 1e-20) start from the tails' power law.
            const double want = bm::quantile(complement(dist, p));
            const double tol = logit_tolerance(dist, want, 1.1e-8) + 1e-14 * std::fabs(want);
            const std::vector<Arg> args{"T", p, df};
            SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
            const double got = e2e::expect_success("SQUANTILE", args);
            EXPECT_LE(std::fabs(got - want), tol) << got << " vs " << want;
            // Rmath gives up (inf) on the farthest of them.
            const double r = qt(p, df, 0, 0);
            if (std::isfinite(r)) {
                EXPECT_LE(std::fabs(got - r), tol + 1e-12 * std::fabs(want));
            }
            // An absent or null noncentrality is 0.
            EXPECT_EQ(e2e::expect_success("SQUANTILE", {"T", p, df, NUL}), got);
            EXPECT_EQ(e2e::expect_success("SQUANTILE", {"T", p, df, 0.0}), got);
        }
    }
}

// Far tails down to the smallest p whose quantile is a double; beyond it a clean failure.
TEST(QuantileT, FarTails) {
    // R: qt(1e-100, 5, lower = FALSE) 1.568392559099e+20, scipy t.isf(1e-8, 1, 8)
    // 638307648.64, mpmath (the defining integral) 1938.0724867943673 at nc = 1403.07.
    // The solver settles the logit to 1.05e-8 of max(1, |logit|); far out the logit moves by
    // df per unit of ln x, so x is good to about 1.1e-8·|ln p|/df relative.
    struct Case {
        double p, df, nc, want, rel;
    };
    const Case cases[] = {{1e-100, 5, 0, 1.5683925590993378e+20, 1.1e-8 * 230.3 / 5},
                          {1e-300, 1, 0, 3.1830988618379064e+299, 1.1e-8 * 690.8},
                          {1e-8, 1, 8, 638307648.64, 1.1e-8 * 18.5},
                          {0.40189065704470356, 2.067862295526809, 1403.0728552468943,
                           1938.0724867943673, 1.1e-8}};
    for (const Case& c : cases) {
        const std::vector<Arg> args{"T", c.p, c.df, c.nc};
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
        const double got = e2e::expect_success("SQUANTILE", args);
        EXPECT_LE(std::fabs(got - c.want), c.rel * c.want);
    }
    // df = 0.05 at 1e-300: the quantile, near 1e6000, is no double.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"T", 1e-300, 0.05}));
}

TEST(QuantileT, NoncentralAgreesWithBoost) {
    struct Params {
        double df, nc;
    };
    const Params params[] = {{1, -3}, {3, 1.9}, {3, -0.5}, {7.5, 4}, {20, -2}, {50, 10}};
    const double ps[] = {1e-8, 0.01, 0.3, 0.5, 0.9, 0.9999};
    int compared = 0;
    for (const Params& pr : params) {
        const NoncentralT dist(pr.df, pr.nc);
        for (double p : ps) {
            double want;
            try {
                want = bm::quantile(complement(dist, p));
            } catch (const std::exception&) {
                continue;
            }
            // The noncentral tails come from an integral settled to about 1e-10.5; Boost's
            // own series holds to about 1e-12.
            const double tol = logit_tolerance(dist, want, 3e-8) + 1e-10 * std::fabs(want);
            const std::vector<Arg> args{"T", p, pr.df, pr.nc};
            SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
            const double got = e2e::expect_success("SQUANTILE", args);
            EXPECT_LE(std::fabs(got - want), tol) << got << " vs " << want;
            ++compared;
        }
    }
    EXPECT_GT(compared, 30);  // Boost's own search answered most of the table
    // Reflection: the upper p point at nc is minus the lower p point at −nc.
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"T", 0.1, 6, -1.5}),
                -e2e::expect_success("SQUANTILE", {"T", 0.9, 6, 1.5}), 1e-7);
}

TEST(QuantileT, EveryArgumentCheck) {
    e2e::expect_rejections("SQUANTILE", {
        {{"T", NUL, 5}, INVALID, 2},
        {{"T", MISS, 5}, MISSING, 2},
        {{"T", -0.1, 5}, INVALID, 2},
        {{"T", 0.999999999999, 5}, INVALID, 2},
        {{"T", 0.5, NUL}, INVALID, 3},
        {{"T", 0.5, MISS}, MISSING, 3},
        {{"T", 0.5, 5, MISS}, MISSING, 4},
        // The noncentrality is read before the degrees of freedom are checked.
        {{"T", 0.5, 0, MISS}, MISSING, 4},
        {{"T", 0.5, 1e-11}, INVALID, 3},
        {{"T", 0.5, -4, 1}, INVALID, 3},
    });
    // Any noncentrality is accepted, negative ones included.
    EXPECT_LT(e2e::expect_success("SQUANTILE", {"T", 0.5, 5, -2}), 0.0);
}

TEST(QuantileT, FailedComputations) {
    // Degrees of freedom beyond the 32-bit range are answered (they had failed the tails): the
    // normal quantile 0.52440051270804067 with its term (x³ + x)/(4 df) of 5.8e-11 (mpmath).
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"T", 0.3, 3e9}), 0.52440051276376, 1e-12);
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"T", 0.3, 1e300, 2}), 2.5244005127080407,
                1e-12);
    // A noncentral tail with fewer than 0.5 degrees of freedom is not computed.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"T", 0.3, 0.3, 1}));
}

// ---------------------------------------------------------------------------------------------
// NORMALMIX

namespace {

using e2e::Mixture;
using e2e::mixture_args;

// ln P(X > x) of the mixture, summing the components' upper tails through Boost.
double mixture_log_sf(const Mixture& mix, double x) {
    double total = 0, sum = 0;
    for (size_t i = 0; i < mix.w.size(); ++i) total += mix.w[i];
    for (size_t i = 0; i < mix.w.size(); ++i) {
        if (mix.w[i] <= 0) continue;
        sum += mix.w[i] / total * bm::cdf(complement(Normal(mix.m[i], mix.s[i]), x));
    }
    return std::log(sum);
}

// d ln S/dx = -f/S of the mixture at x.
double mixture_log_sf_slope(const Mixture& mix, double x) {
    double total = 0, f = 0;
    for (size_t i = 0; i < mix.w.size(); ++i) total += mix.w[i];
    for (size_t i = 0; i < mix.w.size(); ++i) {
        if (mix.w[i] > 0) f += mix.w[i] / total * bm::pdf(Normal(mix.m[i], mix.s[i]), x);
    }
    return f / std::exp(mixture_log_sf(mix, x));
}

// The quantile by bisection on the summed upper tail, to the last bits.
double mixture_quantile(const Mixture& mix, double p) {
    double lo = -1e7, hi = 1e7;
    for (int i = 0; i < 200 && hi - lo > 1e-15 * std::fabs(hi); ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mixture_log_sf(mix, mid) > std::log(p)) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

TEST(QuantileNormalmix, AgreesWithSummedNormals) {
    const Mixture mixtures[] = {
        {{3}, {1}, {2}},
        {{1, 1}, {-1, 1}, {1, 1}},
        {{0.2, 0.5, 0.3}, {-3, 0, 4}, {0.5, 1, 2}},
        {{1, 0, 2, 1}, {10, -5, 0, 0.5}, {3, 1, 0.1, 0.01}},
        {{0.5, 0.5}, {0, 1000}, {1, 1}},
        {{2, 1}, {20, 10}, {5, 1}},
    };
    const double ps[] = {1e-12, 1e-5, 0.01, 0.2, 0.5, 0.75, 0.95, 0.999999};
    for (const Mixture& mix : mixtures) {
        for (double p : ps) {
            const std::vector<Arg> args = mixture_args(p, mix);
            SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
            const double got = e2e::expect_success("SQUANTILE", args);
            const double want = mixture_quantile(mix, p);
            // The search stops when its step and the log tail's miss are both below 1e-5, and
            // its last Newton step takes the miss far lower.
            EXPECT_LE(std::fabs(mixture_log_sf(mix, got) - std::log(p)), 1e-5) << got;
            // Where the tail is flat (between two distant components) a miss of 1e-5 in
            // ln S moves x by 1e-5 over the slope of ln S.
            const double tol = 1e-5 * std::fmax(1.0, std::fabs(want)) +
                               1e-5 / mixture_log_sf_slope(mix, want);
            EXPECT_LE(std::fabs(got - want), tol) << got << " vs " << want;
        }
    }
}

TEST(QuantileNormalmix, SingleComponentIsNormalAndOrderDoesNotMatter) {
    for (double p : {1e-10, 0.05, 0.5, 0.9}) {
        const double normal = e2e::expect_success("SQUANTILE", {"NORMAL", p, 1, 2});
        EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"NORMALMIX", p, 1, 3, 1, 2}), normal,
                    1e-9 * std::fmax(1, std::fabs(normal)));
        const double ascending =
            e2e::expect_success("SQUANTILE", {"NORMALMIX", p, 3, 1, 2, 1, -2, 0, 5, 1, 0.5, 2});
        const double descending =
            e2e::expect_success("SQUANTILE", {"NORMALMIX", p, 3, 1, 2, 1, 5, 0, -2, 2, 0.5, 1});
        EXPECT_NEAR(ascending, descending, 1e-9 * std::fmax(1, std::fabs(ascending)));
    }
    // Two equal components at -1 and 1: the median is 0.
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"NORMALMIX", 0.5, 2, 1, 1, -1, 1, 1, 1}), 0.0,
                1e-5);
    // A standard deviation of 0 is floored, not refused: the component is a spike at its mean.
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"NORMALMIX", 0.5, 1, 1, 7, 0}), 7.0, 1e-7);
}

TEST(QuantileNormalmix, EveryArgumentCheck) {
    e2e::expect_rejections("SQUANTILE", {
        {{"NORMALMIX", NUL, 1, 1, 0, 1}, INVALID, 2},
        {{"NORMALMIX", MISS, 1, 1, 0, 1}, MISSING, 2},
        {{"NORMALMIX", 0.0, 1, 1, 0, 1}, INVALID, 2},
        {{"NORMALMIX", 0.999999999999, 1, 1, 0, 1}, INVALID, 2},
        // k = 0 makes the count right (three arguments) and is refused by the handler.
        {{"NORMALMIX", 0.5, 0}, INVALID, 3},
        {{"NORMALMIX", 0.5, -1, 1, 0, 1}, INVALID, 3},
        {{"NORMALMIX", 0.5, 1.5, 1, 0, 1}, INVALID, 3},
        {{"NORMALMIX", 0.5, NUL, 1, 0, 1}, INVALID, 3},
        {{"NORMALMIX", 0.5, MISS, 1, 0, 1}, MISSING, 3},
        // Components: weight, mean, standard deviation of each in turn.
        {{"NORMALMIX", 0.5, 2, NUL, 1, 0, 1, 1, 1}, INVALID, 4},
        {{"NORMALMIX", 0.5, 2, 1, MISS, 0, 1, 1, 1}, MISSING, 5},
        {{"NORMALMIX", 0.5, 2, 1, 1, NUL, 1, 1, 1}, INVALID, 6},
        {{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, MISS, 1}, MISSING, 8},
        // Component 1's standard deviation comes before component 2's weight.
        {{"NORMALMIX", 0.5, 2, 1, MISS, 0, 1, MISS, 1}, MISSING, 8},
        // The third mean of three: argument k + 6.
        {{"NORMALMIX", 0.5, 3, 1, 1, 1, 0, 1, MISS, 1, 1, 1}, MISSING, 9},
        {{"NORMALMIX", 0.5, 3, 1, 1, 1, 0, 1, 2, 1, 1, NUL}, INVALID, 12},
    });
}

TEST(QuantileNormalmix, CountRuleReachesTheHandler) {
    // k = 2 wants nine arguments: eight and ten get the dispatcher's notes and the handler's
    // failure, nothing flagged.
    for (const std::vector<Arg>& args :
         {std::vector<Arg>{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1},
          std::vector<Arg>{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, 1, 1}}) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
        auto out = e2e::call("SQUANTILE", args);
        EXPECT_FAILED(out);
        EXPECT_EQ(out.log.size(), 3u);
        EXPECT_EQ(out.log[1].text, "and 2 as its third argument, ");
    }
    auto nine = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, 1});
    EXPECT_EQ(nine.status, 0);
    EXPECT_TRUE(nine.log.empty());
}

TEST(QuantileNormalmix, ComponentStatusesFlagTheirArguments) {
    e2e::expect_rejections("SQUANTILE", {
        // A negative weight: argument 4 + i; weights are scanned before standard deviations.
        {{"NORMALMIX", 0.5, 2, 1, -1, 0, 1, 1, 1}, INVALID, 5},
        {{"NORMALMIX", 0.5, 2, 1, -1, 0, 1, -1, -1}, INVALID, 5},
        {{"NORMALMIX", 0.5, 1, -2, 0, 1}, INVALID, 4},
        {{"NORMALMIX", 0.5, 4, 1, 1, -1, 1, 0, 0, 0, 0, 1, 1, 1, 1}, INVALID, 6},
        // A negative standard deviation: argument 2k + 4 + i.
        {{"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, -1}, INVALID, 9},
        {{"NORMALMIX", 0.5, 4, 1, 1, 1, 1, 0, 0, 0, 0, -1, 1, 1, 1}, INVALID, 12},
        {{"NORMALMIX", 0.5, 1, 1, 0, -1}, INVALID, 6},
    });
    // The kernel sorts the components by mean for a quantile, but only after the checks: the
    // flagged argument is the one the caller gave.
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 3, 1, 1, 1, 9, 5, 1, 1, 1, -1}),
                    INVALID, 12);
}

TEST(QuantileNormalmix, NoPositiveWeightIssuesMessage333) {
    for (const std::vector<Arg>& args :
         {std::vector<Arg>{"NORMALMIX", 0.5, 2, 0, 0, 0, 1, 1, 1},
          std::vector<Arg>{"NORMALMIX", 0.5, 1, 0, 0, 1}}) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
        auto out = e2e::call("SQUANTILE", args);
        EXPECT_FAILED(out);
        ASSERT_EQ(out.log.size(), 1u);
        EXPECT_EQ(out.log[0].kind, xmdhost::LogEntry::MESSAGE);
        EXPECT_EQ(out.log[0].message_set, 744);
        EXPECT_EQ(out.log[0].number, 333);
        EXPECT_TRUE(out.log[0].insert.empty());
    }
}

TEST(QuantileNormalmix, RefusedWorkPoolBlockFailsCleanly) {
    auto& pool = e2e::host().work_pool();
    pool.refuse_next();
    const auto refused = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 2, 1, 1, 0, 1, 1, 1});
    EXPECT_FAILED(refused);
    // The block is taken before the components are read: a refusal hides a missing weight.
    pool.refuse_next();
    const auto hidden = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 2, MISS, 1, 0, 1, 1, 1});
    EXPECT_FAILED(hidden);
    // One block per call, with the usual flag word, given back (e2e::call checks the balance).
    const int64_t before = pool.allocations;
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"NORMALMIX", 0.5, 2, 1, 1, -1, 1, 1, 1}), 0.0,
                1e-5);
    EXPECT_EQ(pool.allocations, before + 1);
    ASSERT_FALSE(pool.flags_seen.empty());
    EXPECT_EQ(pool.flags_seen.back(), 8198u);
}
