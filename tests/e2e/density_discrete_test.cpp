// LOGPMF POISSON, HYPERGEOMETRIC, CONMAXPOI and GENPOISSON through the loaded densplug: log
// masses against Rmath (give_log) or direct sums, the support and the snapping of the point,
// PMF of a point outside the support, and every argument check.
#include <cmath>
#include <string>
#include <vector>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "tests/e2e/support.hpp"

namespace {

using e2e::Arg;

using e2e::LOG_ZERO_VALUE;
constexpr double TOLERANCE = 1e-13;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

struct Case {
    std::vector<Arg> args;  // keyword, x, parameters
    double expected;        // LOG_ZERO_VALUE and 0 compare exactly
    double tolerance = TOLERANCE;
};

void expect_values(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        e2e::expect_log_density(e2e::DensityEntries::LOGPMF, c.args[0].text,
                                {c.args.begin() + 1, c.args.end()}, c.expected, c.tolerance, 0.0);
}

TEST(DensityPoisson, LogMassAgainstRmath) {
    std::vector<Case> cases;
    for (double mean : {1e-5, 0.3, 1.0, 7.5, 250.0, 1e6}) {
        for (double k : {0.0, 1.0, 2.0, 3.0, 10.0, 240.0, 1000.0, 1e6 + 3}) {
            cases.push_back({{"POISSON", k, mean}, dpois(k, mean, 1)});
        }
    }
    // Within 2^-49 of a count the point is that count; just below 0 it is 0.
    cases.push_back({{"POISSON", 3.0000000000000004, 2.0}, dpois(3, 2.0, 1)});
    cases.push_back({{"POISSON", -1e-16, 2.0}, dpois(0, 2.0, 1)});
    expect_values(cases);
}

TEST(DensityPoisson, SupportAndZeroMean) {
    expect_values({
        {{"POISSON", 3.5, 2.0}, LOG_ZERO_VALUE},
        {{"POISSON", -1.0, 2.0}, LOG_ZERO_VALUE},
        {{"POISSON", 0.0, 0.0}, 0.0},
        {{"POISSON", 1.0, 0.0}, LOG_ZERO_VALUE},
        {{"POISSON", 0.5, 0.0}, LOG_ZERO_VALUE},
    });
    auto pmf = e2e::call("PMF", {"POISSON", 0.0, 0.0});
    EXPECT_EQ(pmf.status, 0);
    EXPECT_EQ(pmf.result, 1.0);
    pmf = e2e::call("PMF", {"POISSON", 2.5, 3.0});
    EXPECT_EQ(pmf.status, 0);
    EXPECT_EQ(pmf.result, 0.0);
}

TEST(DensityPoisson, ArgumentChecks) {
    e2e::expect_rejections("LOGPDF", {
        {{"POISSON", NUL, 2.0}, INVALID, 2},
        {{"POISSON", MISS, 2.0}, MISSING, 2},
        {{"POISSON", 3e9, 2.0}, INVALID, 2},
        {{"POISSON", 1.0, NUL}, INVALID, 3},
        {{"POISSON", 1.0, MISS}, MISSING, 3},
        {{"POISSON", 1.0, -0.5}, INVALID, 3},
    });
}

// Fisher's noncentral hypergeometric log mass by direct summation.
double log_fisher_mass(int pop, int marked, int sample, double odds, int k) {
    const int lo = std::max(0, sample + marked - pop), hi = std::min(marked, sample);
    long double total = 0, at = 0;
    for (int j = lo; j <= hi; ++j) {
        const long double w =
            std::exp((long double)(lchoose(marked, j) + lchoose(pop - marked, sample - j)) +
                     j * std::log((long double)odds));
        total += w;
        if (j == k) at = w;
    }
    return double(std::log(at / total));
}

TEST(DensityHypergeometric, LogMassAgainstRmath) {
    struct Params { int pop, marked, sample; };
    std::vector<Case> cases;
    for (auto [pop, marked, sample] : {Params{10, 4, 5}, Params{50, 30, 20}, Params{1000, 40, 300},
                                      Params{20, 18, 15}, Params{100000, 70000, 900}}) {
        const int lo = std::max(0, sample + marked - pop), hi = std::min(marked, sample);
        for (int k : {lo, lo + 1, (lo + hi) / 2, hi - 1, hi}) {
            const double expected = dhyper(k, marked, pop - marked, sample, 1);
            cases.push_back({{"HYPERGEOMETRIC", k, pop, marked, sample}, expected, 1e-12});
            // Odds 1 through the distribution function: the same value less closely, for
            // masses that a distribution function in doubles can resolve.
            if (expected > -700.0) cases.push_back({{"HYPERGEOMETRIC", k, pop, marked, sample, 1.0}, expected,
                             std::fabs(expected) > 1e-3 ? 1e-9 : 1e-6});
        }
    }
    // The worked value ln(C(4,2) C(6,3) / C(10,5)).
    cases.push_back({{"HYPERGEOMETRIC", 2, 10, 4, 5}, std::log(6.0 * 20.0 / 252.0)});
    expect_values(cases);
}

TEST(DensityHypergeometric, LogMassWithOddsAgainstSums) {
    std::vector<Case> cases;
    for (double odds : {0.2, 3.0}) {
        for (int k : {0, 2, 5, 8, 12}) {
            cases.push_back({{"HYPERGEOMETRIC", k, 40, 15, 12, odds},
                             log_fisher_mass(40, 15, 12, odds, k), 1e-9});
        }
    }
    // A null odds pointer means 1.
    cases.push_back({{"HYPERGEOMETRIC", 2, 10, 4, 5, NUL}, std::log(6.0 * 20.0 / 252.0), 1e-12});
    expect_values(cases);
}

// Odds ratios near underflow and overflow, N = 10, R = n = 1: P(X = 1) = omega/(9 + omega).
// From odds of 1e-312 down every mass refused, and at the largest double ln P(X = 0) came out
// LOG_ZERO with status 0.
TEST(DensityHypergeometric, LogMassWithExtremeOdds) {
    std::vector<Case> cases;
    for (double odds : {4.9406564584124654e-324, 1e-320, 1e-310, 2.2250738585072014e-308}) {
        cases.push_back({{"HYPERGEOMETRIC", 1, 10, 1, 1, odds}, std::log(odds) - std::log(9.0), 1e-15});
        cases.push_back({{"HYPERGEOMETRIC", 0, 10, 1, 1, odds}, 0.0, 1e-15});
    }
    for (double odds : {1e305, 1.7976931348623157e308}) {
        cases.push_back({{"HYPERGEOMETRIC", 0, 10, 1, 1, odds}, std::log(9.0) - std::log(odds), 1e-15});
    }
    expect_values(cases);
}

TEST(DensityHypergeometric, Support) {
    expect_values({
        {{"HYPERGEOMETRIC", 1, 10, 4, 8}, LOG_ZERO_VALUE},  // below n + R - N = 2
        {{"HYPERGEOMETRIC", 5, 10, 4, 8}, LOG_ZERO_VALUE},  // above R
        {{"HYPERGEOMETRIC", 2.5, 10, 4, 8}, LOG_ZERO_VALUE},
        {{"HYPERGEOMETRIC", -1, 10, 4, 8, 2.0}, LOG_ZERO_VALUE},
        {{"HYPERGEOMETRIC", 0, 10, 0, 5}, 0.0},
        // A support of one point, with odds as well.
        {{"HYPERGEOMETRIC", 0, 0, 0, 0, 2.0}, 0.0},
        {{"HYPERGEOMETRIC", 0, 10, 4, 0, 2.0}, 0.0},
        {{"HYPERGEOMETRIC", 6, 10, 10, 6, 0.5}, 0.0},
    });
}

TEST(DensityHypergeometric, ArgumentChecks) {
    e2e::expect_rejections("LOGPDF", {
        {{"HYPERGEOMETRIC", NUL, 10, 4, 5}, INVALID, 2},
        {{"HYPERGEOMETRIC", MISS, 10, 4, 5}, MISSING, 2},
        {{"HYPERGEOMETRIC", 3e9, 10, 4, 5}, INVALID, 2},
        {{"HYPERGEOMETRIC", 2, NUL, 4, 5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 2, MISS, 4, 5}, MISSING, 3},
        {{"HYPERGEOMETRIC", 2, 10.5, 4, 5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 2, 3e9, 4, 5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 2, 10, NUL, 5}, INVALID, 4},
        {{"HYPERGEOMETRIC", 2, 10, MISS, 5}, MISSING, 4},
        {{"HYPERGEOMETRIC", 2, 10, 4.5, 5}, INVALID, 4},
        {{"HYPERGEOMETRIC", 2, 10, 4, NUL}, INVALID, 5},
        {{"HYPERGEOMETRIC", 2, 10, 4, MISS}, MISSING, 5},
        {{"HYPERGEOMETRIC", 2, 10, 4, 5.5}, INVALID, 5},
        {{"HYPERGEOMETRIC", 2, -10, -4, -5}, INVALID, 3},
        {{"HYPERGEOMETRIC", 2, 10, -4, -5}, INVALID, 4},
        {{"HYPERGEOMETRIC", 2, 10, 4, -5}, INVALID, 5},
        {{"HYPERGEOMETRIC", 2, 10, 4, 5, MISS}, MISSING, 6},
        {{"HYPERGEOMETRIC", 2, 10, 4, 5, 0.0}, INVALID, 6},
        // The odds are checked before the support.
        {{"HYPERGEOMETRIC", 9, 10, 4, 5, -1.0}, INVALID, 6},
    });
    EXPECT_FAILED(e2e::call("LOGPMF", {"HYPERGEOMETRIC", 2, 10, 11, 5}));
    EXPECT_FAILED(e2e::call("LOGPMF", {"HYPERGEOMETRIC", 2, 10, 4, 12}));
}

// Conway-Maxwell-Poisson log mass by direct summation in long double.
double log_conmaxpoi_mass(double rate, double disp, int k) {
    long double total = 0;
    for (int j = 0; j < 3000; ++j) {
        total += std::exp(j * std::log((long double)rate) - disp * std::lgamma(j + 1.0L));
    }
    return double(k * std::log((long double)rate) - disp * std::lgamma(k + 1.0L) -
                  std::log(total));
}

TEST(DensityConmaxpoi, LogMassAgainstSums) {
    std::vector<Case> cases;
    struct Params { double rate, disp; };
    for (auto [rate, disp] : {Params{3.0, 0.7}, Params{2.0, 1.0}, Params{8.0, 1.8},
                               Params{0.5, 0.0}, Params{15.0, 1.2}}) {
        for (int k : {0, 1, 3, 7, 20}) {
            cases.push_back({{"CONMAXPOI", k, rate, disp}, log_conmaxpoi_mass(rate, disp, k), 1e-10});
        }
    }
    cases.push_back({{"CONMAXPOI", 4, 2.5, 1.0}, dpois(4, 2.5, 1), 1e-12});
    expect_values(cases);
}

// Beyond the mode of 20, where ln Z came from an asymptotic expansion that dropped a term of
// 6e-4 at rate 10, dispersion 0.5: mpmath's sums at 40 digits.
TEST(DensityConmaxpoi, LogMassBeyondTheSummedModes) {
    expect_values({
        {{"CONMAXPOI", 10, 10.0, 0.5}, -36.483059336670461, 1e-13},
        {{"CONMAXPOI", 100, 10.0, 0.5}, -3.5678824584503367, 1e-13},
        {{"CONMAXPOI", 200, 10.0, 0.5}, -23.05567897746676, 1e-13},
        {{"CONMAXPOI", 3000, 3.0, 0.1}, -4718.3877048392949, 1e-13},
    });
}

// Only whole points from 0 up carry mass (the kernel's formula would give a value anywhere).
TEST(DensityConmaxpoi, PointsOffTheSupport) {
    expect_values({
        {{"CONMAXPOI", 2.5, 3.0, 0.7}, LOG_ZERO_VALUE},
        {{"CONMAXPOI", -1.0, 3.0, 0.7}, LOG_ZERO_VALUE},
        {{"CONMAXPOI", 3.0000000000000004, 3.0, 0.7}, log_conmaxpoi_mass(3.0, 0.7, 3), 1e-10},
    });
}

TEST(DensityConmaxpoi, KernelFailureIsReported) {
    // lambda >= 1 with nu = 0 has no distribution.
    EXPECT_FAILED(e2e::call("LOGPMF", {"CONMAXPOI", 1, 2.0, 0.0}));
}

TEST(DensityConmaxpoi, ArgumentChecks) {
    e2e::expect_rejections("LOGPDF", {
        {{"CONMAXPOI", NUL, 3.0, 0.7}, INVALID, 2},
        {{"CONMAXPOI", MISS, 3.0, 0.7}, MISSING, 2},
        {{"CONMAXPOI", 1, NUL, 0.7}, INVALID, 3},
        {{"CONMAXPOI", 1, MISS, 0.7}, MISSING, 3},
        {{"CONMAXPOI", 1, 3.0, NUL}, INVALID, 4},
        {{"CONMAXPOI", 1, 3.0, MISS}, MISSING, 4},
        {{"CONMAXPOI", 1, -1.0, 0.7}, INVALID, 3},
        {{"CONMAXPOI", 1, 3.0, -0.1}, INVALID, 4},
    });
}

double log_genpoisson_mass(double theta, double eta, int k) {
    return std::log(theta) + (k - 1) * std::log(theta + eta * k) - theta - eta * k -
           std::lgamma(k + 1.0);
}

TEST(DensityGenpoisson, LogMassAgainstFormula) {
    std::vector<Case> cases;
    struct Params { double theta, eta; };
    for (auto [theta, eta] : {Params{2.0, 0.3}, Params{0.5, 0.1}, Params{5.0, 0.6},
                               Params{30.0, 0.9}}) {
        for (int k : {0, 1, 2, 5, 40}) {
            cases.push_back({{"GENPOISSON", k, theta, eta}, log_genpoisson_mass(theta, eta, k), 1e-12});
        }
    }
    cases.push_back({{"GENPOISSON", 3, 2.0, 0.0}, dpois(3, 2.0, 1)});
    cases.push_back({{"GENPOISSON", 2.5, 2.0, 0.3}, LOG_ZERO_VALUE});
    cases.push_back({{"GENPOISSON", -2.0, 2.0, 0.3}, LOG_ZERO_VALUE});
    expect_values(cases);
}

TEST(DensityGenpoisson, ArgumentChecks) {
    e2e::expect_rejections("LOGPDF", {
        {{"GENPOISSON", NUL, 2.0, 0.3}, INVALID, 2},
        {{"GENPOISSON", MISS, 2.0, 0.3}, MISSING, 2},
        {{"GENPOISSON", 3e9, 2.0, 0.3}, INVALID, 2},
        {{"GENPOISSON", 1, NUL, 0.3}, INVALID, 3},
        {{"GENPOISSON", 1, MISS, 0.3}, MISSING, 3},
        {{"GENPOISSON", 1, 0.0, 0.3}, INVALID, 3},
        {{"GENPOISSON", 1, 2.0, NUL}, INVALID, 4},
        {{"GENPOISSON", 1, 2.0, MISS}, MISSING, 4},
        {{"GENPOISSON", 1, 2.0, -0.1}, INVALID, 4},
        {{"GENPOISSON", 1, 2.0, 1.0}, INVALID, 4},
    });
}

}  // namespace
