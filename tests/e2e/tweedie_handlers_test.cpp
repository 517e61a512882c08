// SQUANTILE and LOGPDF/PDF TWEEDIE through the loaded modules: every argument check, the scaled
// Poisson (power 1) and gamma (power 2) cases against Rmath, compound Poisson-gamma densities and
// quantiles against 40-digit mpmath sums (tools/reference/tweedie_handlers_reference.py), and
// the messages of a failed final check, counted per call site in a block of the call-site pool.
#include <cmath>
#include <cstdint>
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
using e2e::Rejection;
constexpr double LEAST_NORMAL = 2.2250738585072014e-308;
constexpr double LOG_ZERO = -1.3407807929942596e154;
constexpr double NUMERIC_LOG_ZERO = -1.3407807929943e154;

std::vector<int> message_numbers(const e2e::CallOutcome& outcome) {
    std::vector<int> numbers;
    for (const auto& line : outcome.log) {
        if (line.kind == xmdhost::LogEntry::MESSAGE) {
            EXPECT_EQ(line.message_set, 744);
            numbers.push_back(line.number);
        }
    }
    return numbers;
}

// Checks after argument 2 (the arguments follow the name: argument 2 is p or x), shared by
// both functions; argument 2 is 0.3 in each.
const std::vector<Rejection> parameter_rejections = {
    {{0.3, NUL}, INVALID, 3},
    {{0.3, MISS}, MISSING, 3},
    {{0.3, 1.5, NUL}, INVALID, 4},        // a null mean is not taken as absent
    {{0.3, 1.5, MISS}, MISSING, 4},
    {{0.3, 1.5, 1, NUL}, INVALID, 5},     // nor a null dispersion
    {{0.3, 1.5, 1, MISS}, MISSING, 5},
    {{0.3, 0.999, 1, 1}, INVALID, 3},
    {{0.3, 0.5, MISS}, MISSING, 4},       // missing values before the domains
    {{0.3, 0.5, 0, MISS}, MISSING, 5},
    {{0.3, 1.5, 0}, INVALID, 4},
    {{0.3, 1.5, LEAST_NORMAL}, INVALID, 4},
    {{0.3, 0.5, 0}, INVALID, 3},          // power before mean
    {{0.3, 1.5, 1, -1}, INVALID, 5},
    {{0.3, 1.5, 1, LEAST_NORMAL}, INVALID, 5},
    {{0.3, 1.5, -1, -1}, INVALID, 4},     // mean before dispersion
};

TEST(TweedieHandlers, QuantileRejectsEachArgument) {
    std::vector<Rejection> cases = {
        {{NUL, 1.5}, INVALID, 2},
        {{MISS, 1.5}, MISSING, 2},
        {{0.0, 1.5}, INVALID, 2},
        {{-0.25, 1.5}, INVALID, 2},
        {{0.999999999999, 1.5}, INVALID, 2},
        {{1.0, 1.5}, INVALID, 2},
        {{0.0, NUL}, INVALID, 2},  // p first
    };
    cases.insert(cases.end(), parameter_rejections.begin(), parameter_rejections.end());
    for (const Rejection& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.args.size() + 1 << " arguments, flag "
                                        << c.flagged);
        // A rejection at a counting site takes no counter.
        xmdhost::CallSite site;
        EXPECT_REJECTED(e2e::call("SQUANTILE", e2e::with_keyword("TWEEDIE", c.args), &site, 0x48),
                        c.status, c.flagged);
        EXPECT_EQ(site.site_state, 0u);
        EXPECT_EQ(site.pool.allocations, 0);
    }
}

TEST(TweedieHandlers, DensityRejectsEachArgument) {
    std::vector<Rejection> cases = {
        {{NUL, 1.5}, INVALID, 2},
        {{MISS, 1.5}, MISSING, 2},
    };
    cases.insert(cases.end(), parameter_rejections.begin(), parameter_rejections.end());
    for (const char* function : {"LOGPDF", "PDF"}) {
        for (const Rejection& c : cases) {
            SCOPED_TRACE(testing::Message() << function << " with " << c.args.size() + 1
                                            << " arguments, flag " << c.flagged);
            EXPECT_REJECTED(e2e::call(function, e2e::with_keyword("TWEEDIE", c.args)), c.status,
                            c.flagged);
        }
    }
}

void expect_value(const char* function, const std::vector<Arg>& args, double expected,
                  double rel_tol) {
    auto outcome = e2e::call(function, args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.flagged.empty());
    EXPECT_TRUE(outcome.log.empty());
    EXPECT_NEAR(outcome.result, expected, rel_tol * std::fabs(expected)) << function;
}

// Power 1: Y = phi N with N Poisson of mean mu/phi.
TEST(TweedieHandlers, PowerOneIsTheScaledPoisson) {
    struct Case { double prob, mean, dispersion; };
    for (const Case& c : {Case{0.3, 2, 0.5}, Case{0.05, 10, 2}, Case{0.9, 3, 1}, Case{1e-9, 7, 0.25}}) {
        SCOPED_TRACE(testing::Message() << c.prob << " " << c.mean << " " << c.dispersion);
        const double k = qpois(c.prob, c.mean / c.dispersion, 0, 0);
        expect_value("SQUANTILE", {"TWEEDIE", c.prob, 1, c.mean, c.dispersion}, c.dispersion * k, 0);
    }
    // Mean and dispersion default to 1.
    expect_value("SQUANTILE", {"TWEEDIE", 0.3, 1}, qpois(0.3, 1, 0, 0), 0);
    expect_value("SQUANTILE", {"TWEEDIE", 0.3, 1, 4}, qpois(0.3, 4, 0, 0), 0);

    // The mass on the lattice phi k, with no factor 1/phi.
    expect_value("LOGPDF", {"TWEEDIE", 3, 1, 2, 0.5}, dpois(6, 4, 1), 1e-14);
    expect_value("LOGPMF", {"TWEEDIE", 0, 1, 2, 0.5}, -4.0, 1e-15);
    expect_value("PMF", {"TWEEDIE", 12, 1, 10, 2}, dpois(6, 5, 0), 1e-14);
    expect_value("LOGPDF", {"TWEEDIE", 2, 1}, dpois(2, 1, 1), 1e-14);
    // Off the lattice: the numerics' log zero, a mass of 0.
    expect_value("LOGPDF", {"TWEEDIE", 2.3, 1, 2, 0.5}, NUMERIC_LOG_ZERO, 1e-15);
    expect_value("PDF", {"TWEEDIE", 2.3, 1, 2, 0.5}, 0.0, 0);
}

// Power 2: the gamma law of shape 1/phi and scale mu phi.
TEST(TweedieHandlers, PowerTwoIsTheGamma) {
    struct Case { double prob, mean, dispersion; };
    for (const Case& c : {Case{0.3, 2, 0.5}, Case{0.05, 1, 1}, Case{0.9, 3, 4}, Case{1e-6, 0.5, 0.1}}) {
        SCOPED_TRACE(testing::Message() << c.prob << " " << c.mean << " " << c.dispersion);
        const double q = qgamma(c.prob, 1 / c.dispersion, c.mean * c.dispersion, 0, 0);
        // The gamma kernel's upper quantile stops within about 2e-9 of the root.
        expect_value("SQUANTILE", {"TWEEDIE", c.prob, 2, c.mean, c.dispersion}, q, 1e-8);
        const double y = 0.75 * q;
        expect_value("LOGPDF", {"TWEEDIE", y, 2, c.mean, c.dispersion},
                     dgamma(y, 1 / c.dispersion, c.mean * c.dispersion, 1), 1e-12);
    }
    expect_value("SQUANTILE", {"TWEEDIE", 0.25, 2}, std::log(4.0), 1e-8);  // the unit exponential
    expect_value("PDF", {"TWEEDIE", 1.5, 2}, std::exp(-1.5), 1e-13);
}

// 1 < p < 2: the compound Poisson sum of gamma variables, against mpmath.
TEST(TweedieHandlers, CompoundPoissonGammaAgainstMpmath) {
    expect_value("LOGPDF", {"TWEEDIE", 0.5, 1.5, 1, 2}, -1.2596269672783770749, 1e-12);
    expect_value("LOGPDF", {"TWEEDIE", 2, 1.5, 1, 2}, -2.1266864587163630028, 1e-12);
    expect_value("LOGPDF", {"TWEEDIE", 1.3, 1.05, 2, 0.5}, -1.0751785663043307928, 1e-12);
    // The mass at zero: exp(-mu^(2-p) / (phi (2-p))).
    expect_value("LOGPDF", {"TWEEDIE", 0, 1.5, 1, 2}, -1.0, 1e-15);
    expect_value("PDF", {"TWEEDIE", 0, 1.5, 4, 1}, std::exp(-4.0), 1e-14);
    // Below the support.
    expect_value("LOGPDF", {"TWEEDIE", -1, 1.5, 1, 2}, LOG_ZERO, 0);
    expect_value("PDF", {"TWEEDIE", -1e-300, 1.5}, 0.0, 0);

    // Upper-tail quantiles to the search's relative tolerance of 1e-7.
    expect_value("SQUANTILE", {"TWEEDIE", 0.3, 1.5, 1, 2}, 1.2265409494493969973, 1e-7);
    expect_value("SQUANTILE", {"TWEEDIE", 0.1, 1.5, 1, 2}, 2.9062900364471029214, 1e-7);
    expect_value("SQUANTILE", {"TWEEDIE", 0.3, 1.05, 2, 0.5}, 2.468661767582873443, 1e-7);
    expect_value("SQUANTILE", {"TWEEDIE", 0.05, 1.05, 2, 0.5}, 3.817710118983350199, 1e-7);
    // Inside the mass at zero (P(Y = 0) = e^-0.2 > 1 - p): 0.
    expect_value("SQUANTILE", {"TWEEDIE", 0.5, 1.5, 0.01, 1}, 0.0, 0);
}

// The calls that answered wrongly as a success, failed, or took seconds: right now, against
// mpmath (tools/reference/tweedie_quantile_grid.py, a second route at each root).
TEST(TweedieHandlers, QuantilesThatWereWrongSlowOrMissing) {
    // The far upper tail just above 2: was 36.459 with status 0.
    expect_value("SQUANTILE", {"TWEEDIE", 1e-17, 2.005, 1, 1}, 39.276940021087285921, 1e-6);
    // Inside the window below 2, where the mass at zero is most of F: was 6.43e-106 (upper
    // tail 0.96801) with status 0.
    expect_value("SQUANTILE",
                 {"TWEEDIE", 0.97950297131590036, 1.9975363818517309, 3.9137786738838942,
                  54.027527951669114},
                 3.77657525999602e-126, 1e-6);
    // Large dispersion, tiny mean: took 29 s of CPU (and p = 2.5 with phi = 1000, 5.6 s).
    expect_value("SQUANTILE",
                 {"TWEEDIE", 0.73674879064196308, 3.1445543989659104, 0.0014983819663523799,
                  125.98763914570866},
                 0.0012192714046743491679, 1e-9);
    // Above power 10: failed.
    expect_value("SQUANTILE", {"TWEEDIE", 0.5, 12, 1, 0.01}, 0.98327371606138794961, 1e-8);
    // Powers 20 and 30: 0.1 to 0.5 s of CPU; now within the work bound of a call.
    expect_value("SQUANTILE", {"TWEEDIE", 0.5, 20, 1, 1}, 0.81712442740816986126, 1e-8);
    expect_value("SQUANTILE", {"TWEEDIE", 0.5, 30, 1, 1}, 0.85342291575138839212, 1e-8);
    // Deeper in the lower tail than the window's interpolation in p follows (F at 2 - delta
    // is its mass at zero there): was 1.89e-67 with status 0 (F there 3.6e-11), then failed;
    // the root (mpmath, tools/reference/tweedie_quantile_lower_tail.py), from F at p itself.
    expect_value("SQUANTILE", {"TWEEDIE", 0.99999999999, 2.005, 1000, 10},
                 5.2001584306130786608e-70, 1e-9);
    // The same tail at 2.05, beyond the window: the root (was 7.36880652608e-22).
    expect_value("SQUANTILE", {"TWEEDIE", 0.999999999, 2.05, 1, 10}, 7.368806526031365552e-22,
                 1e-6);
    // The lower tail of 1e-11 just above 2 with a large dispersion lies below the least double
    // (F(x) is about (x/1000)^0.001): took 2.4 s to fail, fails at once.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"TWEEDIE", 0.99999999999, 2.001, 1, 1000}));
    // The log density at the mean with a coefficient of variation of 1e-13 and less (phi' below
    // 1e-8 above power 10): was -1.3e154 with status 0; is the normal density's at its mean.
    for (double p : {10.5, 12.0, 50.0}) {
        for (double mu : {0.0014983819663523799, 1.0}) {
            const double phi = 1e-26 / std::pow(mu, p - 2.0);
            expect_value("LOGPDF", {"TWEEDIE", mu, p, mu, phi},
                         -0.5 * std::log(2.0 * M_PI * phi * std::pow(mu, p)), 1e-12);
        }
    }
    // Tiny dispersions: failed (status 11) at every power. The median is mu - sigma gamma/6
    // (sigma^2 = phi mu^p, skewness gamma = p sqrt(phi mu^(p-2))) to within sigma gamma^3.
    for (double p : {1.5, 2.5, 3.5}) {
        const double sigma = 1e-4;
        expect_value("SQUANTILE", {"TWEEDIE", 0.5, p, 1, 1e-8}, 1.0 - sigma * (p * sigma) / 6.0,
                     1e-12);
    }
}

// Powers near 2 beyond phi' = 0.9, where a stored grid answered to 1e-5 .. 1e-2 in the log
// (and by 59 at phi' = 1e300): the series or the inversion, against mpmath by two routes
// (tools/reference/tweedie_wide_dispersion_table.py). Was: -48.2926, -2.2586770, -0.9704810,
// -20.9384, -126.553, -708.396.
TEST(TweedieHandlers, LogDensitiesNearTwoWithLargeDispersions) {
    expect_value("LOGPDF", {"TWEEDIE", 1, 1.95, 1, 1e20}, -48.393324809172874, 1e-13);
    expect_value("LOGPDF", {"TWEEDIE", 1, 2.06, 1, 7}, -2.2586758895188551, 1e-12);
    expect_value("LOGPDF", {"TWEEDIE", 1, 1.9999, 1, 0.95}, -0.97048808564589742, 1e-10);
    expect_value("LOGPDF", {"TWEEDIE", 1, 2.1, 1, 1e10}, -21.07882969226101, 1e-13);
    expect_value("LOGPDF", {"TWEEDIE", 1, 1.9, 1, 1e50}, -127.74983403864543, 1e-13);
    expect_value("LOGPDF", {"TWEEDIE", 1, 1.9, 1, 1e300}, -767.35680431476931, 1e-13);
    // Near 2 with phi' above 1e3 and short of the series' reach: no method keeps its digits.
    EXPECT_FAILED(e2e::call("LOGPDF", {"TWEEDIE", 1, 2.00001, 1, 1e4}));
}

// A call whose quantile fails its final tail check, told by the given message (319 away from
// p = 2, 320 near it), or an empty list when the kernel answers every candidate.
std::vector<Arg> failing_check_call(int message = 319) {
    const std::vector<std::vector<Arg>> candidates = {
        // Tails the distribution function cannot give: lower tails of 1e-11 above 2 with a
        // large dispersion. (A spike about the mean, as 0.05, 20, 0.001, 0.01, failed too;
        // it now answers.)
        {"TWEEDIE", 0.99999999999, 2.5, 1, 1000},
        {"TWEEDIE", 0.99999999999, 2.05, 0.001, 10},
        {"TWEEDIE", 0.99, 1.001, 1, 0.1},
        {"TWEEDIE", 1e-12, 1.001, 1, 10},
        {"TWEEDIE", 0.7, 2.005, 1, 0.001},
        {"TWEEDIE", 0.7, 2.005, 1, 0.0001},
        // A lower tail of 2.5e-10 just above 2 at a tiny mean.
        {"TWEEDIE", 0.9999999997540446, 2.021974223086763, 0.017884318985469046, 1.259340667461767},
        // (The calls above now answer.) A lower tail of 1e-11 just below 2 whose point lies
        // below the least double (F(x) near (x/126)^(1/126)); a spike about the mean above
        // power 10.
        {"TWEEDIE", 0.99999999999, 1.9999, 1, 125.98763914570866},
        {"TWEEDIE", 0.5, 10.5, 1000, 1e-6},
        // (That one answers now too.) Tails above power 8 at small dispersions, where the
        // integrals leave the search a point just outside the check.
        {"TWEEDIE", 0.9901678317290654, 11.53868182546712, 69.74773770613274, 3.632665881827196e-05},
        {"TWEEDIE", 0.0681183506229637, 8.75115378336989, 587.7748166901322, 0.00020359138070817834},
        // (Those answer now too: the stable form reaches them.) Upper tails of 1e-76 and
        // 1e-110 just above power 1 at small means.
        {"TWEEDIE", 2.1226591766075592e-76, 1.2498345081909938, 0.14341616385490841, 203.27233028232104},
        {"TWEEDIE", 1.6493339965008376e-110, 1.191322249953652, 0.0092218470037379735, 5.5039851890342186},
    };
    for (const auto& args : candidates) {
        xmdhost::CallSite probe;
        if (message_numbers(e2e::call("SQUANTILE", args, &probe, 0x48)) == std::vector<int>{message})
            return args;
    }
    return {};
}

int32_t counter_of(const xmdhost::CallSite& site) {
    return *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(site.site_state));
}

TEST(TweedieHandlers, FailedChecksAtACountingSiteSpeakFiveTimes) {
    const std::vector<Arg> failing = failing_check_call();
    if (failing.empty()) GTEST_SKIP() << "no candidate fails its final check any more";
    const std::vector<Arg> good{"TWEEDIE", 0.3, 1.5, 1, 2};

    // Not counted: a failed computation, no message, no counter.
    for (uint8_t context : {0x00, 0x10, 0x49, 0x98}) {
        xmdhost::CallSite site;
        for (int i = 0; i < 7; ++i) {
            auto outcome = e2e::call("SQUANTILE", failing, &site, context);
            EXPECT_FAILED(outcome);
            EXPECT_TRUE(outcome.log.empty());
        }
        EXPECT_EQ(site.site_state, 0u);
        EXPECT_EQ(site.pool.allocations, 0);
    }

    for (uint8_t context : {0x48, 0x58, 0x68, 0x88}) {
        SCOPED_TRACE(int(context));
        xmdhost::CallSite site;
        // The first counted call takes the counter, a success as well, and counts nothing.
        auto ok = e2e::call("SQUANTILE", good, &site, context);
        EXPECT_EQ(ok.status, 0);
        ASSERT_NE(site.site_state, 0u);
        EXPECT_EQ(site.pool.live_blocks(), 1);
        EXPECT_EQ(site.pool.live.begin()->second, 4);
        EXPECT_EQ(site.pool.flags_seen, std::vector<uint32_t>{POOL_ALLOC_FLAGS});
        EXPECT_EQ(counter_of(site), 0);

        std::vector<std::vector<int>> seen;
        for (int i = 1; i <= 7; ++i) {
            auto outcome = e2e::call("SQUANTILE", failing, &site, context);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_TRUE(outcome.result_is_missing());
            EXPECT_TRUE(outcome.flagged.empty());
            seen.push_back(message_numbers(outcome));
            EXPECT_EQ(counter_of(site), i);
            // A success between failures neither reads nor moves the count.
            EXPECT_EQ(e2e::call("SQUANTILE", good, &site, context).status, 0);
        }
        const std::vector<std::vector<int>> expected = {{319}, {319}, {319}, {319}, {319, 318}, {}, {}};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(site.pool.allocations, 1);  // one counter for the life of the site
    }
}

// Failures away from and near p = 2 share the site's one count.
TEST(TweedieHandlers, BothFailedChecksShareTheSiteCount) {
    const std::vector<Arg> away = failing_check_call(319);
    const std::vector<Arg> near_two = failing_check_call(320);
    if (away.empty() || near_two.empty()) GTEST_SKIP() << "no candidate fails its final check any more";
    auto plain = e2e::call("SQUANTILE", near_two);
    EXPECT_FAILED(plain);
    EXPECT_TRUE(plain.log.empty());
    xmdhost::CallSite site;
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 6; ++i) {
        auto outcome = e2e::call("SQUANTILE", i % 2 ? near_two : away, &site, 0x88);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.result_is_missing());
        seen.push_back(message_numbers(outcome));
    }
    const std::vector<std::vector<int>> expected = {{319}, {320}, {319}, {320}, {319, 318}, {}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(counter_of(site), 6);
}

// A count that has reached the 32-bit limit stays there: it does not wrap round and speak again.
TEST(TweedieHandlers, SiteCountSaturates) {
    const std::vector<Arg> failing = failing_check_call();
    if (failing.empty()) GTEST_SKIP() << "no candidate fails its final check any more";
    xmdhost::CallSite site;
    EXPECT_EQ(message_numbers(e2e::call("SQUANTILE", failing, &site, 0x48)), std::vector<int>{319});
    *reinterpret_cast<int32_t*>(static_cast<uintptr_t>(site.site_state)) = INT32_MAX;
    for (int i = 0; i < 2; ++i) {
        auto outcome = e2e::call("SQUANTILE", failing, &site, 0x48);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.result_is_missing());
        EXPECT_TRUE(outcome.log.empty());
        EXPECT_EQ(counter_of(site), INT32_MAX);
    }
}

// A call-site pool that refuses the counter: that call tells its failure uncounted, keeps no
// address, and the next call asks again.
TEST(TweedieHandlers, RefusedSiteCounter) {
    const std::vector<Arg> good{"TWEEDIE", 0.3, 1.5, 1, 2};
    {
        xmdhost::CallSite site;
        site.pool.refuse_next();
        auto outcome = e2e::call("SQUANTILE", good, &site, 0x48);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NEAR(outcome.result, 1.2265409494493969973, 1e-7);
        EXPECT_EQ(site.site_state, 0u);
        EXPECT_EQ(site.pool.live_blocks(), 0);
    }
    const std::vector<Arg> failing = failing_check_call();
    if (failing.empty()) GTEST_SKIP() << "no candidate fails its final check any more";
    xmdhost::CallSite site;
    site.pool.refuse_next();
    auto refused = e2e::call("SQUANTILE", failing, &site, 0x48);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.result_is_missing());
    EXPECT_EQ(message_numbers(refused), std::vector<int>{319});
    EXPECT_EQ(site.site_state, 0u);
    auto next = e2e::call("SQUANTILE", failing, &site, 0x48);
    EXPECT_EQ(message_numbers(next), std::vector<int>{319});
    ASSERT_NE(site.site_state, 0u);
    EXPECT_EQ(counter_of(site), 1);
    EXPECT_EQ(site.pool.allocations, 2);
}

}  // namespace
