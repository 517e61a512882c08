/*
 * Checks ln I_nu(x) from bessel_i_log against high-precision reference values, a Boost grid, the
 * closed form at order one half and edge cases (zero, least subnormal, invalid and huge
 * arguments), then calls the recurrence, series and large-argument routines directly and checks
 * the Debye coefficient table. Each reference case is tagged with the method it should reach. That
 * tag is checked only through scaled_form and start_index, which stay zero unless the
 * large-argument expansion or a recurrence sets them. So every test must build its record with
 * make_work.
 */
#include "numerics/core/bessel_i.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <boost/math/special_functions/bessel.hpp>

#include "frame/elementary_math.hpp"
#include "numerics/core/special.hpp"

namespace {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// The error of a logarithm relative to its size, judged absolutely below 1 (ln I crosses 0).
double scaled_error(double got, double want) {
    // The divisor is max(1, |want|), so the error is relative for large logs and absolute near 0.
    // Want = -202.5 divides by 202.5; want = 0.82 divides by 1.
    return std::fabs(got - want) / std::fmax(1.0, std::fabs(want));
}

// The zero fill matters: start_index and scaled_form must read 0 unless the driver writes them, or
// the method checks in the reference test would fail.
BesselIWork make_work(double order, double x) {
    BesselIWork w;
    std::memset(&w, 0, sizeof w);
    w.order = order;
    w.x = x;
    w.output_form = BESSEL_I_OUTPUT_LOG;
    return w;
}

// Which road the value took, as the record shows it.
enum class BesselMethod {
    // Both direct paths leave start_index and scaled_form at zero, so the record cannot tell the
    // power series from the Debye expansion at the order.
    DIRECT,        // power series or Debye expansion at the order itself
    SERIES_START,  // backward recurrence from two power series
    DEBYE_START,   // backward recurrence from two Debye expansions at 35 and 36 (+ frac)
    LARGE_X,       // large-argument expansion
};

// log_i is the expected ln I_order(x); method is the path whose record fields the test then
// checks.
struct ReferenceCase {
    double order, x, log_i;
    BesselMethod method;
};

// Each region with points on both sides of its seams: x = 2, nu + 1 = (x/2)^2, x = 12,
// x = 17, nu = 35 and nu = 1.348 sqrt(x).
const ReferenceCase REFERENCE_CASES[] = {
    // ln I_nu(x) from mpmath at 50 digits (its Hankel sum at 120 digits for x above 1e5),
    // rounded to double.
    {0.0, 1e-300, 0.0, BesselMethod::DIRECT},
    {0.0, 1e-05, 2.4999999999843754e-11, BesselMethod::DIRECT},
    {0.5, 1.0, -0.0643519910735318, BesselMethod::DIRECT},
    {1.0, 0.5, -1.3552054470253345, BesselMethod::DIRECT},
    {2.5, 1.99, -0.9389688046808959, BesselMethod::DIRECT},
    {0.0, 1.99, 0.8170240289186288, BesselMethod::DIRECT},
    {7.75, 3.5, -5.392152828616492, BesselMethod::DIRECT},
    {20.3, 10.0, -9.427643831453832, BesselMethod::SERIES_START},
    {100.0, 10.0, -202.54835893742074, BesselMethod::DIRECT},
    {1000.0, 50.0, -2692.6281723677034, BesselMethod::DIRECT},
    {100000.0, 100.0, -660096.8963565604, BesselMethod::DIRECT},
    {100000.0, 600.0, -480920.07444655144, BesselMethod::DIRECT},
    {10000000000.0, 200000.0, -105129254661.13416, BesselMethod::DIRECT},
    {3.0, 1e-300, -2076.197784705549, BesselMethod::DIRECT},
    {0.0, 2.0, 0.8239935414829563, BesselMethod::SERIES_START},
    {0.25, 3.5, 1.9869222297941334, BesselMethod::SERIES_START},
    {1.0, 5.0, 3.1919420305456754, BesselMethod::SERIES_START},
    {3.0, 10.0, 7.472148617148627, BesselMethod::SERIES_START},
    {2.5, 12.0, 9.578325043575422, BesselMethod::SERIES_START},
    {0.0, 12.0, 9.849502499102844, BesselMethod::SERIES_START},
    {34.5, 12.0, -27.53874720154952, BesselMethod::SERIES_START},
    {7.75, 8.0, 2.357921739156429, BesselMethod::SERIES_START},
    {0.0, 12.01, 9.859076495006118, BesselMethod::DEBYE_START},
    {3.0, 15.0, 12.426084978291067, BesselMethod::DEBYE_START},
    {10.0, 16.99, 11.71833958081958, BesselMethod::DEBYE_START},
    {34.99, 12.5, -26.90843204208856, BesselMethod::DEBYE_START},
    {35.0, 12.5, -26.926089594404797, BesselMethod::DEBYE_START},
    {35.0, 15.0, -20.083378653233762, BesselMethod::DEBYE_START},
    {20.3, 20.0, 7.797575911524233, BesselMethod::DEBYE_START},
    {34.5, 100.0, 90.85711285646978, BesselMethod::DEBYE_START},
    {35.0, 674.0, 668.9154080222576, BesselMethod::DEBYE_START},
    {5.557946383332607, 17.0, 13.744314446038755, BesselMethod::DEBYE_START},
    {26.96, 400.0, 395.17629737364086, BesselMethod::DEBYE_START},
    {0.0, 17.0, 14.672038641262821, BesselMethod::LARGE_X},
    {1.0, 17.0, 14.641710959759058, BesselMethod::LARGE_X},
    {3.0, 17.01, 14.409686265000396, BesselMethod::LARGE_X},
    {1.0, 50.0, 47.11747361658713, BesselMethod::LARGE_X},
    {0.5, 100.0, 96.77847637380128, BesselMethod::LARGE_X},
    {5.557946383332606, 17.0, 13.744314446038755, BesselMethod::LARGE_X},
    {26.959999999999997, 400.0, 395.17629737364086, BesselMethod::LARGE_X},
    {20.0, 100000.0, 99993.32259997433, BesselMethod::LARGE_X},
    {34.5, 700.0, 694.9550859248258, BesselMethod::LARGE_X},
    {100.0, 10000.0, 9993.975882946515, BesselMethod::LARGE_X},
    {1000.0, 100000000.0, 99999989.86572109, BesselMethod::LARGE_X},
    {100000.0, 100000000.0, 99999939.870725, BesselMethod::DIRECT},
    {35.01, 12.5, -26.943749809217255, BesselMethod::DIRECT},
    {35.5, 20.0, -9.534629687620358, BesselMethod::DIRECT},
    {36.0, 12.17, -29.721943157785443, BesselMethod::DIRECT},
    {50.0, 17.0, -40.07643400091845, BesselMethod::DIRECT},
    {100.0, 50.0, -35.837833823878306, BesselMethod::DIRECT},
    {100.0, 1000.0, 990.6289728522303, BesselMethod::DIRECT},
    {1000.0, 1000.0, 528.2938870936566, BesselMethod::DIRECT},
    {100000.0, 100000.0, 53277.148847441684, BesselMethod::DIRECT},
    {10000.0, 10000000.0, 9999986.02201382, BesselMethod::DIRECT},
    {35.01, 674.0, 668.9148885085787, BesselMethod::DIRECT},
};

// Cases sit on both sides of each seam. For nu = 5.557946383332607 at x = 17, r = 1.348 sqrt(17) ≈
// 5.5579464, so nu >= r sends it to the Debye-started recurrence, while the next double down goes
// to the large-argument expansion. For nu = 35 at x = 12.5, order_int equals 35 and the value is
// log_lower itself, yet start_index is still 35.
TEST(BesselILog, MatchesHighPrecisionValuesInEveryRegion) {
    for (const ReferenceCase& c : REFERENCE_CASES) {
        SCOPED_TRACE(::testing::Message() << "nu = " << c.order << ", x = " << c.x);
        BesselIWork w = make_work(c.order, c.x);
        EXPECT_EQ(bessel_i_log(&w), 0);
        EXPECT_EQ(w.not_converged, 0);
        // The large-argument sum stops at 1e-12 of itself, the other methods near rounding.
        const double tol = c.method == BesselMethod::LARGE_X ? 1e-13 : 2e-14;
        // The large-argument tolerance of 1e-13 is looser to match that sum's 1e-12 stopping rule.
        EXPECT_LE(scaled_error(w.result, c.log_i), tol) << w.result << " vs " << c.log_i;
        EXPECT_EQ(w.scaled_form, c.method == BesselMethod::LARGE_X ? 1 : 0);
        switch (c.method) {
            case BesselMethod::SERIES_START:
                // This is the driver's ceil((x/2)^2 + 1) written as x^2/4: for x = 10 it is
                // ceil(26) = 26 and for x = 12 it is 37.
                EXPECT_EQ(w.start_index, static_cast<int>(std::ceil(c.x * c.x / 4.0 + 1.0)));
                break;
            case BesselMethod::DEBYE_START:
                EXPECT_EQ(w.start_index, 35);
                break;
            default:
                EXPECT_EQ(w.start_index, 0);
        }
    }
}

// The grid has 16 orders and 24 arguments, 384 points. Points whose I_nu(x) is not a normal-range
// double are skipped, and requiring more than 300 comparisons keeps the skips from hollowing out
// the test.
TEST(BesselILog, AgreesWithBoostWhereTheFunctionIsADouble) {
    const double orders[] = {0, 0.25, 0.5, 1, 2.5, 3, 7.75, 10, 20.3, 34.5, 35, 35.5, 36, 50, 100, 250};
    const double args[] = {0.01, 0.5, 1, 1.99, 2, 2.01, 3, 4.5, 7, 10, 11.99, 12, 12.01,
                           14, 16.99, 17, 17.01, 25, 40, 60, 100, 200, 400, 650};
    int compared = 0;
    for (double nu : orders) {
        for (double x : args) {
            const double i = boost::math::cyl_bessel_i(nu, x, BoostPolicy());
            // The negated comparison also skips a NaN from Boost.
            if (!(i > 1e-300 && i < 1e300)) continue;
            const double want = std::log(i);
            BesselIWork w = make_work(nu, x);
            EXPECT_EQ(bessel_i_log(&w), 0) << "nu = " << nu << ", x = " << x;
            EXPECT_LE(scaled_error(w.result, want), 1e-13)
                << "nu = " << nu << ", x = " << x << ": " << w.result << " vs " << want;
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

TEST(BesselILog, ClosedFormOfOrderOneHalf) {
    // I_1/2(x) = sqrt(2/(pi x)) sinh x.
    for (double x : {1e-8, 0.1, 1.0, 1.5, 3.0, 9.0, 13.0, 30.0, 300.0}) {
        BesselIWork w = make_work(0.5, x);
        EXPECT_EQ(bessel_i_log(&w), 0);
        // At x = 300 the reference uses the identity ln sinh x = x - ln 2 + ln(1 - e^(-2x)) in
        // place of sinh.
        const double want = x < 300.0
                                ? 0.5 * std::log(2.0 / (M_PI * x)) + std::log(std::sinh(x))
                                : 0.5 * std::log(2.0 / (M_PI * x)) + x - M_LN2 +
                                      std::log1p(-std::exp(-2.0 * x));
        EXPECT_LE(scaled_error(w.result, want), 2e-15) << "x = " << x;
    }
}

// x == 0 returns in the driver before any method runs: 0 for order 0, NUMERIC_LOG_ZERO for every
// other order.
TEST(BesselILog, ZeroArgument) {
    BesselIWork w = make_work(0.0, 0.0);
    EXPECT_EQ(bessel_i_log(&w), 0);
    EXPECT_EQ(w.result, 0.0);
    for (double nu : {0.5, 1.0, 40.0}) {
        w = make_work(nu, 0.0);
        EXPECT_EQ(bessel_i_log(&w), 0);
        EXPECT_EQ(w.result, NUMERIC_LOG_ZERO);
    }
}

// Both cases take the power series, since x < 2. Order 0 gives l = 0 and a first term of 0, so the
// result is exactly 0. Order 1 gives l = ln x - ln 2 - ln Gamma(2) ≈ -744.44 - 0.69 = -745.13.
TEST(BesselILog, LeastSubnormalArgumentStaysFinite) {
    // x/2 rounds to 0 here; ln I_nu(x) ~ nu ln(x/2) - ln Gamma(nu + 1) all the same.
    const double x = std::numeric_limits<double>::denorm_min();
    BesselIWork w = make_work(0.0, x);
    EXPECT_EQ(bessel_i_log(&w), 0);
    EXPECT_EQ(w.result, 0.0);
    w = make_work(1.0, x);
    EXPECT_EQ(bessel_i_log(&w), 0);
    EXPECT_NEAR(w.result, -745.1332191019412, 1e-12);
}

// A NaN fails the >= tests and an infinity exceeds DBL_MAX_VALUE. The order -1e-300 with x = 0
// shows the argument check runs before the zero-argument branch.
TEST(BesselILog, InvalidArgumentsGiveStatusOneAndMinusDblMax) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double bad[][2] = {{-1.0, 1.0}, {1.0, -1.0}, {-1e-300, 0.0}, {nan, 1.0},
                             {1.0, nan}, {inf, 1.0},   {1.0, inf},     {0.0, inf}};
    for (const auto& b : bad) {
        BesselIWork w = make_work(b[0], b[1]);
        EXPECT_EQ(bessel_i_log(&w), 1) << "nu = " << b[0] << ", x = " << b[1];
        EXPECT_EQ(w.result, -DBL_MAX_VALUE);
        EXPECT_EQ(w.not_converged, 1);
    }
}

// At order 20, x = 1e5 is past 17 and r = 1.348 sqrt(1e5) ≈ 426 exceeds 20, so the large-argument
// expansion is used. At x = 1e300 the terms besides x total about -346, below the rounding of
// 1e300, so the result equals x.
TEST(BesselILog, LargeArgumentStaysFinite) {
    BesselIWork w = make_work(20.0, 1e5);
    EXPECT_EQ(bessel_i_log(&w), 0);
    EXPECT_TRUE(std::isfinite(w.result));
    EXPECT_NEAR(w.result, 99993.32259997433, 1e-13 * 1e5);
    w = make_work(3.0, 1e300);
    EXPECT_EQ(bessel_i_log(&w), 0);
    EXPECT_DOUBLE_EQ(w.result, 1e300);
}

// Sets by hand the fields the driver would set, giving 35 steps from mu0 = 35.5. The first factor
// is 2(35.5)/0.001 = 71000, and j starts at the larger log, -363.76.
TEST(BesselIRecurrence, RescalesPastTheLimitAndKeepsTheValue) {
    // From 35.5 and 36.5 down to 0.5 at x = 0.001 the values grow by about e^360, past the
    // 1.34e154 at which the pair is split into fraction and binary exponent.
    BesselIWork w = make_work(0.5, 0.001);
    w.order_int = 0;
    w.order_frac = 0.5;
    w.start_index = 35;
    w.log_upper = -374.9547149895075;  // ln I_36.5(0.001)
    w.log_lower = -363.75650026919436; // ln I_35.5(0.001)
    double value = 0.0;
    EXPECT_EQ(bessel_i_recurrence(&w, &value), 0);
    EXPECT_LE(scaled_error(value, -3.6796688254691348), 1e-14) << value;
}

// Terms t_k = 10000^k/(k!)^2 peak near k = 100, so the loop ends at the 100-term cap. Since 100 >=
// 99, the status is 1.
TEST(BesselIMethods, TermCapsAreReportedWithTheValueKept) {
    // The power series at order 0 for x = 200 has its largest terms near the 100th.
    BesselIWork w = make_work(0.0, 200.0);
    // bessel_i_series reads half_x and half_x_sq, which only the driver fills. With the zeroed
    // values the sum would stop after one term.
    w.half_x = 100.0;
    w.half_x_sq = 10000.0;
    double value = 0.0;
    EXPECT_EQ(bessel_i_series(&w, 0.0, &value), 1);
    EXPECT_EQ(w.not_converged, 1);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_EQ(w.work_order, 0.0);

    // The large-argument expansion at order 30 for x = 17 is far outside its region.
    w = make_work(30.0, 17.0);
    value = 0.0;
    EXPECT_EQ(bessel_i_large_x(&w, &value), 1);
    EXPECT_EQ(w.not_converged, 1);
    EXPECT_EQ(w.scaled_form, 1);
    EXPECT_NE(value, 0.0);
}

TEST(BesselIDebye, CoefficientsSumToTheReciprocalStirlingSeries) {
    // At p = 1 (z = 0) the Debye sum is sqrt(2 pi nu) (nu/e)^nu / Gamma(nu + 1), so the
    // coefficients of u_k add up to the k-th coefficient of 1/Gamma*(nu).
    const double reciprocal_stirling[11] = {
        -1.0 / 12.0,
        1.0 / 288.0,
        139.0 / 51840.0,
        -571.0 / 2488320.0,
        -163879.0 / 209018880.0,
        5246819.0 / 75246796800.0,
        534703531.0 / 902961561600.0,
        -4483131259.0 / 86684309913600.0,
        -432261921612371.0 / 514904800886784000.0,
        6232523202521089.0 / 86504006548979712000.0,
        25834629665134204969.0 / 13494625021640835072000.0,
    };
    // These pin the layout: u_1's two entries at 0 and 1, and u_2 starting at index 2.
    EXPECT_EQ(debye_coefficients[0], 0.125);
    EXPECT_EQ(debye_coefficients[1], -0.20833333333333334);
    EXPECT_EQ(debye_coefficients[2], 0.0703125);
    const double* c = debye_coefficients;
    for (int k = 1; k <= BESSEL_I_DEBYE_TERMS; ++k) {
        // long double sums keep the check's own rounding below the table's.
        long double sum = 0.0L;
        long double magnitude = 0.0L;
        for (int j = 0; j <= k; ++j) {
            sum += c[j];
            magnitude += std::fabs(c[j]);
        }
        // The tolerance scales with the sum of absolute coefficients, since u_11's entries reach
        // about 1.6e9 yet cancel to a small sum.
        EXPECT_NEAR(static_cast<double>(sum), reciprocal_stirling[k - 1],
                    static_cast<double>(magnitude) * 4e-16)
            << "u_" << k;
        c += k + 1;
    }
    // The walk steps k + 1 entries per polynomial as bessel_i_debye does: 2 + 3 + ... + 12 = 77,
    // the array's length.
    EXPECT_EQ(c, debye_coefficients + 77);
}

}  // namespace
