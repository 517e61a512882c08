#include "numerics/core/normalmix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <vector>

#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"
#include "numerics/core/normal.hpp"

namespace {

struct Mixture {
    int k;
    double w[4], m[4], s[4];
};
struct TailRow {
    int mix;
    double x, lF, lS, ld;
};
struct QuantileRow {
    int mix;
    double p, lower, upper;
};

#include "numerics/core/testdata/normalmix_reference.inc"

const Mixture kMixtures[] = {NORMALMIX_MIXTURES};
const TailRow kTails[] = {NORMALMIX_TAIL_ROWS};
const QuantileRow kQuantiles[] = {NORMALMIX_QUANTILE_ROWS};

// The caller's three arrays, which the kernel normalises and reorders.
struct Arrays {
    std::vector<double> w, m, s;
    explicit Arrays(const Mixture& mix)
        : w(mix.w, mix.w + mix.k), m(mix.m, mix.m + mix.k), s(mix.s, mix.s + mix.k) {}
    Arrays(std::vector<double> w_, std::vector<double> m_, std::vector<double> s_)
        : w(std::move(w_)), m(std::move(m_)), s(std::move(s_)) {}
    NormalmixWork work(int32_t mode) {
        NormalmixWork r{};
        r.mode = mode;
        r.count = static_cast<int32_t>(w.size());
        r.weights = w.data();
        r.means = m.data();
        r.sds = s.data();
        return r;
    }
};

// |got - want| within rel of |want|. A log near 0 is formed from the normalised weights, whose
// sum is 1 only to the rounding of a double: there the error is absolute, a few units of 1e-16.
void expect_close(double got, double want, double rel, const char* what, double x) {
    EXPECT_LE(std::fabs(got - want), rel * std::fabs(want) + 4e-16)
        << what << " at " << x << ": got " << got << " want " << want;
}

TEST(NormalmixLogTails, AgreeWithHighPrecisionSums) {
    for (const TailRow& r : kTails) {
        Arrays a(kMixtures[r.mix]);
        NormalmixWork w = a.work(NORMALMIX_MODE_TAILS);
        w.x = r.x;
        ASSERT_EQ(normalmix_compute(&w), 0) << r.mix << " " << r.x;
        EXPECT_EQ(w.flags & NORMALMIX_FLAG_READY, NORMALMIX_FLAG_READY);
        expect_close(w.log_cdf, r.lF, 1e-12, "ln F", r.x);
        expect_close(w.log_sf, r.lS, 1e-12, "ln S", r.x);
        expect_close(w.log_density, r.ld, 1e-12, "ln f", r.x);
        EXPECT_LE(w.log_cdf, 0.0);
        EXPECT_LE(w.log_sf, 0.0);
    }
}

TEST(NormalmixLogTails, AgreeWithBoostSums) {
    // Away from cancellation the sum of Boost's component probabilities is exact enough.
    const double w[] = {0.25, 0.75}, m[] = {-2.0, 3.0}, s[] = {0.7, 1.9};
    boost::math::normal_distribution<> c0(m[0], s[0]), c1(m[1], s[1]);
    for (double x = -9.0; x <= 12.0; x += 0.37) {
        Arrays a({1.0, 3.0}, {m[0], m[1]}, {s[0], s[1]});
        NormalmixWork r = a.work(NORMALMIX_MODE_TAILS);
        r.x = x;
        ASSERT_EQ(normalmix_compute(&r), 0);
        double F = w[0] * cdf(c0, x) + w[1] * cdf(c1, x);
        double S = w[0] * cdf(complement(c0, x)) + w[1] * cdf(complement(c1, x));
        double f = w[0] * pdf(c0, x) + w[1] * pdf(c1, x);
        // The larger tail from the smaller, which the sum carries to full precision.
        expect_close(r.log_cdf, F < S ? std::log(F) : std::log1p(-S), 1e-13, "ln F", x);
        expect_close(r.log_sf, S < F ? std::log(S) : std::log1p(-F), 1e-13, "ln S", x);
        expect_close(r.log_density, std::log(f), 1e-13, "ln f", x);
    }
}

TEST(NormalmixQuantile, BothTailsAgreeWithHighPrecisionRoots) {
    for (const QuantileRow& r : kQuantiles) {
        const Mixture& mix = kMixtures[r.mix];
        double scale = *std::max_element(mix.s, mix.s + mix.k);
        for (int32_t mode : {NORMALMIX_MODE_QUANTILE_LOWER, NORMALMIX_MODE_QUANTILE_UPPER}) {
            Arrays a(mix);
            NormalmixWork w = a.work(mode);
            (mode == NORMALMIX_MODE_QUANTILE_LOWER ? w.p_lower : w.p_upper) = r.p;
            double want = mode == NORMALMIX_MODE_QUANTILE_LOWER ? r.lower : r.upper;
            ASSERT_EQ(normalmix_compute(&w), 0) << r.mix << " p " << r.p << " mode " << mode;
            EXPECT_LE(std::fabs(w.x - want), 1e-8 * std::max(std::fabs(want), scale))
                << "mixture " << r.mix << " p " << r.p << " mode " << mode << ": got " << w.x
                << " want " << want;
        }
    }
}

TEST(NormalmixQuantile, SearchByPosition) {
    // Two components at -1 and 1: below both means, between them, above both.
    const struct {
        double p_upper;
        int32_t state;
    } cases[] = {{0.999, NORMALMIX_STATE_LEFT},
                 {0.6, NORMALMIX_STATE_BETWEEN},
                 {0.5, NORMALMIX_STATE_BETWEEN},
                 {1e-3, NORMALMIX_STATE_RIGHT}};
    for (const auto& c : cases) {
        Arrays a({1.0, 1.0}, {-1.0, 1.0}, {1.0, 1.0});
        NormalmixWork w = a.work(NORMALMIX_MODE_QUANTILE_UPPER);
        w.p_upper = c.p_upper;
        ASSERT_EQ(normalmix_compute(&w), 0) << c.p_upper;
        EXPECT_EQ(w.state, c.state) << c.p_upper;
        if (c.p_upper == 0.5) {
            EXPECT_NEAR(w.x, 0.0, 1e-5);
        }
    }
}

TEST(NormalmixQuantile, OrderOfComponentsDoesNotMatter) {
    Arrays up({0.2, 0.5, 0.3}, {-3.0, 0.0, 4.0}, {0.5, 1.0, 2.0});
    Arrays down({0.3, 0.5, 0.2}, {4.0, 0.0, -3.0}, {2.0, 1.0, 0.5});
    for (double p : {1e-9, 0.2, 0.45, 0.8, 0.99}) {
        NormalmixWork a = up.work(NORMALMIX_MODE_QUANTILE_UPPER);
        NormalmixWork b = down.work(NORMALMIX_MODE_QUANTILE_UPPER);
        a.p_upper = b.p_upper = p;
        ASSERT_EQ(normalmix_compute(&a), 0);
        ASSERT_EQ(normalmix_compute(&b), 0);
        EXPECT_EQ(a.x, b.x) << p;
    }
    // The request sorted the caller's arrays by mean, moving weights and sds along.
    EXPECT_EQ(down.m, (std::vector<double>{-3.0, 0.0, 4.0}));
    EXPECT_EQ(down.s, (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(down.w, (std::vector<double>{0.2, 0.5, 0.3}));
}

TEST(NormalmixCompute, SingleComponentIsTheNormal) {
    // Weight 3 is normalised to 1: the normal with location 1 and scale 2.
    boost::math::normal_distribution<> n(1.0, 2.0);
    for (double x : {-30.0, -3.0, 0.0, 1.0, 2.5, 9.0}) {
        Arrays a({3.0}, {1.0}, {2.0});
        NormalmixWork w = a.work(NORMALMIX_MODE_TAILS);
        w.x = x;
        ASSERT_EQ(normalmix_compute(&w), 0);
        EXPECT_EQ(a.w[0], 1.0);
        expect_close(w.log_density, std::log(pdf(n, x)), 1e-14, "ln f", x);
    }
    for (double p : {1e-12, 0.01, 0.5, 0.9, 0.999999}) {
        Arrays a({3.0}, {1.0}, {2.0});
        NormalmixWork lo = a.work(NORMALMIX_MODE_QUANTILE_LOWER);
        lo.p_lower = p;
        ASSERT_EQ(normalmix_compute(&lo), 0);
        EXPECT_NEAR(lo.x, quantile(n, p), 1e-8 * std::max(1.0, std::fabs(lo.x))) << p;
        NormalmixWork hi = a.work(NORMALMIX_MODE_QUANTILE_UPPER);
        hi.p_upper = p;
        ASSERT_EQ(normalmix_compute(&hi), 0);
        EXPECT_NEAR(hi.x, quantile(complement(n, p)), 1e-8 * std::max(1.0, std::fabs(hi.x)))
            << p;
    }
}

TEST(NormalmixCompute, WeightsAreNormalisedWithoutOverflow) {
    // Weights beyond DBL_MAX/k are first divided by the largest.
    Arrays a({1e308, 1e308, 5e307}, {0.0, 1.0, 2.0}, {1.0, 1.0, 1.0});
    NormalmixWork w = a.work(NORMALMIX_MODE_TAILS);
    w.x = 1.0;
    ASSERT_EQ(normalmix_compute(&w), 0);
    EXPECT_DOUBLE_EQ(a.w[0], 0.4);
    EXPECT_DOUBLE_EQ(a.w[1], 0.4);
    EXPECT_DOUBLE_EQ(a.w[2], 0.2);
    EXPECT_TRUE(std::isfinite(w.log_density));
}

TEST(NormalmixCompute, ZeroWeightIsIgnoredAndZeroSdFloored) {
    Arrays with({1.0, 0.0}, {0.0, 5.0}, {1.0, 1.0});
    Arrays without({1.0}, {0.0}, {1.0});
    NormalmixWork a = with.work(NORMALMIX_MODE_TAILS), b = without.work(NORMALMIX_MODE_TAILS);
    a.x = b.x = 4.0;
    ASSERT_EQ(normalmix_compute(&a), 0);
    ASSERT_EQ(normalmix_compute(&b), 0);
    EXPECT_EQ(a.log_cdf, b.log_cdf);
    EXPECT_EQ(a.log_sf, b.log_sf);
    EXPECT_EQ(a.log_density, b.log_density);

    Arrays zero({1.0}, {0.0}, {0.0});
    Arrays floor({1.0}, {0.0}, {NORMALMIX_MIN_SD});
    NormalmixWork z = zero.work(NORMALMIX_MODE_TAILS), f = floor.work(NORMALMIX_MODE_TAILS);
    z.x = f.x = 1e-8;
    ASSERT_EQ(normalmix_compute(&z), 0);
    ASSERT_EQ(normalmix_compute(&f), 0);
    EXPECT_EQ(z.log_density, f.log_density);
    EXPECT_EQ(z.log_cdf, f.log_cdf);
}

TEST(NormalmixCompute, ComponentStatuses) {
    const struct {
        std::vector<double> w, s;
        int32_t mode;
        int status;
    } cases[] = {
        {{1, 1, -1, 1}, {1, 1, 1, 1}, NORMALMIX_MODE_TAILS, 6},            // k + 2
        {{1, 1, 1, 1}, {-1, 1, 1, 1}, NORMALMIX_MODE_TAILS, 8},            // 2k + 0
        {{1, 1, 1, 1}, {1, 1, 1, -2}, NORMALMIX_MODE_QUANTILE_UPPER, 11},  // 2k + 3
        {{1, 1, 1, -1}, {-1, 1, 1, 1}, NORMALMIX_MODE_TAILS, 7},           // weights first
        {{0, 0, 0, 0}, {1, 1, 1, 1}, NORMALMIX_MODE_TAILS, 40},            // 10k
        {{0, 0, 0, 0}, {-1, 1, 1, 1}, NORMALMIX_MODE_QUANTILE_UPPER, 40},
        {{1, 1, 1, 1}, {1, 1, 1, 1}, 6, 1},  // a quantile mode that is neither 2 nor 4
        {{1, 1, 1, 1}, {1, 1, 1, 1}, 3, 1},
    };
    for (const auto& c : cases) {
        Arrays a(c.w, {0, 1, 2, 3}, c.s);
        NormalmixWork w = a.work(c.mode);
        w.p_upper = w.p_lower = 0.5;
        EXPECT_EQ(normalmix_compute(&w), c.status) << c.status;
    }
    // Mode 1 has neither quantile bit: the log tails.
    Arrays a({1.0}, {0.0}, {1.0});
    NormalmixWork w = a.work(1);
    EXPECT_EQ(normalmix_compute(&w), 0);
    EXPECT_NEAR(w.log_cdf, -std::log(2.0), 1e-16);
}

TEST(NormalmixCompute, ReadyFlagSkipsTheChecks) {
    // A record already validated (weights normalised by an earlier call) is evaluated as is.
    Arrays a({0.25, 0.75}, {0.0, 1.0}, {1.0, 1.0});
    NormalmixWork w = a.work(NORMALMIX_MODE_TAILS);
    w.flags = NORMALMIX_FLAG_READY;
    w.x = 0.5;
    ASSERT_EQ(normalmix_compute(&w), 0);
    EXPECT_EQ(a.w, (std::vector<double>{0.25, 0.75}));
    w.x = 100.0;
    ASSERT_EQ(normalmix_log_tails(&w), 0);
    EXPECT_EQ(w.log_cdf, -0.0);
}

TEST(NormalmixCompute, NoComponents) {
    // k = 0: the evaluation sums nothing, the quantile has nothing to search from.
    NormalmixWork w{};
    w.x = 1.0;
    EXPECT_EQ(normalmix_compute(&w), 0);
    EXPECT_EQ(w.log_cdf, NORMALMIX_LOG_ZERO);
    EXPECT_EQ(w.log_sf, NORMALMIX_LOG_ZERO);
    EXPECT_EQ(w.log_density, NORMALMIX_LOG_ZERO);
    NormalmixWork q{};
    q.mode = NORMALMIX_MODE_QUANTILE_UPPER;
    q.p_upper = 0.5;
    EXPECT_EQ(normalmix_compute(&q), 1);
    NormalmixWork neg{};
    neg.count = -3;
    EXPECT_EQ(normalmix_compute(&neg), 1);
    neg.count = NORMALMIX_MAX_COUNT + 1;
    EXPECT_EQ(normalmix_compute(&neg), 1);
}

}  // namespace

// Two equal narrow components side by side, from 0 to 1e11: the cubic model's Newton stop is
// never wider than a millionth of the bracket, which for gaps of 1e-4 lies far below 1e-7·|x|.
// Against mpmath roots, to the family's accuracy (1e-5 in ln F, carried into x by x_tol); a
// success is always that close.
TEST(NormalmixQuantile, NarrowComponentsFarFromZero) {
    csv_cases::run("numerics/core/testdata/normalmix_quantiles_narrow_far.csv",
                   {{"x", 4.4e-16, 0.0, "x_tol", 1.0}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double sd = row.number("sd");
                       Arrays a({1.0, 1.0}, {row.number("mean1"), row.number("mean2")}, {sd, sd});
                       NormalmixWork work = a.work(NORMALMIX_MODE_QUANTILE_UPPER);
                       work.p_upper = row.number("p");
                       const int status = normalmix_compute(&work);
                       const double want = row.number("x");
                       // Where one step of x (an ulp) moves ln F by more than the search's 1e-5,
                       // no double meets its test: the search fails, cleanly.
                       const double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
                       if (status != 0 && 0.4 * ulp / sd > 1e-5 * 0.25) {
                           (*out)["x"] = want;
                           return true;
                       }
                       if (status != 0) return false;
                       (*out)["x"] = work.x;
                       return true;
                   });
}

namespace {

// The upper quantile at a row's p of the mixture in its weights, means and sds columns.
bool row_upper_quantile(const csv_cases::Row& row, std::map<std::string, double>* out) {
    Arrays a(csv_cases::numbers(row.text("weights")), csv_cases::numbers(row.text("means")),
             csv_cases::numbers(row.text("sds")));
    NormalmixWork work = a.work(NORMALMIX_MODE_QUANTILE_UPPER);
    work.p_upper = row.number("p");
    if (normalmix_compute(&work) != 0) return false;
    (*out)["x"] = work.x;
    return true;
}

}  // namespace

// Quantiles whose smaller tail is tiny between two means (1e-207 beyond a component of sd
// 1e-7), with far-apart means, tiny weights and scales from 1e-8 to 1e300: the search on ln F
// there cannot tell such a tail from 0 and stopped at the wrong point with status 0, or its
// cubic model left the bracket and it failed. Against mpmath roots on the smaller tail; x_tol
// is 1e-4 of that tail's log carried into x, plus the spacing of the doubles there.
TEST(NormalmixQuantile, SmallTailsBetweenMeans) {
    csv_cases::run("numerics/core/testdata/normalmix_quantiles_small_tail.csv",
                   {{"x", 0.0, 0.0, "x_tol", 1.0}},
                   row_upper_quantile);
}

// Beyond a narrow component at 100 beside a wide one at 0 the upper tail is the narrow one's
// alone (the wide one's is e^-5000 there): 100 + 1e-7·z(2p). The lower-tail request is the
// mirror image: the components reflected give the negated quantile of the same probability.
TEST(NormalmixQuantile, LowerRequestMirrorsTheUpperOne) {
    for (double p : {1e-300, 1e-100, 1e-10, 0.3, 0.999}) {
        Arrays right({0.5, 0.5}, {0.0, 100.0}, {1.0, 1e-7});
        NormalmixWork up = right.work(NORMALMIX_MODE_QUANTILE_UPPER);
        up.p_upper = p;
        ASSERT_EQ(normalmix_compute(&up), 0) << p;
        if (p <= 0.25) {
            EXPECT_NEAR(up.x, 100.0 - 1e-7 * normal_quantile(2.0 * p), 3e-14) << p;
        }
        Arrays left({0.5, 0.5}, {0.0, -100.0}, {1.0, 1e-7});
        NormalmixWork low = left.work(NORMALMIX_MODE_QUANTILE_LOWER);
        low.p_lower = p;
        ASSERT_EQ(normalmix_compute(&low), 0) << p;
        EXPECT_NEAR(low.x, -up.x, 1e-12 * std::fabs(up.x) + 1e-9) << p;
    }
}

// Log densities below -2^53, the log of zero the sums started from, stayed at -2^53 (R's
// dnorm and the closed form give -2e16 at 2e8 standard deviations); the first term is now
// taken as it is. Where every component's lies beyond the doubles it is that log of zero.
TEST(NormalmixTails, LogDensitiesBelowTheLogOfZero) {
    const double log_sqrt_2pi = 0.9189385332046728;
    struct Case { double x, w1, w2, m1, m2, s1, s2, want; };
    const Case cases[] = {
        {2e8, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, -2e16 - log_sqrt_2pi},
        {-3e10, 1.0, 0.0, 1.0, 0.0, 0.5, 1.0, -0.5 * 6.0000000002e10 * 6.0000000002e10 - log_sqrt_2pi + std::log(2.0)},
        // the nearer component decides: 1e9 standard deviations against 2e9
        {1e9, 0.5, 0.5, 0.0, 3e9, 1.0, 1.0, -5e17 - log_sqrt_2pi + std::log(0.5)},
    };
    for (const Case& c : cases) {
        Arrays a = c.w2 > 0.0 ? Arrays({c.w1, c.w2}, {c.m1, c.m2}, {c.s1, c.s2})
                              : Arrays({c.w1}, {c.m1}, {c.s1});
        NormalmixWork work = a.work(NORMALMIX_MODE_TAILS);
        work.x = c.x;
        ASSERT_EQ(normalmix_compute(&work), 0) << c.x;
        EXPECT_NEAR(work.log_density, c.want, 4e-16 * std::fabs(c.want)) << c.x;
    }
    Arrays one({1.0}, {0.0}, {1.0});
    NormalmixWork work = one.work(NORMALMIX_MODE_TAILS);
    work.x = 1e200;
    EXPECT_EQ(normalmix_compute(&work), 0);
    // Every component's log density lies below the doubles: asked for, it stays there; the
    // tails, and the log density the quantile searches read, are the log of zero.
    EXPECT_EQ(work.log_density, -HUGE_VAL);
    EXPECT_EQ(work.log_sf, NORMALMIX_LOG_ZERO);
    EXPECT_EQ(work.log_cdf, 0.0);
    work.mode = NORMALMIX_MODE_QUANTILE_UPPER;
    EXPECT_EQ(normalmix_log_tails(&work), 0);
    EXPECT_EQ(work.log_density, NORMALMIX_LOG_ZERO);
}

namespace {

// Where the search's absolute stops (1e-5 in x and in the log) leave it short of the root:
// components of sd 1e-8 to 1e-5 beside wide ones (accepted up to 1e-4 off in the log of the
// tail), subnormal probabilities (whose bracket came from e^(ln p) = 0 and missed the root,
// answered at its end with status 0), and ordinary mixtures left 1e-10 off. Against mpmath
// roots; x_tol 2e-12 of x, or 8e-14 of the log carried into x.
TEST(NormalmixQuantile, SearchResultsSettledToTheRoot) {
    csv_cases::run("numerics/core/testdata/normalmix_quantiles_settled.csv",
                   {{"x", 0.0, 0.0, "x_tol", 1.0}},
                   row_upper_quantile);
}

}  // namespace
