// SQUANTILE POISSON, BINOMIAL, NEGBINOMIAL, HYPERGEOMETRIC, CONMAXPOI and GENPOISSON through
// the loaded icdfplug: upper-tail quantiles at and beside the jumps of the distribution
// function against Rmath (lower_tail = 0) or direct sums of the masses, the ends of the
// probability range, and every argument check.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "tests/e2e/support.hpp"

namespace {

using e2e::Arg;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

void expect_quantile(const std::vector<Arg>& args, double expected) {
    SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
    auto outcome = e2e::call("SQUANTILE", args);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.flagged.empty());
    EXPECT_EQ(outcome.result, expected);
}

// Probabilities just beside the jump of the upper tail at k: slightly above S(k) the answer is
// k, slightly below it k + 1.
constexpr double BESIDE = 1e-7;

// For each count k with upper tail s = S(k): p a little above s gives k, a little below k + 1,
// and the reference quantile agrees at both.
void expect_jumps(const char* keyword, const std::vector<Arg>& params, const std::vector<int>& ks,
                  const std::function<double(double)>& upper_tail,
                  const std::function<double(double)>& reference) {
    for (int k : ks) {
        const double s = upper_tail(k);
        ASSERT_GT(s, 0.0);
        if (s * (1 + BESIDE) > 1.0) continue;  // no probability lies above the jump
        for (auto [p, expected] : {std::pair{s * (1 + BESIDE), double(k)},
                                   std::pair{s * (1 - BESIDE), double(k + 1)}}) {
            if (reference) {
                ASSERT_EQ(reference(p), expected) << keyword << " k " << k;
            }
            std::vector<Arg> args{Arg(keyword), Arg(p)};
            args.insert(args.end(), params.begin(), params.end());
            expect_quantile(args, expected);
        }
    }
}

TEST(QuantilePoisson, BesideTheJumpsAgainstRmath) {
    for (double mean : {0.05, 0.7, 1.0, 3.5, 20.0, 1000.0}) {
        SCOPED_TRACE(mean);
        const double m = mean;
        std::vector<int> ks;
        for (double q : {0.999, 0.9, 0.5, 0.1, 1e-3, 1e-8}) ks.push_back(int(qpois(q, m, 1, 0)));
        expect_jumps("POISSON", {Arg(m)}, ks, [m](double k) { return ppois(k, m, 0, 0); },
                     [m](double p) { return qpois(p, m, 0, 0); });
    }
}

TEST(QuantilePoisson, ProbabilitiesAgainstRmath) {
    for (double mean : {0.3, 2.0, 7.25, 150.0}) {
        for (double p : {1e-12, 1e-4, 0.05, 0.5, 0.95, 0.999999}) {
            expect_quantile({"POISSON", p, mean}, qpois(p, mean, 0, 0));
        }
    }
}

TEST(QuantilePoisson, EndsOfTheRange) {
    expect_quantile({"POISSON", 1.0, 4.0}, 0.0);
    // p = 0 has no finite answer.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"POISSON", 0.0, 4.0}));
}

TEST(QuantilePoisson, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"POISSON", NUL, 2.0}, INVALID, 2},
        {{"POISSON", MISS, 2.0}, MISSING, 2},
        {{"POISSON", -0.1, 2.0}, INVALID, 2},
        {{"POISSON", 1.5, 2.0}, INVALID, 2},
        {{"POISSON", 0.5, NUL}, INVALID, 3},
        {{"POISSON", 0.5, MISS}, MISSING, 3},
        {{"POISSON", 0.5, 0.0}, INVALID, 3},
    });
}

TEST(QuantileBinomial, BesideTheJumpsAgainstRmath) {
    struct Params { double theta; int n; };
    for (auto [theta, n] : {Params{0.5, 10}, Params{0.03, 200}, Params{0.97, 40},
                             Params{0.3, 5000}}) {
        SCOPED_TRACE(n);
        std::vector<int> ks;
        for (double q : {0.99, 0.5, 0.1, 1e-4}) {
            const int k = int(qbinom(q, n, theta, 1, 0));
            if (k < n) ks.push_back(k);
        }
        expect_jumps("BINOMIAL", {Arg(theta), Arg(n)}, ks,
                     [=](double k) { return pbinom(k, n, theta, 0, 0); },
                     [=](double p) { return qbinom(p, n, theta, 0, 0); });
    }
}

TEST(QuantileBinomial, EndsAndDegenerateProbabilities) {
    expect_quantile({"BINOMIAL", 0.3, 0.0, 12}, 0.0);  // no successes possible
    expect_quantile({"BINOMIAL", 0.3, 1.0, 12}, 12.0);  // every trial succeeds
    expect_quantile({"BINOMIAL", 0.0, 0.4, 12}, 12.0);  // P(X > 12) = 0
    expect_quantile({"BINOMIAL", 1.0, 0.4, 12}, 0.0);
}

TEST(QuantileBinomial, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"BINOMIAL", NUL, 0.5, 10}, INVALID, 2},
        {{"BINOMIAL", MISS, 0.5, 10}, MISSING, 2},
        {{"BINOMIAL", 1.01, 0.5, 10}, INVALID, 2},
        {{"BINOMIAL", 0.5, NUL, 10}, INVALID, 3},
        {{"BINOMIAL", 0.5, MISS, 10}, MISSING, 3},
        {{"BINOMIAL", 0.5, 0.5, NUL}, INVALID, 4},
        {{"BINOMIAL", 0.5, 0.5, MISS}, MISSING, 4},
        {{"BINOMIAL", 0.5, 0.5, 10.5}, INVALID, 4},
        {{"BINOMIAL", 0.5, 0.5, 3e9}, INVALID, 4},
        {{"BINOMIAL", 0.5, 0.5, -1}, INVALID, 4},
        {{"BINOMIAL", 0.5, 1.5, 10}, INVALID, 3},  // after n passed
        {{"BINOMIAL", 0.5, 1.5, 10.5}, INVALID, 4},
    });
}

TEST(QuantileNegbinomial, BesideTheJumpsAgainstRmath) {
    struct Params { double theta; double n; };
    for (auto [theta, n] : {Params{0.5, 3.0}, Params{0.2, 0.75}, Params{0.9, 12.0},
                             Params{0.01, 2.5}}) {
        SCOPED_TRACE(n);
        std::vector<int> ks;
        for (double q : {0.95, 0.5, 0.1, 1e-4}) ks.push_back(int(qnbinom(q, n, theta, 1, 0)));
        expect_jumps("NEGBINOMIAL", {Arg(theta), Arg(n)}, ks,
                     [=](double k) { return pnbinom(k, n, theta, 0, 0); },
                     [=](double p) { return qnbinom(p, n, theta, 0, 0); });
    }
}

// Many trials near the centre, where the beta kernel's fraction does not settle; answers one
// count off at a jump of a huge count; a tiny size, whose distribution spans many decades.
// Expected counts meet the definition in 40-digit tails (R agrees on each).
TEST(QuantileBinomialFamilies, LargeCountsJumpsAndTinySizes) {
    struct Case { std::vector<Arg> args; double k; } cases[] = {
        {{"BINOMIAL", 0.5, 0.5, 1700000}, 850000},
        {{"BINOMIAL", 0.5, 0.1, 4000000}, 400000},
        {{"BINOMIAL", 0.5, 0.1, 2147483647}, 214748365},
        {{"BINOMIAL", 1e-300, 0.5, 2147483647}, 1074600222},
        {{"BINOMIAL", 0.9196, 0.999999999, 1000000000}, 999999998},
        {{"NEGBINOMIAL", 2.9871155160135593e-07, 0.1, 1000000}, 9047435},
        {{"NEGBINOMIAL", 1e-6, 1e-6, 1e-6}, 264737},
        // P(X > 693147180558) = 0.5 + 3.0e-13 lies within the near-point tolerance of p, but
        // one count moves the tail by only 1e-12 and p lies nearer to P(X > 693147180559) =
        // 0.5 - 2.0e-13: the strict answer (R and GEOMETRIC, the same distribution, agree).
        {{"NEGBINOMIAL", 0.5, 1e-12, 1}, 693147180559},
        {{"GEOMETRIC", 0.5, 1e-12}, 693147180559},
    };
    for (const Case& c : cases) expect_quantile(c.args, c.k);
}

TEST(QuantileNegbinomial, EndsOfTheRange) {
    expect_quantile({"NEGBINOMIAL", 1.0, 0.3, 4.0}, 0.0);
    expect_quantile({"NEGBINOMIAL", 0.2, 1.0, 4.0}, 0.0);
}

TEST(QuantileNegbinomial, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"NEGBINOMIAL", NUL, 0.5, 2.0}, INVALID, 2},
        {{"NEGBINOMIAL", MISS, 0.5, 2.0}, MISSING, 2},
        {{"NEGBINOMIAL", -1e-9, 0.5, 2.0}, INVALID, 2},
        {{"NEGBINOMIAL", 0.5, NUL, 2.0}, INVALID, 3},
        {{"NEGBINOMIAL", 0.5, MISS, 2.0}, MISSING, 3},
        {{"NEGBINOMIAL", 0.5, 0.5, NUL}, INVALID, 4},
        {{"NEGBINOMIAL", 0.5, 0.5, MISS}, MISSING, 4},
        {{"NEGBINOMIAL", 0.5, 0.0, 2.0}, INVALID, 3},
        {{"NEGBINOMIAL", 0.5, 1.1, 2.0}, INVALID, 3},
        {{"NEGBINOMIAL", 0.5, 0.5, 1e-11}, INVALID, 4},
        {{"NEGBINOMIAL", 0.5, 0.0, 0.0}, INVALID, 3},  // theta before n
    });
}

TEST(QuantileHypergeometric, BesideTheJumpsAgainstRmath) {
    struct Params { int pop, marked, sample; };
    for (auto [pop, marked, sample] : {Params{10, 4, 5}, Params{50, 30, 20}, Params{1000, 40, 300},
                                      Params{20, 18, 15}}) {
        SCOPED_TRACE(pop);
        const double unmarked = pop - marked;
        std::vector<int> ks;
        const int high = std::min(marked, sample);
        for (double q : {0.95, 0.5, 0.1}) {
            const int k = int(qhyper(q, marked, unmarked, sample, 1, 0));
            if (k < high) ks.push_back(k);
        }
        expect_jumps("HYPERGEOMETRIC", {Arg(pop), Arg(marked), Arg(sample)}, ks,
                     [=](double k) { return phyper(k, marked, unmarked, sample, 0, 0); },
                     [=](double p) { return qhyper(p, marked, unmarked, sample, 0, 0); });
        // Odds ratio 1 is the central form.
        expect_jumps("HYPERGEOMETRIC", {Arg(pop), Arg(marked), Arg(sample), Arg(1.0)}, ks,
                     [=](double k) { return phyper(k, marked, unmarked, sample, 0, 0); }, {});
    }
}

// Fisher's noncentral hypergeometric upper tail by direct summation of omega^j C(R,j) C(N-R,n-j).
double fisher_upper_tail(int pop, int marked, int sample, double odds, int k) {
    const int lo = std::max(0, sample + marked - pop), hi = std::min(marked, sample);
    long double total = 0, above = 0;
    for (int j = lo; j <= hi; ++j) {
        const long double w = std::exp((long double)(lchoose(marked, j) + lchoose(pop - marked, sample - j)) +
                                       j * std::log((long double)odds));
        total += w;
        if (j > k) above += w;
    }
    return double(above / total);
}

// The search aims at the lower tail 1 - p to a relative 1e-12, so the jumps tested keep an
// upper tail well above that.
TEST(QuantileHypergeometric, OddsRatioBesideTheJumps) {
    for (double odds : {0.2, 3.0}) {
        SCOPED_TRACE(odds);
        const std::vector<int> ks = odds < 1 ? std::vector<int>{0, 1, 2, 4} : std::vector<int>{3, 5, 7, 9};
        expect_jumps("HYPERGEOMETRIC", {Arg(40), Arg(15), Arg(12), Arg(odds)}, ks,
                     [=](double k) { return fisher_upper_tail(40, 15, 12, odds, int(k)); }, {});
    }
}

TEST(QuantileHypergeometric, EndsAndNullOdds) {
    expect_quantile({"HYPERGEOMETRIC", 1.0, 10, 4, 8}, 2.0);  // lowest count n + R - N
    expect_quantile({"HYPERGEOMETRIC", 0.0, 10, 4, 8}, 4.0);  // highest count R
    // A support of one point: an empty sample or population, every item or none marked.
    expect_quantile({"HYPERGEOMETRIC", 0.5, 10, 4, 0}, 0.0);
    expect_quantile({"HYPERGEOMETRIC", 0.5, 0, 0, 0, 2.0}, 0.0);
    expect_quantile({"HYPERGEOMETRIC", 0.5, 10, 10, 6}, 6.0);
    expect_quantile({"HYPERGEOMETRIC", 0.5, 10, 0, 6, 3.0}, 0.0);
    // A null odds pointer means 1.
    const double p = phyper(2, 4, 6, 5, 0, 0) * (1 - BESIDE);
    expect_quantile({"HYPERGEOMETRIC", p, 10, 4, 5, NUL}, 3.0);
}

// Odds ratios near underflow and overflow answer (from odds of 1e-312 down they refused):
// the bulk on a support end, and at N = 10, R = n = 1 the upper tail P(X > 0) = omega/(9 + omega)
// on either side of p = 1e-300.
TEST(QuantileHypergeometric, ExtremeOdds) {
    expect_quantile({"HYPERGEOMETRIC", 0.5, 100, 50, 50, 4.9406564584124654e-324}, 0.0);
    expect_quantile({"HYPERGEOMETRIC", 0.5, 100, 50, 50, 1e-315}, 0.0);
    expect_quantile({"HYPERGEOMETRIC", 0.5, 100, 50, 50, 1.7976931348623157e308}, 50.0);
    expect_quantile({"HYPERGEOMETRIC", 1e-300, 10, 1, 1, 1e-310}, 0.0);
    expect_quantile({"HYPERGEOMETRIC", 1e-300, 10, 1, 1, 1e-290}, 1.0);
    expect_quantile({"HYPERGEOMETRIC", 0.9999999999999999, 2147483647, 1073741823, 2, 1e300}, 2.0);
}

TEST(QuantileHypergeometric, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"HYPERGEOMETRIC", NUL, 10, 4, 5}, INVALID, 2},
        {{"HYPERGEOMETRIC", MISS, 10, 4, 5}, MISSING, 2},
        {{"HYPERGEOMETRIC", 1.5, 10, 4, 5}, INVALID, 2},
        {{"HYPERGEOMETRIC", 0.5, NUL, 4, 5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 0.5, MISS, 4, 5}, MISSING, 3},
        {{"HYPERGEOMETRIC", 0.5, 10.5, 4, 5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 0.5, 3e9, 4, 5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 0.5, 10, NUL, 5}, INVALID, 4},
        {{"HYPERGEOMETRIC", 0.5, 10, MISS, 5}, MISSING, 4},
        {{"HYPERGEOMETRIC", 0.5, 10, 4.5, 5}, INVALID, 4},
        {{"HYPERGEOMETRIC", 0.5, 10, 4, NUL}, INVALID, 5},
        {{"HYPERGEOMETRIC", 0.5, 10, 4, MISS}, MISSING, 5},
        {{"HYPERGEOMETRIC", 0.5, 10, 4, 5.5}, INVALID, 5},
        {{"HYPERGEOMETRIC", 0.5, -10, -4, -5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 0.5, 10, -4, -5}, INVALID, 4},
        {{"HYPERGEOMETRIC", 0.5, 10, 4, -5}, INVALID, 5},
        {{"HYPERGEOMETRIC", 0.5, 10, 4, 5, MISS}, MISSING, 6},
    });
    EXPECT_FAILED(e2e::call("SQUANTILE", {"HYPERGEOMETRIC", 0.5, 10, 12, 5}));
    EXPECT_FAILED(e2e::call("SQUANTILE", {"HYPERGEOMETRIC", 0.5, 10, 4, 11}));
}

// Conway-Maxwell-Poisson upper tail by direct summation in long double.
double conmaxpoi_upper_tail(double rate, double disp, int k) {
    long double total = 0, upto = 0;
    for (int j = 0; j < 2000; ++j) {
        const long double w = std::exp(j * std::log((long double)rate) - disp * std::lgamma(j + 1.0L));
        total += w;
        if (j <= k) upto += w;
    }
    return double((total - upto) / total);
}

TEST(QuantileConmaxpoi, BesideTheJumpsAgainstSums) {
    struct Params { double rate, disp; };
    for (auto [rate, disp] : {Params{3.0, 0.7}, Params{2.0, 1.0}, Params{8.0, 1.8},
                               Params{0.5, 0.0}}) {
        SCOPED_TRACE(rate);
        SCOPED_TRACE(disp);
        expect_jumps("CONMAXPOI", {Arg(rate), Arg(disp)}, {0, 1, 2, 4, 6},
                     [=](double k) { return conmaxpoi_upper_tail(rate, disp, int(k)); }, {});
    }
    // nu = 1 is the Poisson.
    expect_jumps("CONMAXPOI", {Arg(4.0), Arg(1.0)}, {1, 3, 7},
                 [](double k) { return ppois(k, 4.0, 0, 0); },
                 [](double p) { return qpois(p, 4.0, 0, 0); });
}

TEST(QuantileConmaxpoi, FailedSearchIsAFailure) {
    // p = 0 has no finite answer: reported as a failure, not as a missing success.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"CONMAXPOI", 0.0, 3.0, 0.7}));
    // lambda >= 1 with nu = 0 has no distribution.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"CONMAXPOI", 0.5, 2.0, 0.0}));
}

TEST(QuantileConmaxpoi, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"CONMAXPOI", NUL, 3.0, 0.7}, INVALID, 2},
        {{"CONMAXPOI", MISS, 3.0, 0.7}, MISSING, 2},
        {{"CONMAXPOI", 0.5, NUL, 0.7}, INVALID, 3},
        {{"CONMAXPOI", 0.5, MISS, 0.7}, MISSING, 3},
        {{"CONMAXPOI", 0.5, 3.0, NUL}, INVALID, 4},
        {{"CONMAXPOI", 0.5, 3.0, MISS}, MISSING, 4},
        {{"CONMAXPOI", 0.5, -1.0, 0.7}, INVALID, 3},
        {{"CONMAXPOI", 0.5, 3.0, -0.1}, INVALID, 4},
        {{"CONMAXPOI", 0.5, -1.0, -0.1}, INVALID, 3},
    });
}

// Generalized Poisson upper tail by direct summation of its masses.
double genpoisson_upper_tail(double theta, double eta, int k) {
    long double below = 0;
    for (int j = 0; j <= k; ++j) {
        const long double lp = std::log((long double)theta) +
                               (j - 1) * std::log((long double)theta + eta * j) - theta - eta * j -
                               std::lgamma(j + 1.0L);
        below += std::exp(lp);
    }
    return double(1.0L - below);
}

TEST(QuantileGenpoisson, BesideTheJumpsAgainstSums) {
    struct Params { double theta, eta; };
    for (auto [theta, eta] : {Params{2.0, 0.3}, Params{0.5, 0.1}, Params{5.0, 0.6},
                               Params{3.0, 0.0}}) {
        SCOPED_TRACE(theta);
        SCOPED_TRACE(eta);
        expect_jumps("GENPOISSON", {Arg(theta), Arg(eta)}, {0, 1, 2, 4},
                     [=](double k) { return genpoisson_upper_tail(theta, eta, int(k)); }, {});
    }
    // eta = 0 is the Poisson.
    expect_jumps("GENPOISSON", {Arg(3.0), Arg(0.0)}, {3, 6, 9},
                 [](double k) { return ppois(k, 3.0, 0, 0); },
                 [](double p) { return qpois(p, 3.0, 0, 0); });
}

TEST(QuantileGenpoisson, ProbabilityOneGivesZero) {
    expect_quantile({"GENPOISSON", 1.0, 2.0, 0.3}, 0.0);
}

TEST(QuantileGenpoisson, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"GENPOISSON", NUL, 2.0, 0.3}, INVALID, 2},
        {{"GENPOISSON", MISS, 2.0, 0.3}, MISSING, 2},
        {{"GENPOISSON", 0.0, 2.0, 0.3}, INVALID, 2},
        {{"GENPOISSON", 1.5, 2.0, 0.3}, INVALID, 2},
        {{"GENPOISSON", 0.5, NUL, 0.3}, INVALID, 3},
        {{"GENPOISSON", 0.5, MISS, 0.3}, MISSING, 3},
        {{"GENPOISSON", 0.5, 0.0, 0.3}, INVALID, 3},
        {{"GENPOISSON", 0.5, 0.0, MISS}, INVALID, 3},  // theta checked before eta is read
        {{"GENPOISSON", 0.5, 2.0, NUL}, INVALID, 4},
        {{"GENPOISSON", 0.5, 2.0, MISS}, MISSING, 4},
        {{"GENPOISSON", 0.5, 2.0, -0.1}, INVALID, 4},
        {{"GENPOISSON", 0.5, 2.0, 1.0}, INVALID, 4},
    });
}

}  // namespace
