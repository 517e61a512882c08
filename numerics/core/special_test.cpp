/*
 * Checks the special functions and the log1p_expm1 pair against tabulated high-precision values,
 * and against Boost or the standard library on dense grids, measuring error relatively or with an
 * absolute floor near zeros. Beyond accuracy, the tests pin the contract: the flags -99.0 and
 * 99.0, NUMERIC_LOG_ZERO and its bit pattern, status 1 with outputs untouched or set to the
 * missing value, exact zeros, and the symmetry of log_beta under a swap. Boost runs under a policy
 * that stops promotion of double to long double, so its reference is computed in plain double.
 */
#include "numerics/core/special.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// |got - want| relative to |want|, with an absolute floor of 1 so that values near the zeros
// of ln Gamma and psi are judged by their absolute error.
double scaled_error(double got, double want) {
    return std::fabs(got - want) / std::fmax(1.0, std::fabs(want));
}
double relative_error(double got, double want) {
    // A zero reference is judged by the absolute error instead of dividing by zero.
    if (want == 0.0) return std::fabs(got);
    return std::fabs(got - want) / std::fabs(want);
}

// One argument and its reference value; the log Gamma, Stirling and digamma tables all use it.
struct UnaryCase {
    double x, f;
};
struct BetaCase {
    double a, b, f;
};
// n and k are int32_t so the cases can reach INT32_MAX and INT32_MIN.
struct BinomialCase {
    int32_t n, k;
    double f;
};

// Reference values computed with mpmath at 60 significant digits, rounded to double.
const UnaryCase LOG_GAMMA_CASES[] = {
    {1e-300, 690.77552789821368},
    {1e-10, 23.025850929882736},
    {0.001, 6.9071788853838534},
    {0.10000000000000001, 2.252712651734206},
    {0.29999999999999999, 1.0957979948180756},
    {0.5, 0.57236494292470008},
    {0.75, 0.20328095143129538},
    {0.999, 0.00057803853289138023},
    {1, 0},
    {1.0000001000000001, -5.772155829918507e-08},
    {1.25, -0.098271836421813155},
    {1.4999, -0.12078588195849393},
    {1.5, -0.12078223763524522},
    {1.5001, -0.12077858396397449},
    {1.75, -0.084401121020485553},
    {1.9999998999999999, -4.2278430309861296e-08},
    {2, 0},
    {2.0000000999999998, 4.2278436665324981e-08},
    {2.5, 0.28468287047291918},
    {3, 0.69314718055994529},
    {3.2999999999999998, 0.98709857789473443},
    {4.5, 2.4537365708424423},
    {7, 6.5792512120101012},
    {9.9900000000000002, 12.779315214350193},
    {14.5, 23.862765841689086},
    {14.999000000000001, 25.188546870546929},
    {15, 25.19122118273868},
    {15.5, 26.536914491115613},
    {20, 39.339884187199495},
    {50, 144.5657439463449},
    {100, 359.1342053695754},
    {1000, 5905.2204232091808},
    {100000, 1051287.7089736569},
    {10000000000, 220258509288.81058},
    {1e+100, 2.2925850929940456e+102},
    {1.0000000000000001e+300, 6.8977552789821374e+302},
};

// Entries below 15 stay in the table, but the Stirling test skips them.
const UnaryCase STIRLING_CASES[] = {
    {1, 0.081061466795327261},
    {5, 0.016644691189821193},
    {15, 0.0055547335519628011},
    {30, 0.0027776749297526936},
    {100, 0.00083333055563491467},
    {10000, 8.3333333305555553e-06},
};

// Negative non-integers exercise the reflection, 1.46163... is the zero of psi, and 19.99, 20 and
// 25 sit about the switch to the asymptotic series at 20.
const UnaryCase DIGAMMA_CASES[] = {
    {-2.5, 1.1031566406452431},
    {-1.5, 0.70315664064524319},
    {-0.5, 0.03648997397857652},
    {-10.300000000000001, 4.6624034935820866},
    {-100.7, 2.3346021567199009},
    {1e-08, -100000000.57721564},
    {0.10000000000000001, -10.423754940411076},
    {0.5, -1.9635100260214235},
    {1, -0.57721566490153287},
    {1.4616321449683622, -9.2412655217294273e-17},
    {2, 0.42278433509846713},
    {3.7000000000000002, 1.1671535393615113},
    {10, 2.2517525890667209},
    {19.989999999999998, 2.9700111525617641},
    {20, 2.9705239922421489},
    {25, 3.198742512851974},
    {100, 4.6001618527380872},
    {1000000, 13.815510057964191},
    {1000000000000000, 34.538776394910684},
};

// Pairs on both sides of log_beta's switch at a larger argument of 15: 14 and 14.9 stay below it,
// while very unequal pairs such as 1e8 and 2.5 take the Stirling branch.
const BetaCase LOG_BETA_CASES[] = {
    {0.5, 0.5, 1.1447298858494002},
    {1, 1, 0},
    {2, 3, -2.4849066497880004},
    {0.10000000000000001, 7, 2.0646703843595362},
    {14, 14.9, -20.078627370528103},
    {20, 30, -33.968820791977386},
    {15, 0.5, -0.77332836545223205},
    {1.0000000000000001e-05, 100, 11.512873691276797},
    {100, 100, -139.66525908670664},
    {1000, 3, -20.033116159382221},
    {1000000, 1000000, -1386300.0033629211},
    {100000000, 2.5, -45.767019008157995},
    {0.29999999999999999, 10000000000, -5.8119572841535616},
    {50, 0.001, 6.9032768856098272},
};

// 10, 3 and 10, 7 must agree, since k is folded to n - k; the last rows reach n = INT32_MAX.
const BinomialCase LOG_BINOMIAL_CASES[] = {
    {10, 3, 4.7874917427820458},
    {10, 7, 4.7874917427820458},
    {2, 1, 0.69314718055994529},
    {3, 2, 1.0986122886681098},
    {20, 10, 12.126791314602455},
    {100, 37, 63.39944670149454},
    {1000, 999, 6.9077552789821368},
    {100000, 50000, 69308.735799409405},
    {2147483647, 3, 62.670928320052894},
    {2147483647, 1073741823, 1488522224.2470663},
};

TEST(LogGamma, MatchesHighPrecisionValues) {
    for (const UnaryCase& c : LOG_GAMMA_CASES) {
        EXPECT_LE(scaled_error(log_gamma(c.x), c.f), 1e-15) << "x = " << c.x;
    }
}

TEST(LogGamma, AgreesWithBoostOnAGrid) {
    // About 1767 log-spaced points, crossing both rational fits and the switch to Stirling at 15.
    for (double lx = -6.9; lx < 9.3; lx += 0.00917) {  // x from 1e-3 to 1e4
        double x = std::exp(lx);
        double want = boost::math::lgamma(x, BoostPolicy());
        EXPECT_LE(scaled_error(log_gamma(x), want), 1e-15) << "x = " << x;
    }
}

TEST(LogGamma, FlagsExactPointsAndHalfIntegers) {
    EXPECT_EQ(log_gamma(1.0), 0.0);
    EXPECT_EQ(log_gamma(2.0), 0.0);
    EXPECT_EQ(log_gamma(0.0), -99.0);
    EXPECT_EQ(log_gamma(-3.0), -99.0);
    EXPECT_EQ(log_gamma(-2.5), -99.0);
    // The threshold is inclusive, so the smallest normal double itself gets the flag, as does the
    // subnormal below it.
    EXPECT_EQ(log_gamma(2.2250738585072014e-308), -99.0);  // smallest normal double
    EXPECT_EQ(log_gamma(4.9406564584124654e-324), -99.0);
    EXPECT_NEAR(log_gamma(0.5), 0.5 * std::log(3.141592653589793), 1e-15);
    // Half-integers reduce to ln Gamma(1.5) exactly.
    EXPECT_NEAR(log_gamma(2.5), 0.28468287047291918, 1e-15);
    // 10.5 reduces through nine factors, 9.5 down to 1.5, onto Gamma(1.5).
    EXPECT_NEAR(log_gamma(10.5), 13.940625219403763, 1e-14);
    EXPECT_NEAR(log_gamma(0.5 - 0.0), 0.57236494292470008, 1e-15);
}

TEST(StirlingCorrection, MatchesTheRemainderOfLogGamma) {
    for (const UnaryCase& c : STIRLING_CASES) {
        if (c.x < 15.0) continue;  // the truncated series is meant for large x
        EXPECT_LE(relative_error(stirling_correction(c.x), c.f), 1e-14) << "x = " << c.x;
    }
}

TEST(LogBeta, MatchesHighPrecisionValues) {
    for (const BetaCase& c : LOG_BETA_CASES) {
        EXPECT_LE(scaled_error(log_beta(c.a, c.b), c.f), 2e-15) << c.a << ", " << c.b;
        // Exact equality, because log_beta sorts its arguments before any arithmetic.
        EXPECT_EQ(log_beta(c.a, c.b), log_beta(c.b, c.a)) << c.a << ", " << c.b;
    }
}

TEST(LogBeta, AgreesWithBoostOnAGrid) {
    // 28 by 25 log-spaced pairs from about 0.018 to about 400, so both branches of log_beta are
    // covered.
    for (double la = -4.0; la < 6.0; la += 0.37) {
        for (double lb = -4.0; lb < 6.0; lb += 0.41) {
            double a = std::exp(la), b = std::exp(lb);
            double want = boost::math::lgamma(a, BoostPolicy()) + boost::math::lgamma(b, BoostPolicy()) -
                          boost::math::lgamma(a + b, BoostPolicy());
            // The Boost combination itself cancels when a and b are large.
            double tol = 2e-15 * std::fmax(1.0, std::fabs(boost::math::lgamma(a + b, BoostPolicy())));
            EXPECT_LE(std::fabs(log_beta(a, b) - want), tol) << a << ", " << b;
        }
    }
}

TEST(LogBeta, FlagAndLargeArgumentBranch) {
    EXPECT_EQ(log_beta(0.0, 1.0), 99.0);
    EXPECT_EQ(log_beta(1.0, -2.0), 99.0);
    // 20 and 30 take the Stirling branch (the larger is at least 15); they are checked against the
    // plain sum of three log_gamma values.
    EXPECT_NEAR(log_beta(20.0, 30.0), log_gamma(20.0) + log_gamma(30.0) - log_gamma(50.0), 2e-14);
}

TEST(LogBinomialCoef, MatchesHighPrecisionValues) {
    for (const BinomialCase& c : LOG_BINOMIAL_CASES) {
        // out starts at -1, so a call that returned 0 without writing would show.
        double out = -1.0;
        ASSERT_EQ(log_binomial_coef(c.n, c.k, &out), 0) << c.n << ", " << c.k;
        EXPECT_LE(scaled_error(out, c.f), 4e-15) << c.n << ", " << c.k;
    }
    double out = -1.0;
    ASSERT_EQ(log_binomial_coef(10, 3, &out), 0);
    EXPECT_NEAR(out, std::log(120.0), 1e-15);
}

TEST(LogBinomialCoef, TrivialAndUndefinedCoefficients) {
    double out = -1.0;
    // k = 0, n = k = 1 and n = 0 all give ln 1 = 0 with status 0.
    EXPECT_EQ(log_binomial_coef(10, 0, &out), 0);
    EXPECT_EQ(out, 0.0);
    out = -1.0;
    EXPECT_EQ(log_binomial_coef(1, 1, &out), 0);
    EXPECT_EQ(out, 0.0);
    out = -1.0;
    EXPECT_EQ(log_binomial_coef(0, 0, &out), 0);
    EXPECT_EQ(out, 0.0);

    // Each case is refused. k > n folds to a negative k (4, 5 gives -1), and a negative n or k
    // fails outright. With n = INT32_MIN the fold n - k runs below the int32 range, which the
    // 64-bit arithmetic holds.
    const int32_t undefined[][2] = {{5, 7}, {-1, 0}, {4, 5}, {10, -1}, {INT32_MIN, 1}, {INT32_MIN, INT32_MAX}};
    for (const auto& nk : undefined) {
        out = -1.0;
        EXPECT_EQ(log_binomial_coef(nk[0], nk[1], &out), 1) << nk[0] << ", " << nk[1];
        EXPECT_EQ(out, -1.0) << "untouched";
    }
}

// Up to 0.03125 the series is good to an ulp or two; beyond, ln(1 + x) loses the rounding of
// 1 + x, an absolute 1.1e-16.
double log_one_plus_tolerance(double x) {
    // Just past 0.03125 the bound is 2.5e-16 + 1.2e-16/0.0308, about 4.1e-15; at x = 0.5 it is
    // about 5.5e-16.
    return std::fabs(x) <= 0.03125 ? 3e-16 : 2.5e-16 + 1.2e-16 / std::fabs(std::log1p(x));
}

TEST(LogOnePlus, AgreesWithLog1pOnBothSidesOfTheSeriesBound) {
    // ±0.03125 and the next doubles beyond them test each side of the bound; further points run
    // out to 1e10.
    const double xs[] = {0.03125, -0.03125, 0.031250000000000007, -0.031250000000000007, 1e-300,
                         -1e-17, 1e-10, -1e-5, 0.001, 0.02, -0.0312, 0.5, -0.5, -0.999, 3.0, 1e10};
    for (double x : xs) {
        EXPECT_LE(relative_error(log_one_plus(x), std::log1p(x)), log_one_plus_tolerance(x)) << x;
    }
    // About 6150 points from -0.04 to 0.04, crossing the bound from both sides.
    for (double x = -0.04; x < 0.04; x += 1.3e-5) {
        EXPECT_LE(relative_error(log_one_plus(x), std::log1p(x)), log_one_plus_tolerance(x)) << x;
    }
    EXPECT_EQ(log_one_plus(0.0), 0.0);
}

TEST(ExpMinusOne, AgreesWithExpm1) {
    EXPECT_EQ(exp_minus_one(0.0), 0.0);
    EXPECT_LE(relative_error(exp_minus_one(1e-10), 1.00000000005e-10), 1.2e-16);
    // The polynomial stops at x^6: x^6/7! is 2e-16 relative at the edge of its range.
    EXPECT_LE(relative_error(exp_minus_one(0.01), std::expm1(0.01)), 5e-16);
    EXPECT_LE(relative_error(exp_minus_one(-0.01), std::expm1(-0.01)), 5e-16);
    for (double x = -0.01; x <= 0.01; x += 1.7e-6) {
        EXPECT_LE(relative_error(exp_minus_one(x), std::expm1(x)), 5e-16) << x;
    }
    // Beyond 0.01, e^x - 1 by the exponential: its rounding near 1 is magnified by 1/x.
    const double xs[] = {0.0100001, -0.0100001, 0.05, -0.3, 1.0, 20.0, 700.0, -40.0};
    for (double x : xs) {
        // The bound grows as 1/|x| below 1 and as |x| above it: x = 0.05 and x = 20 both allow
        // about 8.4e-15.
        double tol = 4e-16 * (1.0 + std::fabs(x)) / std::fmin(1.0, std::fabs(x));
        EXPECT_LE(relative_error(exp_minus_one(x), std::expm1(x)), tol) << x;
    }
}

TEST(LogAddExp, EqualFarApartAndOrdered) {
    // Equal arguments return a + ln 2 exactly, with no exponential.
    EXPECT_EQ(log_add_exp(-1000.0, -1000.0), -1000.0 + 0.6931471805599453);
    // e^-800 lies below the smallest subnormal, and the result must be exactly 0 in either order
    // of the arguments.
    EXPECT_EQ(log_add_exp(0.0, -800.0), 0.0);
    EXPECT_EQ(log_add_exp(-800.0, 0.0), 0.0);
    EXPECT_NEAR(log_add_exp(1.0, 2.0), std::log(std::exp(1.0) + std::exp(2.0)), 1e-15);
    // Bitwise equal, because both orders take the branch about the larger argument.
    EXPECT_EQ(log_add_exp(1.0, 2.0), log_add_exp(2.0, 1.0));
    EXPECT_NEAR(log_add_exp(1000.0, 999.0), 1000.0 + std::log1p(std::exp(-1.0)), 1e-12);
    // NUMERIC_LOG_ZERO acts as the log of zero in a sum: the other term comes back unchanged.
    EXPECT_EQ(log_add_exp(NUMERIC_LOG_ZERO, -5.0), -5.0);
    // With a NaN every comparison fails, so the last branch runs and the NaN passes through; both
    // positions are checked.
    EXPECT_TRUE(std::isnan(log_add_exp(std::nan(""), 1.0)));
    EXPECT_TRUE(std::isnan(log_add_exp(1.0, std::nan(""))));
}

TEST(LogComplement, MatchesHighPrecisionValuesOnBothSidesOfTheSeriesBound) {
    // ln(1 - e^l) at 40 digits (mpmath); e^l = 0.0334 and 0.0302 lie either side of the
    // series bound of log_one_plus.
    const UnaryCase cases[] = {
        {-1e-10, -23.02585092999045684}, {-0.01, -4.6101660193248969181},
        {-0.5, -0.93275212956718857189}, {-1.0, -0.45867514538708189102},
        {-3.4, -0.03394286628117937032}, {-3.5, -0.030662716255459633651},
        {-20.0, -2.0611536245627349585e-9},
    };
    for (const auto& c : cases) {
        // At l = -1e-10 the complement is about 1e-10, so an absolute 1e-16 in e^l is 1e-6
        // relative.
        const double tol = c.x == -1e-10 ? 1e-6 : 1e-14;  // e^l carries 1e-16 absolute
        EXPECT_LT(relative_error(log_complement(c.x), c.f), tol) << c.x;
    }
}

TEST(LogComplement, EdgesWhereTheComplementVanishes) {
    // e^l rounding to 1 or above: the numerics' logarithm of zero, never -inf or NaN.
    for (double l : {0.0, -0.0, -1e-17, 1e-300, 0.5, 1.0}) {
        EXPECT_EQ(log_complement(l), NUMERIC_LOG_ZERO) << l;
    }
    // e^l underflowing to 0: the complement is 1.
    EXPECT_EQ(log_complement(-800.0), 0.0);
    // -inf gives e^l = 0 and a complement of exactly 1; a NaN stays NaN rather than becoming the
    // sentinel.
    EXPECT_EQ(log_complement(-INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(log_complement(NAN)));
}

// A tail with its series correction: either side larger, the result clamped to a log
// probability, and a sum that is not positive refused.
TEST(LogShift, SumsAboutTheLargerTermAndRefusesANonPositiveSum) {
    double r = 1.0;
    // 0.25 + 0.05 = 0.30, with the first argument larger.
    ASSERT_EQ(log_shift(std::log(0.25), std::log(0.05), 1.0, &r), 0);
    EXPECT_NEAR(r, std::log(0.30), 1e-15);
    // Second argument larger: 0.05 - 0.1·0.25 = 0.025.
    ASSERT_EQ(log_shift(std::log(0.05), std::log(0.25), -0.1, &r), 0);
    EXPECT_NEAR(r, std::log(0.025), 1e-14);
    // t = e^-30, about 9.4e-14, lifts -1e-17 above 0.
    ASSERT_EQ(log_shift(-1e-17, -30.0, 1.0, &r), 0);
    EXPECT_EQ(r, 0.0);  // above 0 by rounding: clamped
    // Equal arguments take the second branch: t = 1 - 1 = 0, which is not positive.
    EXPECT_EQ(log_shift(std::log(0.25), std::log(0.25), -1.0, &r), 1);
    // 0.05 - 0.5·0.25 = -0.075, a negative sum.
    EXPECT_EQ(log_shift(std::log(0.05), std::log(0.25), -0.5, &r), 1);
    // A NaN fails the negated comparison on t.
    EXPECT_EQ(log_shift(NAN, -1.0, 1.0, &r), 1);
}

TEST(NumericLogZero, BitPattern) {
    uint64_t bits;
    // memcpy reads the bits without aliasing; this is the same pattern the static_assert pins.
    std::memcpy(&bits, &NUMERIC_LOG_ZERO, sizeof bits);
    EXPECT_EQ(bits, 0xDFF0000000000087ull);
}

TEST(Digamma, MatchesHighPrecisionValues) {
    for (const UnaryCase& c : DIGAMMA_CASES) {
        double psi = 0.0;
        ASSERT_EQ(digamma(c.x, &psi), 0) << "x = " << c.x;
        // Left of 0.5 the reflection term pi cot(pi x) carries the rounding of pi x, which grows
        // with |x|.
        double tol = c.x < 0.0 ? 1e-13 : 1e-15;
        EXPECT_LE(scaled_error(psi, c.f), tol) << "x = " << c.x;
    }
    double psi = 0.0;
    // x = 1 needs no recurrence step, so psi(1) comes from the fit alone.
    ASSERT_EQ(digamma(1.0, &psi), 0);
    EXPECT_NEAR(psi, -0.5772156649015329, 1e-15);
}

TEST(Digamma, AgreesWithBoostOnAGrid) {
    // About 6570 points from -30.05 to 60, crossing the reflection at 0.5 and the switch at 20;
    // points within 1e-3 of an integer at or below 0 are skipped.
    for (double x = -30.05; x < 60.0; x += 0.0137) {
        if (std::fabs(x - std::round(x)) < 1e-3 && x < 0.5) continue;  // steer clear of the poles
        double psi = 0.0;
        ASSERT_EQ(digamma(x, &psi), 0) << "x = " << x;
        double want = boost::math::digamma(x, BoostPolicy());
        // Left of 0.5 the bound scales with 1 + |psi|, which grows near the skipped poles.
        double tol = x < 0.5 ? 1e-13 * (1.0 + std::fabs(want)) : 2e-15;
        EXPECT_LE(scaled_error(psi, want), tol) << "x = " << x;
    }
}

TEST(Digamma, PolesGiveStatusOneAndTheMissingValue) {
    // -1 + 1e-13 lies 1e-13 from -1, under the 1e-12 limit; -3e9 is beyond the int32 range; 1e-13
    // is within 1e-12 of the pole at 0.
    const double poles[] = {0.0, -2.0, -1.0 + 1e-13, -1e7, -3e9, 1e-13};
    for (double x : poles) {
        double psi = 1.0;
        EXPECT_EQ(digamma(x, &psi), 1) << "x = " << x;
        // The output must hold the missing value, not the 1.0 it started with.
        EXPECT_TRUE(is_missing_value_bits(psi)) << "x = " << x;
    }
    double psi = 0.0;
    // -2.5 lies halfway between poles: floor(3) - 2.5 = 0.5, far above 1e-12.
    EXPECT_EQ(digamma(-2.5, &psi), 0);
    EXPECT_TRUE(std::isfinite(psi));
}

}  // namespace
