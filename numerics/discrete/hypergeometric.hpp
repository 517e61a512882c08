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
    double p_upper;     // in: the upper-tail probability 1 - target when the caller has it
                        // exactly (0: taken as 1 - target)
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

// The least count k in [L, U] with P(X > k) <= p, p = p_upper (or 1 - target), where a count
// whose smaller tail lies within a relative tol of p's counts as reaching it; from the start
// near the mean by the final quantile check on the log-space tails (HyperTails). Writes only
// kind, tol, result, support_lo and support_hi. target <= 0 gives L, target >= 1 gives U.
// Status 1 when sample <= 0, pop <= 0, sample > pop or marked > pop (nothing written), or
// when the tails cannot be had (result unwritten).
int hyper_quantile(HyperWork* w);

// Log-space tails of either form, for one population, sample and odds ratio: log masses are
// formed directly (Loader's saddle-point form of the binomial masses, so that no log Gamma of
// a large count cancels), weights are taken relative to the distribution's own mode (the
// last count whose term ratio is at least 1), and every sum runs from its largest term
// outward and stops once a geometric bound from the term ratio puts the rest below the
// resolution of the partial sum. Where the bulk is wide (curvature width of 40 counts and
// more) the walks of 20 widths give way to the weights' continuous form relative to the mode:
// the extended form's normaliser and moments from a grid a third of a width apart (exact up to
// aliasing of e^-178), a tail of either form by Euler-Maclaurin with its integral on
// Gauss-Legendre panels; from 1024 counts the masses too.
// Filled once by hyper_tails_init, then evaluated at any count.
struct HyperTails {
    double pop, marked, sample, odds;  // floored counts, odds ratio
    double lo, hi;                     // support [L, U]
    double mode;
    double log_odds;
    double p, q;      // reference probability of the marked count's binomial mass, at the mode
    double p2, q2;    // of the unmarked count's, with odds p/q over omega (or p2 at the unmarked
                      // count's mode and p following, where that keeps the weights smaller)
    double log_odds_excess;  // ln of the odds the reference means carry over omega (smooth)
    double reference_odds;   // the odds the reference probabilities carry: omega, or where
                             // omega would put one of them near underflow, omega held to
                             // [1e-250, 1e250]
    double log_odds_tilt;    // ln omega - ln reference_odds: each count from the mode tilts
                             // its log weight by this (0 for every omega of normal size)
    int32_t smooth;   // where the bulk is wide, what comes from the weights' continuous form
                      // relative to the mode (else term by term): HYPER_SMOOTH_*, or 0
    double log_total; // ln of the sum of all weights (the normaliser)
    double mean, sd;  // of the distribution
};

// HyperTails.smooth: the tails (central form, whose normaliser is closed), or the
// normaliser, moments, masses and tails (extended form).
constexpr int32_t HYPER_SMOOTH_TAILS = 1;
constexpr int32_t HYPER_SMOOTH_ALL = 2;
// Where the bulk is wide but not very wide: the sums alone (the extended form's normaliser and
// moments, the tails of either form), the masses term by term.
constexpr int32_t HYPER_SMOOTH_SUMS = 3;

// 0, or 1 for counts no population has (as hyper_cdf) or an odds ratio that is not positive
// and finite.
int hyper_tails_init(HyperTails* t, double pop, double marked, double sample, double odds);
// ln P(X = j) for a count j of the support (NUMERIC_LOG_ZERO outside it).
double hyper_log_mass(const HyperTails* t, double j);
// ln P(X <= x) and ln P(X > x) at a count x of the support, each accurate where it is the
// smaller tail; x = U gives 0 and NUMERIC_LOG_ZERO. 0, or 1 for x outside the support.
int hyper_log_tails(const HyperTails* t, double x, double* log_cdf, double* log_sf);
// DiscreteTails of the final quantile check; user is a HyperTails.
int hyper_check_tails(void* user, double k, double* log_cdf, double* log_sf);
