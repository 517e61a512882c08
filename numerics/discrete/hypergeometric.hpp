#pragma once
// Hypergeometric distribution: the number X of marked items in a sample of n drawn without
// replacement from N items of which K are marked, support [L, U] with L = max(0, n + K - N)
// and U = min(n, K). The extended (Fisher noncentral) form weights each value j by omega^j
// for an odds ratio omega > 0; omega = 1 is the central form. Distribution functions of both
// forms, and the least integer whose distribution function reaches a target.
#include <cstdint>

// HyperWork.kind: the extended form (reads odds); any other value is the central form.
constexpr int32_t HYPER_KIND_EXTENDED = 1;
// What an extended request with odds exactly 1 is rewritten to.
constexpr int32_t HYPER_KIND_CENTRAL = 2;
// Tolerance used when HyperWork.tol is 0 or less.
constexpr double HYPER_DEFAULT_TOL = 1e-12;
// Evaluations the quantile may spend retrying an end of the support, and in its bisection.
constexpr int32_t HYPER_MAX_END_RETRIES = 53;
constexpr int32_t HYPER_MAX_BISECTION_EVALS = 54;

// Filled by the quantile handler.
struct HyperWork {
    int32_t tag;        // set to 2 by the caller; not read
    int32_t kind;       // HYPER_KIND_EXTENDED, else central; extended with odds 1 -> central
    double tol;         // relative tolerance on the distribution function; <= 0 -> 1e-12
    double target;      // the lower-tail probability to reach
    double result;      // out: the quantile
    double pop;         // N
    double sample;      // n
    double marked;      // K
    double odds;        // omega (extended form)
    double support_lo;  // out: L
    double support_hi;  // out: U
};

// P(X <= x) of the central form into *out; status 0. All four arguments are floored first;
// K and n play symmetric roles. Status 1 and MISSING_VALUE when N <= 0, N > 2147483647,
// K < 0, n < 0, K > N, n > N, or x outside [L, U]. x = U gives exactly 1. Summation runs from
// x toward L on the short side of the mode; a leading term below e^-708.3964185 gives 0
// (or 1 after complementing) without summation.
int hyper_cdf(double pop, double marked, double sample, double x, double* out);

// P(X <= x) of the extended form with odds ratio omega into *out; the failures of hyper_cdf
// and also omega <= 0 give status 1 and MISSING_VALUE. Terms are weighted relative to the
// mode and summed outward from it to relative 1.110223024625157e-16; a point above the mode
// is evaluated through the complementary variable U - X (odds 1/omega).
int hyper_extended_cdf(double pop, double marked, double sample, double x, double odds,
                       double* out);

// The least integer k in [L, U] whose distribution function F(k) reaches target p, where
// F reaches p when tol·p > |F - p| or F > p with F(k - 1) < p; by integer bisection on the
// central or extended form. Writes only kind, tol, result, support_lo and support_hi.
// Status 1 when sample <= 0, pop <= 0, sample > pop or marked > pop (nothing written), when
// an evaluation fails (result unwritten), or when the bisection runs out of its 54
// evaluations (result written).
int hyper_quantile(HyperWork* w);
