#include "numerics/core/normal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/erf.hpp>

namespace {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
using BoostNormal = boost::math::normal_distribution<double, BoostPolicy>;

double relative_error(double got, double want) {
    if (want == 0.0) return std::fabs(got);
    return std::fabs(got - want) / std::fabs(want);
}

struct QuantileCase {
    double p, z;
};
struct CdfCase {
    double x, F, lF, lS;
};
struct MillsCase {
    double x, m;
};

// Reference values computed with mpmath at 60 significant digits, rounded to double.
const QuantileCase QUANTILES[] = {
    {0.5, 0},
    {0.97499999999999998, 1.9599639845400538},
    {0.025000000000000001, -1.9599639845400543},
    {0.29999999999999999, -0.52440051270804078},
    {0.69999999999999996, 0.52440051270804067},
    {0.90000000000000002, 1.2815515655446006},
    {0.98999999999999999, 2.3263478740408408},
    {0.999, 3.0902323061678132},
    {0.01, -2.3263478740408412},
    {0.0099999999999999985, -2.3263478740408412},
    {0.010000000000000002, -2.3263478740408412},
    {0.001, -3.0902323061678136},
    {1.0000000000000001e-05, -4.2648907939228247},
    {1e-10, -6.3613409024040566},
    {1.0000000000000001e-15, -7.941345326170997},
    {2e-16, -8.1385620601997211},
    {9.9999999999999998e-17, -8.2220822161304348},
    {0.99999998999999995, 5.6120012433055049},
    {0.99999999999989997, 7.3487545403000425},
    {0.99999999999999989, 8.2095361516013874},
    {9.9999999999999986e-17, -8.2220822161304348},
    {9.9999999999999995e-21, -9.262340089798407},
    {1e-50, -14.933337534788489},
    {1e-100, -21.273453560965326},
    {9.9999999999999998e-201, -30.205594179579641},
    {1e-300, -37.047096299361201},
    {2.2250738585072014e-308, -37.519379347144501},
    {4.9406564584124654e-324, -38.467405617144344},
};

const CdfCase CDF_CASES[] = {
    {-37.619999999999997, 5.0632022210275703e-310, -712.1793796950144, -5.0632022210275703e-310},
    {-37.600000000000001, 1.0748112495870443e-309, -711.42664867077622, -1.0748112495870443e-309},
    {-37.549999999999997, 7.0443357786535351e-309, -709.54656987691533, -7.0443357786535351e-309},
    {-37.530000000000001, 1.4932736297566735e-308, -708.79523786528011, -1.4932736297566735e-308},
    {-37.5, 4.6053530095819552e-308, -707.66898931750723, -4.6053530095819552e-308},
    {-37, 5.7255712225245771e-300, -689.03058557689064, -5.7255712225245771e-300},
    {-30, 4.9067139271481872e-198, -454.32124395634321, -4.9067139271481872e-198},
    {-20, 2.7536241186062337e-89, -203.91715537109727, -2.7536241186062337e-89},
    {-10, 7.6198530241605255e-24, -53.23128515051247, -7.6198530241605255e-24},
    {-6, 9.8658764503769809e-10, -20.736768949974707, -9.865876455243758e-10},
    {-5.6568542494923806, 7.7086289501399918e-09, -18.680925492662954, -7.7086289798514724e-09},
    {-5, 2.8665157187919391e-07, -15.064998393988725, -2.8665161296376358e-07},
    {-4.9000000000000004, 4.7918327659031897e-07, -14.551182689355313, -4.7918339139866198e-07},
    {-3, 0.0013498980316300946, -6.6077262215103492, -0.0013508099647481938},
    {-1, 0.15865525393145705, -1.8410216450092636, -0.17275377902344988},
    {-0.66291260736238833, 0.25369326339103099, -1.3716293661743415, -0.29261858820863745},
    {-0.5, 0.30853753872598688, -1.1759117615936185, -0.3689464152886564},
    {-9.9999999999999995e-21, 0.5, -0.69314718055994529, -0.69314718055994529},
    {0, 0.5, -0.69314718055994529, -0.69314718055994529},
    {9.9999999999999995e-21, 0.5, -0.69314718055994529, -0.69314718055994529},
    {0.5, 0.69146246127401312, -0.3689464152886564, -1.1759117615936185},
    {0.66291260736238833, 0.74630673660896896, -0.29261858820863745, -1.3716293661743415},
    {1, 0.84134474606854293, -0.17275377902344988, -1.8410216450092636},
    {3, 0.9986501019683699, -0.0013508099647481938, -6.6077262215103492},
    {4.9000000000000004, 0.99999952081672339, -4.7918339139866198e-07, -14.551182689355313},
    {5, 0.99999971334842808, -2.8665161296376358e-07, -15.064998393988725},
    {5.6568542494923806, 0.99999999229137104, -7.7086289798514724e-09, -18.680925492662954},
    {6, 0.9999999990134123, -9.865876455243758e-10, -20.736768949974707},
    {8, 0.99999999999999933, -6.2209605742717858e-16, -35.013437159914552},
    {8.1999999999999993, 0.99999999999999989, -1.2019351542735859e-16, -36.65742860143866},
};

const MillsCase MILLS_CASES[] = {
    {-11, 4.7196097465308662e+26},
    {-10, 1.2996129473592023e+22},
    {-5, 672621.63672287925},
    {-1, 3.4770518117036944},
    {0, 1.2533141373155003},
    {2, 0.42136922928805448},
    {4.9900000000000002, 0.19316835116186709},
    {5, 0.19280810471531576},
    {5.5, 0.1763229857571027},
    {6, 0.16237766089686745},
    {10, 0.099028596471731928},
    {30, 0.03329641907249721},
    {1000, 0.00099999900000299988},
    {100000000, 9.9999999999999986e-09},
};

TEST(NormalQuantile, RationalBranchesMatchHighPrecisionQuantiles) {
    for (const QuantileCase& c : QUANTILES) {
        if (c.p < 1e-16) continue;
        EXPECT_LE(relative_error(normal_quantile(c.p), c.z), 1e-13) << "p = " << c.p;
    }
}

// Below 1e-16 the quantile is Newton's root of ln Phi(z) = ln p; its error in ln p is the error
// in z times the hazard phi/Phi, which lies between |z| and |z| + 1/|z|.
TEST(NormalQuantile, NewtonBranchSolvesLogCdfToTolerance) {
    int checked = 0;
    for (const QuantileCase& c : QUANTILES) {
        if (!(c.p < 1e-16)) continue;
        double z = normal_quantile(c.p);
        double hazard = std::fabs(c.z) + 1.0 / std::fabs(c.z);
        EXPECT_LE(std::fabs(z - c.z) * hazard, 1e-12 * std::fabs(std::log(c.p))) << "p = " << c.p;
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

TEST(NormalQuantile, AgreesWithBoostOnBothTailsAcrossTheRange) {
    BoostNormal standard;
    for (double lp = -36.8; lp < -0.7; lp += 0.0137) {  // ln p from just above 1e-16 to 0.5
        double p = std::exp(lp);
        double lower = boost::math::quantile(standard, p);
        EXPECT_LE(relative_error(normal_quantile(p), lower), 1e-13) << "p = " << p;
        double high = 1.0 - p;  // rounded: compare against its own exact complement
        double upper = boost::math::quantile(boost::math::complement(standard, 1.0 - high));
        EXPECT_LE(relative_error(normal_quantile(high), upper), 1e-13) << "p = " << high;
    }
}

TEST(NormalQuantile, FixedValuesAndCentre) {
    EXPECT_EQ(normal_quantile(0.0), -37.64030867301702);
    EXPECT_EQ(normal_quantile(1.0), 7.941345326170997);
    double centre = normal_quantile(0.5);
    EXPECT_EQ(centre, 0.0);
    EXPECT_TRUE(std::signbit(centre));
    EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-15);
    EXPECT_NEAR(normal_quantile(0.025), -1.959963984540054, 1e-15);
}

// The two rational approximations meet at 0.01 and 0.99, the rational and Newton quantiles at
// p = 1e-16: no jump at any seam.
TEST(NormalQuantile, NoJumpAcrossBranchSeams) {
    const double seams[] = {0.01, 1e-16, 0.99};
    for (double s : seams) {
        double below = s, above = s;
        for (int i = 0; i < 4; ++i) below = std::nextafter(below, 0.0);
        for (int i = 0; i < 4; ++i) above = std::nextafter(above, 1.0);
        double zb = normal_quantile(below), zs = normal_quantile(s), za = normal_quantile(above);
        EXPECT_LE(std::fabs(zs - zb), 1e-13 * std::fabs(zs)) << s;
        EXPECT_LE(std::fabs(za - zs), 1e-13 * std::fabs(zs)) << s;
    }
}

// e^(-t^2) is taken in one piece, so the relative error of Phi grows with x^2 through the
// rounding of t and of the exponential's argument reduction.
double cdf_tolerance(double x) { return 4e-16 * (4.0 + x * x); }

TEST(NormalCdf, MatchesHighPrecisionValues) {
    for (const CdfCase& c : CDF_CASES) {
        EXPECT_LE(relative_error(normal_cdf(c.x), c.F), cdf_tolerance(c.x)) << "x = " << c.x;
    }
}

TEST(NormalCdf, AgreesWithBoostErfcAcrossTheRange) {
    for (double x = -37.5; x <= 8.3; x += 0.00731) {
        double want = 0.5 * boost::math::erfc(-x / std::sqrt(2.0), BoostPolicy());
        EXPECT_LE(relative_error(normal_cdf(x), want), cdf_tolerance(x)) << "x = " << x;
    }
}

// Where Phi is no longer a normal double the halving must not drop the leading bit or flush
// the value to zero; once e^(-t^2) itself underflows the tail is zero.
TEST(NormalCdf, DeepLowerTailKeepsSubnormalValues) {
    EXPECT_LE(relative_error(normal_cdf(-37.53), 1.4932736297566735e-308), 1e-12);
    EXPECT_LE(relative_error(normal_cdf(-37.55), 7.0443357786535351e-309), 1e-12);
    EXPECT_GT(normal_cdf(-37.62), 0.0);
    EXPECT_EQ(normal_cdf(-37.7), 0.0);
    EXPECT_EQ(normal_cdf(-1e6), 0.0);
    EXPECT_EQ(normal_cdf(40.0), 1.0);
    EXPECT_EQ(normal_cdf(0.0), 0.5);
}

// The smaller tail is accurate to a few ulps. The larger one is log1p(-e^b) of the smaller, b,
// so it carries the exponential's relative error, which grows with |b|; once e^b underflows
// it is 0.
TEST(NormalLogTails, MatchHighPrecisionLogsOfBothTails) {
    for (const CdfCase& c : CDF_CASES) {
        double lF = 1.0, lS = 1.0, ld = 1.0;
        ASSERT_EQ(normal_log_tails(c.x, &lF, &lS, &ld), 0) << "x = " << c.x;
        double small = c.x <= 0 ? lF : lS, small_ref = c.x <= 0 ? c.lF : c.lS;
        double large = c.x <= 0 ? lS : lF, large_ref = c.x <= 0 ? c.lS : c.lF;
        EXPECT_LE(relative_error(small, small_ref), 1e-15) << "x = " << c.x;
        double tol = 2e-15 + 5e-16 * std::fabs(small_ref);
        EXPECT_TRUE(relative_error(large, large_ref) <= tol || std::fabs(large - large_ref) < 1e-307)
            << "x = " << c.x << " got " << large << " want " << large_ref;
        EXPECT_EQ(ld, -0.5 * c.x * c.x - 0.9189385332046728) << "x = " << c.x;
    }
}

TEST(NormalLogTails, CentreAndFarTails) {
    double lF, lS, ld;
    ASSERT_EQ(normal_log_tails(0.0, &lF, &lS, &ld), 0);
    EXPECT_NEAR(lF, -std::log(2.0), 1e-16);
    EXPECT_EQ(lF, lS);
    EXPECT_EQ(ld, -0.9189385332046728);

    // Beyond 5 the smaller tail is the Mills ratio times the density.
    double m6;
    ASSERT_EQ(mills_ratio(6.0, &m6), 0);
    ASSERT_EQ(normal_log_tails(-6.0, &lF, &lS, &ld), 0);
    EXPECT_DOUBLE_EQ(lF, std::log(m6) + (-18.0 - 0.9189385332046728));
    EXPECT_DOUBLE_EQ(lS, std::log1p(-std::exp(lF)));

    // Far out, where Phi itself underflows, the log tail is still finite.
    ASSERT_EQ(normal_log_tails(-1e3, &lF, &lS, &ld), 0);
    EXPECT_LE(relative_error(lF, -500007.82669481222), 1e-15);
    EXPECT_EQ(lS, 0.0);
    ASSERT_EQ(normal_log_tails(1e3, &lF, &lS, &ld), 0);
    EXPECT_LE(relative_error(lS, -500007.82669481222), 1e-15);
    EXPECT_EQ(lF, 0.0);
}

TEST(MillsRatio, MatchesHighPrecisionValues) {
    for (const MillsCase& c : MILLS_CASES) {
        double m = 0.0;
        ASSERT_EQ(mills_ratio(c.x, &m), 0) << "x = " << c.x;
        // Below 5: e^(x^2/2) times Phi(-x), both with errors growing like x^2 ulps.
        double tol = c.x < 5.0 ? 4e-16 * (8.0 + c.x * c.x) : 2e-15;
        EXPECT_LE(relative_error(m, c.m), tol) << "x = " << c.x;
    }
}

TEST(MillsRatio, FarLeftTakesTheTailAsOne) {
    double m = 0.0;
    ASSERT_EQ(mills_ratio(-11.0, &m), 0);
    EXPECT_LE(relative_error(m, std::exp(0.5 * 121.0 + 0.9189385332046728)), 2e-14);
    // Continued fraction from 5 on, and it settles there already.
    ASSERT_EQ(mills_ratio(5.0, &m), 0);
    EXPECT_LE(relative_error(m, 0.19280810471531576), 2e-15);
    double just_below;
    ASSERT_EQ(mills_ratio(std::nextafter(5.0, 0.0), &just_below), 0);
    EXPECT_LE(relative_error(just_below, m), 1e-14);
}

}  // namespace
