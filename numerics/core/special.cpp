/*
 * Computes ln Gamma, its Stirling remainder, ln Beta, ln C(n, k), ln(1 - e^l), ln(e^a + sigma
 * e^b), ln(1 + z) - z and digamma, each in a form that avoids overflow or cancellation. log_gamma
 * reduces its argument into [1, 2] for a rational fit, or uses Stirling's series from 15 on.
 * log_beta and log_binomial_coef build on log_gamma and stirling_correction, and store_log_tails
 * pairs a log tail with log_complement. Failures are reported by flag values (-99.0, 99.0),
 * NUMERIC_LOG_ZERO, MISSING_VALUE or status 1.
 */
#include "numerics/core/special.hpp"

#include <algorithm>
#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"

// Pins the bit pattern of NUMERIC_LOG_ZERO at compile time; the tests check the same pattern at
// run time.
static_assert(__builtin_bit_cast(uint64_t, NUMERIC_LOG_ZERO) == 0xDFF0000000000087ull);

namespace {

constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double HALF_ULP_ONE = 1.110223024625157e-16;

}  // namespace

double log_gamma(double x) {
    // The threshold is inclusive: every x at or below the smallest normal double, zero and
    // negatives included, gets the flag -99.0.
    if (x <= 2.225073858507202e-308) return -99.0;
    // Returns the exact zeros of ln Gamma at 1 and 2.
    if (std::fabs(x - 1.0) < HALF_ULP_ONE || std::fabs(x - 2.0) < HALF_ULP_ONE) return 0.0;
    // From 15 on, (x - 1/2) ln x - x + ln sqrt(2 pi) plus the series remainder.
    if (x >= 15.0) return LN_SQRT_2PI - x + (x - 0.5) * std::log(x) + stirling_correction(x);

    // Gamma(x) = a * Gamma(b) with b in [1, 2].
    double a = 1.0;
    double b = x;
    // Upward with Gamma(b) = Gamma(b + 1)/b: x = 0.5 leaves a = 2 and b = 1.5.
    while (b < 1.0) {
        a = a / b;
        b = b + 1.0;
    }
    // Downward with Gamma(b + 1) = b Gamma(b): x = 3.3 leaves b = 1.3 and a = 2.3·1.3 = 2.99.
    while (b > 2.0) {
        b = b - 1.0;
        a = a * b;
    }
    // Half-integers reduce to b = 1.5: ln Gamma(1.5) = ln(sqrt(pi)/2).
    if (std::fabs(x - 0.5 - std::trunc(x)) < HALF_ULP_ONE) return std::log(a) - 0.12078223763524522;

    double r;
    // Below 1.5 the fit is in c = b - 1, else in d = b - 2; each has the form c·p/(1 + c·q), so it
    // vanishes exactly at b = 1 or 2. The constant terms of p are the slopes there, -0.5772... and
    // 0.4227..., the values the tests give for psi(1) and psi(2).
    if (b < 1.5) {
        double c = b - 1.0;
        double p = ((((((0.002126546376940967 * c + 0.05692342633165193) * c +
                        0.36252537533106266) * c + 0.7494577256954738) * c +
                      0.2079812846119617) * c - 0.8017986934675778) * c -
                    0.5772156649015329);
        double q = (((((0.0005124543681927987 * c + 0.026724016735058816) * c +
                       0.31469269123782706) * c + 1.4276752135116328) * c +
                     2.9550965510668346) * c + 2.8139668163177345);
        r = c * p / (1.0 + c * q);
    } else {
        double d = b - 2.0;
        double p = ((((((9.627912858833401e-05 * d + 0.004410493669232917) * d +
                        0.05678875296955259) * d + 0.3098673634213962) * d +
                      0.8058203645027399) * d + 0.9712118746069075) * d +
                    0.42278433509846713);
        double q = (((((2.1326962979603636e-05 * d + 0.0016767266689027731) * d +
                       0.03194668377437606) * d + 0.24611091348667924) * d +
                     0.8949255863507323) * d + 1.5344580849517535);
        r = d * p / (1.0 + d * q);
    }
    return std::log(a) + r;
}

double stirling_correction(double x) {
    // Odd powers of 1/x from x^-1 to x^-11, by Horner in b = 1/x². At x = 1 the sum is about
    // 0.0787 against a true remainder of 0.0811; log_gamma and log_beta call it only at arguments
    // of 15 and above.
    double b = 1.0 / (x * x);
    return (1.0 / x) *
           (0.08333333333333333 +
            b * (-0.002777777777777778 +
                 b * (0.0007936507936507937 +
                      b * (-0.0005952380952380953 +
                           b * (0.0008417508417508417 - 0.0019175269175269176 * b)))));
}

double log_beta(double a, double b) {
    // A non-positive argument gives the flag 99.0.
    if (a <= 0.0 || b <= 0.0) return 99.0;
    double m = std::min(a, b);
    double M = std::max(a, b);
    // Sorting into min and max makes the result bit for bit the same when a and b are swapped.
    if (M < 15.0) return log_gamma(M) + log_gamma(m) - log_gamma(M + m);
    // Stirling for Gamma(M)/Gamma(M + m), the ratio of powers written through log1p.
    return (M + m - 0.5) * log_one_plus(-m / (M + m)) + m - m * std::log(M) + log_gamma(m) +
           stirling_correction(M) - stirling_correction(M + m);
}

int log_binomial_coef(int32_t n, int32_t k, double* out) {
    // Wide arithmetic: n - k may leave the 32-bit range for a negative n.
    int64_t nn = n;
    int64_t kk = k;
    // Folding k to n - k before the sign test turns k > n into a negative kk: n = 4, k = 5 gives
    // kk = -1 and status 1.
    if (nn / 2 < kk) kk = nn - kk;
    if (nn < 0 || kk < 0) return 1;
    if (nn / 2 < kk) kk = nn - kk;
    // Uses C(n, k) = 1/(k B(k, n - k + 1)). For n = 10, k = 3, B(3, 8) = 1/360, so ln C = ln 360 -
    // ln 3 = ln 120. An n of 0 or 1, or a folded k of 0 (n = k = 1 gives kk = 0), yields ln 1 = 0.
    if (nn > 1 && kk != 0) {
        double kd = static_cast<double>(kk);
        *out = -(std::log(kd) + log_beta(kd, static_cast<double>(nn - kk + 1)));
    } else {
        *out = 0.0;
    }
    return 0;
}

double log_complement(double l) {
    const double e = exp_or_raise(l);
    // An e^l of 1 or more has no positive complement, so the sentinel is returned; an e^l of 0 (l
    // = -inf) gives exactly 0.
    if (e >= 1.0) return NUMERIC_LOG_ZERO;
    return log_one_plus(-e);
}

void store_log_tails(double l, bool is_lower, double* log_lower, double* log_upper) {
    if (is_lower) {
        *log_lower = l;
        *log_upper = log_complement(l);
    } else {
        *log_upper = l;
        *log_lower = log_complement(l);
    }
}

int log_shift(double a, double b, double sigma, double* out) {
    double r;
    // Works about the larger exponent so the exponential cannot overflow: a + ln(1 + sigma e^(b -
    // a)) needs t > -1.
    if (a > b) {
        double t = sigma * exp_or_raise(b - a);
        // The test is written negated so that a NaN t fails too.
        if (!(t > -1.0)) return 1;
        r = a + log_one_plus(t);
    } else {
        // Else b + ln(e^(a - b) + sigma). With a = ln 0.05, b = ln 0.25 and sigma = -0.1, t = 0.2
        // - 0.1 = 0.1 and r = ln 0.025; equal a and b land here as well.
        double t = exp_or_raise(a - b) + sigma;
        if (!(t > 0.0)) return 1;
        r = b + std::log(t);
    }
    if (r != r) return 1;
    *out = r > 0.0 ? 0.0 : r;
    return 0;
}

double log1p_minus(double z) {
    // The series in w converges slowly as z nears -1 (w = -9/11 at z = -0.9), so large |z|
    // subtracts directly.
    if (std::fabs(z) > 0.5) return log_one_plus(z) - z;
    // ln(1 + z) = 2 atanh(w), w = z/(2 + z), and z - 2w = z·w.
    const double w = z / (2.0 + z);
    const double w2 = w * w;
    double power = w * w2, sum = 0.0;
    // These are the odd powers j = 3, 5, ... of w. With |z| <= 1/2 we have |w| <= 1/3, so the
    // terms fall at least ninefold per step and the 1e-17 test ends long before j = 60. z = 0
    // gives w = 0 and a result of 0.
    for (int32_t j = 3; j < 60; j += 2) {
        const double term = power / j;
        sum += term;
        if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
        power *= w2;
    }
    return -z * w + 2.0 * sum;
}

int digamma(double x, double* out) {
    constexpr double PI = 3.141592653589793;
    double s = 0.0;
    if (x < 0.5) {
        // A pole when -x exceeds the int32 range, or when x lies within 1e-12 (relative for |x| >
        // 1) of an integer at or below 0. For example, x = -2 gives floor(2.5) - 2 = 0; small
        // positive x near 0 counts too.
        if (-x > 2147483647.0 || std::fabs(std::floor(0.5 - x) + x) < std::max(1.0, -x) * 1e-12) {
            *out = MISSING_VALUE;
            return 1;
        }
        // Reflection: psi(x) = psi(1 - x) - pi cot(pi x).
        s = -PI * std::cos(PI * x) / std::sin(PI * x);
        x = 1.0 - x;
    }
    double psi;
    if (x < 20.0) {
        // psi(x) = psi(x - 1) + 1/(x - 1) moves x into [1, 2]: x = 3.7 adds 1/2.7 and 1/1.7 to s
        // and leaves 1.7.
        while (x > 2.0) {
            x = x - 1.0;
            s = s + 1.0 / x;
        }
        // Only x in (0.5, 1), given or reflected, takes this one step up.
        while (x < 1.0) {
            s = s - 1.0 / x;
            x = x + 1.0;
        }
        // Rational fit about the positive zero of psi.
        double t = x - 1.4616321449683622;
        double p = ((((((4.6358835743887255e-07 * t + 0.0002457423193842438) * t +
                        0.008905175232167111) * t + 0.10584618401804752) * t +
                      0.5378360457327382) * t + 1.204498326430075) * t +
                    0.9676722454476212);
        double q = (((((5.07487259536148e-05 * t + 0.002693446899164847) * t +
                       0.04399281485507783) * t + 0.31252643484142645) * t +
                     1.067560678680108) * t + 1.7022927992025696);
        // The fit vanishes at t = 0, the zero of psi, so psi there is s alone.
        psi = t * p / (1.0 + t * q) + s;
    } else {
        // From 20 on, the asymptotic series ln x - 1/(2x) minus even powers of 1/x; a reflected x
        // of 20 or more (from x <= -19) also lands here.
        double b = 1.0 / (x * x);
        psi = s - 0.5 / x + std::log(x) -
              b * (0.08333333333333333 +
                   b * (-0.008333333333333333 +
                        b * (0.003968253968253968 +
                             b * (-0.004166666666666666 +
                                  b * (0.007575757575757576 +
                                       b * (-0.0210927960927961 +
                                            b * (0.08333333333333333 - 0.443259803921569 * b)))))));
    }
    *out = psi;
    return 0;
}
