#pragma once
// ln of a tail sum e^g(k0) + e^g(k0 + 1) + ... of a smooth log term g, at a cost that does not
// grow with the length of the tail. The terms are summed one by one while they fall fast or
// vary unevenly; once the log ratio of neighbouring terms is small and negative, the rest is
// Gregory's form of the Euler-Maclaurin sum: the integral of e^g from there on (double-
// exponential quadrature) plus the end corrections from forward differences of the next few
// terms. A term ratio that nears 1 (a tail like k^(-3/2)·e^(-ck) with c small) then costs a few
// hundred evaluations of g, not some 37/c terms.
#include <cstdint>

// g at a real x >= the first count: the log of the term, extended smoothly (analytic near the
// real axis) to real arguments. A value of -infinity or the numerics' log of zero is a zero term.
using LogTermFn = double (*)(void* user, double x);

// Zero-filled by the caller, which sets log_term, user, k0 and what else it needs.
struct LogTailSum {
    LogTermFn log_term;     // in
    void* user;             // in: handed to log_term
    double k0;              // in: the first count of the sum
    int32_t ratios_rise;    // in: 1 where the term ratios rise towards a limit (a convex g), 0
                            // where they fall (a concave g): the largest ratio still to come, which
                            // bounds the rest geometrically, is then the limit or the last ratio
    double log_ratio_limit; // in, where the ratios rise: ln of their limit (at or above 0: no
                            // geometric bound, the rest always by the integral)
    int32_t direct_cap;     // in: terms summed one by one at most (0: LOG_TAIL_DIRECT_CAP)
    double rounding;        // in: absolute rounding of g beyond that of its own size (a g formed
                            // from large terms that cancel), for the end corrections' resolution
    double log_sum;         // out: ln of the sum
    int32_t terms;          // out: terms summed one by one
    int32_t evaluations;    // out: evaluations of g in all
    int32_t integral_levels;  // out: halvings of the quadrature (0: the rest was not integrated)
};

constexpr int32_t LOG_TAIL_DIRECT_CAP = 1 << 20;
// Where the end corrections converge fast: a log ratio of neighbouring terms in
// [-LOG_TAIL_SLOW, 0) makes the k-th forward difference some LOG_TAIL_SLOW^k of a term.
constexpr double LOG_TAIL_SLOW = 0.02;

// Returns 0 with log_sum set; 1 for a g that gives no number, rising terms the sum cannot
// bound, a quadrature that does not settle or the direct cap reached (log_sum unwritten).
int log_tail_sum(LogTailSum* w);
