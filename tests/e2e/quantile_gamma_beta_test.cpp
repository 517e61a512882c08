// SQUANTILE GAMMA and BETA through the loaded icdfplug: values against Boost.Math, the beta
// retry on the mirrored shapes for quantiles next to the upper bound, the interval bounds,
// every argument check and the kernels' failures.
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "tests/e2e/support.hpp"

namespace {

using boost::math::complement;
using e2e::Arg;
namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;
using Gamma = bm::gamma_distribution<double, Policy>;
using Beta = bm::beta_distribution<double, Policy>;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

const double PS[] = {1e-300, 1e-30, 1e-10, 0.001, 0.05, 0.5, 0.9, 0.999999, 0.999999999};

}  // namespace

TEST(QuantileGamma, AgreesWithBoost) {
    // The solver settles the logit ln P − ln Q to 1.05e-8 of max(1, |logit|); the tolerance on
    // x is that over the logit's slope in ln x, x·f·(1/P + 1/Q).
    const double shapes[] = {0.01, 0.3, 1, 2.5, 10, 150, 1e4, 1e7};
    const double scales[] = {1, 3.5, 1e-4};
    for (double shape : shapes) {
        const Gamma unit(shape, 1.0);
        for (double p : PS) {
            double x;
            try {
                x = bm::quantile(complement(unit, p));
            } catch (const std::exception&) {
                continue;  // Boost's own search gives up on a few of these
            }
            if (x < 1e-280) continue;  // the quantile of tiny shapes near p = 1 underflows
            const double lower = bm::cdf(unit, x), upper = bm::cdf(complement(unit, x));
            const double logit = std::log(lower) - std::log(upper);
            const double slope = x * bm::pdf(unit, x) * (1.0 / lower + 1.0 / upper);
            const double tol = 1.1e-8 * std::fmax(1.0, std::fabs(logit)) / slope + 1e-14;
            for (double scale : scales) {
                const std::vector<Arg> args{"GAMMA", p, shape, scale};
                SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
                const double got = e2e::expect_success("SQUANTILE", args);
                EXPECT_LE(std::fabs(got - scale * x), tol * scale * x) << got << " vs " << scale * x;
            }
        }
    }
}

TEST(QuantileGamma, ScaleMultipliesTheUnitQuantile) {
    for (double p : {1e-12, 0.3, 0.95}) {
        const double unit = e2e::expect_success("SQUANTILE", {"GAMMA", p, 4.5});
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"GAMMA", p, 4.5, 1.0}), unit);
        // A null scale takes the default 1.
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"GAMMA", p, 4.5, NUL}), unit);
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"GAMMA", p, 4.5, 7.25}), 7.25 * unit);
    }
    // Exponential with unit mean: x = −ln p.
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"GAMMA", 0.25, 1}), -std::log(0.25),
                1e-8 * std::log(4.0));
}

TEST(QuantileGamma, EveryArgumentCheck) {
    e2e::expect_rejections("SQUANTILE", {
        {{"GAMMA", NUL, 2}, INVALID, 2},
        {{"GAMMA", MISS, 2}, MISSING, 2},
        {{"GAMMA", 0.0, 2}, INVALID, 2},
        {{"GAMMA", -0.5, 2}, INVALID, 2},
        {{"GAMMA", 0.999999999999, 2}, INVALID, 2},
        {{"GAMMA", 1.0, 2}, INVALID, 2},
        {{"GAMMA", 0.5, NUL}, INVALID, 3},
        {{"GAMMA", 0.5, MISS}, MISSING, 3},
        {{"GAMMA", 0.5, 2, MISS}, MISSING, 4},
        {{"GAMMA", 0.5, 1e-11}, INVALID, 3},
        {{"GAMMA", 0.5, -3, 1}, INVALID, 3},
        {{"GAMMA", 0.5, 2, 1e-11}, INVALID, 4},
        {{"GAMMA", 0.5, 2, -1}, INVALID, 4},
        // Order: the scale is read before the shape's domain is checked, the shape's domain
        // before the scale's.
        {{"GAMMA", 0.5, 0, MISS}, MISSING, 4},
        {{"GAMMA", 0.5, 0, 0}, INVALID, 3},
    });
    // The p range holds just inside its ends.
    EXPECT_GT(e2e::expect_success("SQUANTILE", {"GAMMA", 0.99999999999, 2}), 0.0);
    EXPECT_GT(e2e::expect_success("SQUANTILE", {"GAMMA", 1e-300, 2}), 0.0);
}

TEST(QuantileGamma, FailedComputations) {
    // Shapes between 1e-11 and 1e-9 pass the handler but not the kernel's tails.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"GAMMA", 0.5, 5e-10}));
    // A scale near the largest double overflows the product: a failure, not infinity.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"GAMMA", 1e-10, 1, 1e308}));
    EXPECT_GT(e2e::expect_success("SQUANTILE", {"GAMMA", 1e-10, 1, 1e306}), 2e307);
}

TEST(QuantileBeta, AgreesWithBoost) {
    // The kernel's quantile is good to about 1e-8 of the smaller of x and 1 − x (Newton stops at
    // 1e-7 of the tail); most answers are far better. p = 1e-300 is left out: Boost's own search
    // loses digits there for the larger shapes.
    const double shapes[][2] = {{0.5, 0.5}, {2, 3}, {0.1, 5}, {5, 0.1}, {30, 40},
                                {1, 1},     {1e3, 2e3}, {0.01, 0.02}, {1e5, 3e5}};
    const double intervals[][2] = {{0, 1}, {2, 4}, {-3, -1}, {-1e6, 5e5}};
    int compared = 0;
    for (const auto& s : shapes) {
        const Beta unit(s[0], s[1]);
        for (double p : PS) {
            if (p < 1e-100) continue;
            const double x = bm::quantile(complement(unit, p));
            // Within the kernel's range [2.2e-293, 1 − 1.1e-13] on one side or the other.
            if (x < 1e-290 || 1.0 - x < 1e-290) continue;
            const double near_end = std::fmin(x, 1.0 - x);
            for (const auto& iv : intervals) {
                const double l = iv[0], u = iv[1];
                const std::vector<Arg> args{"BETA", p, s[0], s[1], l, u};
                SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
                auto out = e2e::call("SQUANTILE", args);
                if (out.status != 0 && 1.0 - x < 1.2e-13) continue;  // beyond both requests' reach
                ASSERT_EQ(out.status, 0);
                const double expected = l + x * (u - l);
                // Rounding: of l + x·(u − l), and near 1 of x itself (Boost's and ours).
                const double rounding =
                    4e-16 * (std::fabs(l) + (x <= 0.5 ? std::fabs(expected) : std::fabs(u)));
                const double tol = 1e-8 * near_end * (u - l) + rounding;
                EXPECT_NEAR(out.result, expected, tol);
                EXPECT_GE(out.result, l);
                EXPECT_LE(out.result, u);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 200);
}

TEST(QuantileBeta, DefaultsAndNullBounds) {
    const double x = e2e::expect_success("SQUANTILE", {"BETA", 0.2, 2, 3});
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"BETA", 0.2, 2, 3, 0, 1}), x);
    // Null bounds take their defaults.
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"BETA", 0.2, 2, 3, NUL, NUL}), x);
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"BETA", 0.2, 2, 3, NUL, 1}), x);
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"BETA", 0.2, 2, 3, 2, 4}), 2 + x * 2);
    // Uniform on [0, 1]: x = 1 − p.
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"BETA", 0.3, 1, 1}), 0.7, 1e-14);
}

TEST(QuantileBeta, RetryNearTheUpperBoundUsesTheLowerTailAtP) {
    // These quantiles lie above 1 − 1.1e-13, beyond the first request; the retry asks for the
    // lower-tail quantile of beta(b, a) at p and measures it down from u. On [−1, 0] the answer
    // is minus that distance. With 1 − p as the lower tail instead, p = 1e-20 rounds it to 1
    // and gives back u itself, and p = 1e-10 loses eight digits.
    struct Case {
        double p, a, b;
    };
    const Case cases[] = {
        {1e-10, 0.5, 0.5}, {1e-20, 2, 0.1}, {1e-10, 5, 0.1}, {1e-14, 3, 0.7}, {1e-30, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        const double distance = bm::quantile(Beta(c.b, c.a), c.p);
        const std::vector<Arg> args{"BETA", c.p, c.a, c.b, -1, 0};
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
        const double got = e2e::expect_success("SQUANTILE", args);
        EXPECT_LT(got, 0.0);
        EXPECT_NEAR(-got, distance, 1e-12 * distance);
        // On [1, 2] the same distance is measured down from 2.
        EXPECT_EQ(e2e::expect_success("SQUANTILE", {"BETA", c.p, c.a, c.b, 1, 2}), 2.0 + got);
    }
    // On the unit interval such a quantile rounds to 1, which is then the right answer.
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"BETA", 1e-20, 2, 0.1}), 1.0);
}

TEST(QuantileBeta, IntervalBounds) {
    // l = 2, u = 4: inside the interval.
    const double x = e2e::expect_success("SQUANTILE", {"BETA", 0.4, 2, 3, 2, 4});
    EXPECT_GT(x, 2.0);
    EXPECT_LT(x, 4.0);
    e2e::expect_rejections("SQUANTILE", {
        {{"BETA", 0.4, 2, 3, MISS}, MISSING, 5},
        {{"BETA", 0.4, 2, 3, 0, MISS}, MISSING, 6},
        {{"BETA", 0.4, 2, 3, MISS, MISS}, MISSING, 5},
        // u·0.99999999999 <= l flags the lower bound: equal, reversed, too close.
        {{"BETA", 0.4, 2, 3, 2, 2}, INVALID, 5},
        {{"BETA", 0.4, 2, 3, 3, 2}, INVALID, 5},
        {{"BETA", 0.4, 2, 3, 1, 1.000000000005}, INVALID, 5},
        {{"BETA", 0.4, 2, 3, 2}, INVALID, 5},  // the default u = 1 lies below l = 2
        {{"BETA", 0.4, 2, 3, -3, -4}, INVALID, 5},
        // Negative bounds: the relative margin lies below u, so an empty or slightly reversed
        // interval passes that test; it is refused on the upper bound.
        {{"BETA", 0.4, 2, 3, -3, -3}, INVALID, 5},
        {{"BETA", 0.4, 2, 3, -3, -3.00000000001}, INVALID, 5},
        {{"BETA", 0.4, 2, 3, NUL, -1}, INVALID, 5},  // the default l = 0 lies above u
    });
    // A null upper bound takes the default 1 above a negative lower bound.
    const double wide = e2e::expect_success("SQUANTILE", {"BETA", 0.4, 2, 3, -1, NUL});
    EXPECT_EQ(wide, e2e::expect_success("SQUANTILE", {"BETA", 0.4, 2, 3, -1, 1}));
    // A narrow negative interval is still an interval.
    const double narrow = e2e::expect_success("SQUANTILE", {"BETA", 0.4, 2, 3, -3, -2.99999999999});
    EXPECT_GE(narrow, -3.0);
    EXPECT_LE(narrow, -2.99999999999);
    // Bounds of opposite signs whose width overflows: a failure, not infinity.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"BETA", 0.5, 1, 1, -1e308, 1e308}));
}

TEST(QuantileBeta, EveryArgumentCheck) {
    e2e::expect_rejections("SQUANTILE", {
        {{"BETA", NUL, 2, 3}, INVALID, 2},
        {{"BETA", MISS, 2, 3}, MISSING, 2},
        {{"BETA", 0.0, 2, 3}, INVALID, 2},
        {{"BETA", -1e-300, 2, 3}, INVALID, 2},
        {{"BETA", 0.999999999999, 2, 3}, INVALID, 2},
        {{"BETA", 0.5, NUL, 3}, INVALID, 3},
        {{"BETA", 0.5, MISS, 3}, MISSING, 3},
        {{"BETA", 0.5, 2, NUL}, INVALID, 4},
        {{"BETA", 0.5, 2, MISS}, MISSING, 4},
        {{"BETA", 0.5, 1e-11, 3}, INVALID, 3},
        {{"BETA", 0.5, 2, 1e-11}, INVALID, 4},
        // Order: both shapes are read before either domain, the shapes' domains before the
        // bounds are read.
        {{"BETA", 0.5, 0, MISS}, MISSING, 4},
        {{"BETA", 0.5, 0, 0}, INVALID, 3},
        {{"BETA", 0.5, 2, 0, MISS}, INVALID, 4},
        {{"BETA", MISS, NUL, NUL}, MISSING, 2},
    });
}

// Shapes beyond 2^31 - 1 near the centre (the uniform expansion), and a tiny first shape whose
// quantile lies far below what 1 - w can carry (40-digit tails at the answers).
TEST(QuantileBeta, HugeAndTinyShapes) {
    struct Case { std::vector<Arg> args; double x, rel; } cases[] = {
        {{"BETA", 0.3, 3e9, 3e9}, 0.50000338499075414, 1e-14},
        {{"BETA", 0.46555786944174476, 0.0010361055564831524, 16.522074229862262},
         8.4628751407e-265, 1e-10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", c.args));
        auto outcome = e2e::call("SQUANTILE", c.args);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_NEAR(outcome.result, c.x, c.rel * c.x);
    }
}

TEST(QuantileBeta, FailedComputations) {
    // Both requests fail: the quantile of beta(0.001, 1) at p = 0.9 is 1e-1000, below the
    // first request's range, and the mirrored lower tail at 1 − 1.1e-13 is still short of 0.9.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"BETA", 0.9, 0.001, 1}));
    EXPECT_FAILED(e2e::call("SQUANTILE", {"BETA", 0.9, 0.001, 1, 2, 4}));
}

TEST(QuantileBeta, QuantilesBelowTheIterationsRange) {
    // Below 2.2e-293 the lower tail is its leading term x^a/(a B(a, b)): the distance 1e-300
    // below the upper bound, and subnormal quantiles of a tiny first shape (mpmath).
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"BETA", 1e-300, 1, 1, -1, 0}), -1e-300, 1e-313);
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"BETA", 0.5, 0.00099, 1}),
                8.4976200563136309e-305, 1e-12 * 8.4976200563136309e-305);
    EXPECT_NEAR(e2e::expect_success("SQUANTILE", {"BETA", 0.3, 0.0005, 2}),
                5.7795507825466557e-311, 1e-12 * 5.7795507825466557e-311);
}
