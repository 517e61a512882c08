#pragma once
// ln I_nu(x), the logarithm of the modified Bessel function of the first kind of real order
// nu >= 0 at x >= 0, without overflow for large arguments and orders. The driver chooses
// among the power series, a backward recurrence in the order started either from two series
// or from two uniform (Debye) expansions, the large-argument (Hankel) expansion, and the
// Debye expansion at the order itself.
#include <cstdint>

// output_form: the logarithm, the only form there is.
constexpr int32_t BESSEL_I_OUTPUT_LOG = 2;

// Coefficients of the Debye polynomials u_1 ... u_11 of I_nu(nu z) ~ e^(nu eta) /
// sqrt(2 pi nu s) * sum u_k(p)/nu^k, s = sqrt(1 + z^2), p = 1/s: u_k has the k + 1
// coefficients of p^k, p^(k+2), ..., p^(3k), stored by k and then by rising power.
constexpr int32_t BESSEL_I_DEBYE_TERMS = 11;
extern const double debye_coefficients[77];

// Zero-filled by the caller, which then sets x, order and output_form.
struct BesselIWork {
    double x;              // in: argument
    double half_x;         // work: x/2
    double half_x_sq;      // work: (x/2)^2
    double order;          // in: nu
    double order_frac;     // work: nu - trunc(nu)
    double two_over_x;     // work: 2/x, the recurrence's step of its factor 2 mu/x
    double work_order;     // work: order of the series or expansion being evaluated
    double log_upper;      // work: log at the upper starting order of the recurrence
    double log_lower;      // work: log at the lower starting order
    double result;         // out: ln I_nu(x)
    int32_t order_int;     // work: trunc(nu)
    int32_t start_index;   // work: integer part of the recurrence's (lower) starting order
    int32_t scaled_form;   // work: 1 when the large-argument expansion gave the value
    int32_t output_form;   // in: BESSEL_I_OUTPUT_LOG
    int32_t not_converged; // out: 1 when a series or expansion reached its term cap
};

// Driver: ln I_order(x) into w->result. Returns w->not_converged: 0, or 1 when a series or
// the large-argument expansion reached its term cap (the value is still stored) or the
// arguments are invalid: order or x negative, NaN or infinite, with result -DBL_MAX.
// At x = 0 the result is 0 for order 0 and NUMERIC_LOG_ZERO otherwise.
int bessel_i_log(BesselIWork* w);

// ln I_mu(x) by the power series at order mu (at most 100 terms) into *value; sets
// work_order. Returns 1, with not_converged set, when the stop came at the 99th term or later.
int bessel_i_series(BesselIWork* w, double mu, double* value);

// ln I_mu(x) by the Debye expansion at order mu (eleven terms, meant for mu >= 35) into
// *value; sets work_order. Returns 0.
int bessel_i_debye(BesselIWork* w, double mu, double* value);

// ln I_order(x) by backward recurrence from log_upper at start_index + order_frac + 1 and
// log_lower at start_index + order_frac down to the order, in doubles rescaled by powers of
// two. Returns 0.
int bessel_i_recurrence(BesselIWork* w, double* value);

// ln I_order(x) by the large-argument expansion (at most 50 terms) into *value; sets
// scaled_form. Returns 1, with not_converged set, when it reached the cap.
int bessel_i_large_x(BesselIWork* w, double* value);
