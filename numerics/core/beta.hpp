#pragma once
// Beta distribution with shapes a and b on [0, 1]: log tails ln I_x(a, b) and
// ln(1 - I_x(a, b)) by a continued fraction, log density, and quantiles from either tail by a
// Newton-Halley iteration with a secant fallback on a double-logarithmic scale.
#include <cstdint>

// Mode bits of BetaWork. Bit 1 alone decides when set; else bit 8, else bit 4; else bit 2.
// A mode of 0 is written back as 1.
constexpr int32_t BETA_MODE_TAILS = 1;           // log tails (and log density) at x
constexpr int32_t BETA_MODE_DENSITY = 2;         // log density at x
constexpr int32_t BETA_MODE_QUANTILE_LOWER = 4;  // quantile from p_lower
constexpr int32_t BETA_MODE_QUANTILE_UPPER = 8;  // quantile from p_upper

// Least tolerance of the continued fraction.
constexpr double BETA_MIN_TOL = 5.551115123125785e-16;

// bound: where the fallback clamped its last point.
constexpr uint8_t BETA_BOUND_LOW = 1;
constexpr uint8_t BETA_BOUND_HIGH = 2;

// Zero-filled by its callers, which set the inputs and mode.
struct BetaWork {
    int32_t mode;
    double x;             // in: the point; out: the quantile
    double a, b;          // in: shapes
    double log_lower;     // out: ln I_x(a, b)
    double log_upper;     // out: ln(1 - I_x(a, b))
    double log_density;   // out: ln f(x)
    double tol;           // in: relative tolerance of the continued fraction
    double cf_value;      // work: last continued-fraction value, then the final log tail
    double complement;    // work: 1 - x' of the working point
    double first_shape;   // work: a - 1, or the working first shape while it is shifted
    double shape_sum;     // work: sum of the working shapes
    double saved_x, saved_a, saved_b;  // work: inputs restored by the tail routine
    double p_lower;       // in: lower-tail probability (bit 4); 1 - p_upper after bit 8
    int32_t shifted;      // work: the working first shape was raised by 1
    int32_t swapped;      // work: the tail routine works with 1 - x and the shapes exchanged
    int32_t halley;       // work: both working shapes exceed 1
    double g_tol;         // work: 1e-7, the fallback's tolerance on its variable
    double start;         // work: the Newton start value w0
    double target;        // work: the probability of the working tail
    double p_upper;       // in: upper-tail probability (bit 8)
    double work_p, work_q;  // work: the quantile's working shapes
    uint8_t bound;        // work: BETA_BOUND_* when the fallback clamped its point
    uint8_t quantile_swapped;  // work: the quantile works on the upper tail, returns 1 - w
    double x_lo, x_hi;    // work: 2.225073858507202e-293 and 0.999999999999889
    double target_log;    // work: ln of the lower-tail probability sought
    double p_at_lo, p_at_hi;  // work: I at x_lo and x_hi
};

// Driver: dispatches on mode. Returns 0, or 1 on invalid shapes or arguments, a quantile
// outside [x_lo, x_hi] or an exhausted search.
int beta_compute(BetaWork* w);

// The quantile of shapes (a, b) at probability p of the tail that mode names
// (BETA_MODE_QUANTILE_UPPER or _LOWER), at tolerance 1e-12: true with *x, false where the
// request fails or gives no point inside (0, 1).
bool beta_quantile_point(int32_t mode, double a, double b, double p, double* x);

// log_lower, log_upper and log_density at w->x; x, a and b are as they were on return.
// Returns 0, or 1 on invalid input or when the continued fraction does not settle within its
// 399 steps (near the mean of shapes from about 1e5).
int beta_tail_log(BetaWork* w);

// Secant on g = -ln(-ln x) against the logit of the lower tail, for when Newton fails;
// called after the quantile set-up. Returns 0 with x, or 1.
int beta_quantile_fallback(BetaWork* w);

// ln x of the lower-tail quantile x of shapes a, b for ln I = log_p_lower where the leading
// term of I, x^a/(a B(a, b)), is exact in doubles ((1 + |1 - b|) x below 1e-17) and either
// the quantile lies below the iteration's range (2.2e-293) or a is below 1 and I at least
// 1e-3 (the iteration takes those to its tolerance over a). ln(a B(a, b)), of the size of a for a tiny a, is formed
// without the cancellation of ln a against ln B. 0 with ln x, 1 elsewhere.
int beta_log_quantile_leading_term(double a, double b, double log_p_lower, double* log_x);

// ln f(x) for shapes a, b into *out. Status 1 when x is outside [0, 1] or a or b is not
// positive. At x = 0 the result is ln b for a = 1, at x = 1 ln a for b = 1, and MISSING_VALUE
// at an end otherwise (status 0).
int beta_log_density(double x, double a, double b, double* out);

// ln I_x(a, b) and ln(1 - I_x(a, b)) by the uniform asymptotic expansion of the incomplete
// beta ratio in the shapes' size (Temme), for min(a, b) >= 100 and x within the reach of its
// series about the centre a/(a + b) (|u|·max(sqrt(b/a), sqrt(a/b))/sqrt(a + b) <= 0.6, u the
// normal deviate of x); the tail routine uses it where the continued fraction is slow or does
// not settle. Returns 0 with both logs, or 1 outside that reach (the logs untouched).
int beta_tail_asymptotic(double x, double a, double b, double* log_lower, double* log_upper);

// ln I_x(m, M) and ln(1 - I_x(m, M)) for a shape M huge beside m, from the gamma kernel: with
// u = -ln(1 - x) and M' = M + (m - 1)/2, the density of v = M'u is exactly proportional to
// v^(m-1) e^-v (sinh(u/2)/(u/2))^(m-1), whose last factor is 1 + (m - 1)u^2/24 + O(m^2 u^4), so
// I_x(m, M) = [P(m, v) + c P(m + 2, v)]/(1 + c), c = m(m + 1)(m - 1)/(24 M'^2). Takes v (which
// callers may form without x itself). Returns 0 with both logs, or 1 where the neglected terms
// may exceed 2^-60 relatively (or the gamma kernel fails).
int beta_gamma_form_tails(double m, double big, double v, double* log_lower, double* log_upper);

// The same at x for shapes a and b, either the huge one, where max(a, b) exceeds
// (2^31 - 1)/2. Returns 0 with both logs, or 1.
int beta_tail_gamma_form(double x, double a, double b, double* log_lower, double* log_upper);
