#pragma once
// Small special functions that the distribution kernels lean on: log Gamma and its Stirling
// remainder, log Beta, log binomial coefficient, ln(e^a + e^b), ln(1 - e^l) and digamma.
// ln(1 + x) and e^x - 1 live in log1p_expm1.hpp.
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"

// The logarithm the numerics carry for a probability or density of zero
// (bit pattern 0xDFF0000000000087). Not the density module's LOG_ZERO.
constexpr double NUMERIC_LOG_ZERO = -1.3407807929943e154;

// ln Gamma(x) for x > 0. For x at or below the smallest normal double (every x <= 0 included)
// returns the flag value -99.0, which callers must not pass on as a logarithm.
double log_gamma(double x);

// Stirling-series remainder ln Gamma(x) - ((x - 0.5) ln x - x + ln sqrt(2 pi)), the Bernoulli
// series up to the term in x^-11; meant for x >= 15 or so.
double stirling_correction(double x);

// ln B(a, b); the flag value 99.0 when a <= 0 or b <= 0.
double log_beta(double a, double b);

// ln C(n, k) into *out with status 0; status 1 (out untouched) when n < 0, or k < 0 or k > n.
int log_binomial_coef(int32_t n, int32_t k, double* out);

// ln(e^a + e^b) without overflow. Inline: the series summed in logarithms call it once a term.
inline double log_add_exp(double a, double b) {
    if (a == b) return a + 0.6931471805599453;
    if (a > b) return a + log_one_plus(exp_or_raise(-(a - b)));
    return b + log_one_plus(exp_or_raise(a - b));
}

// ln(1 - e^l) for a log probability l, through log_one_plus(-e^l). NUMERIC_LOG_ZERO where e^l
// rounds to 1 or above (l = 0, |l| below half an ulp of 1, and any l > 0, which rounding in a
// tail can produce); a NaN stays a NaN.
double log_complement(double l);

// One log tail and its complement: l into *log_lower and log_complement(l) into *log_upper when
// is_lower, else the reverse. l is stored as given; callers clamp or reject a tail above 0.
void store_log_tails(double l, bool is_lower, double* log_lower, double* log_upper);

// ln(e^a + sigma e^b) for a log tail a and a log correction b of sign sigma, about the larger
// of the two and clamped to 0 from above: 0 with *out, or 1 when the sum is not positive (a
// series and the tail it corrects disagree beyond rounding) or NaN.
int log_shift(double a, double b, double sigma, double* out);

// ln(1 + z) - z for z >= -1, without the cancellation of the two near z = 0.
double log1p_minus(double z);

// psi(x) = d ln Gamma(x)/dx into *out with status 0; at a pole (x within 1e-12, relatively, of
// a non-positive integer, or x < -2147483647) stores MISSING_VALUE and returns 1.
int digamma(double x, double* out);
