#pragma once
// Final check of a discrete upper-tail quantile: whatever search produced a count, the answer
// is the least count k of the support with P(X > k) <= p, where the count just below the least
// one that reaches p strictly (never further down) counts as reaching it when its tail lies
// within a relative tolerance of p (measured on the smaller tail: P(X > k) against p when
// p <= 1/2, P(X <= k) against 1 - p above) and p lies nearer to its tail than to the next
// one's (on their logarithms): where one count moves the tail by less than the tolerance, p
// is within it of both counts and the strict one is the answer. The check evaluates the tails
// at the count and one below; when the count is not the answer it steps to it (Newton steps
// on the log tail where it has the family's log mass, then doubling steps and halving), so a
// count off by any amount is mended in a few dozen evaluations at most. Tails it already
// holds (given by the caller, or met on the way) are never evaluated twice, and with the log
// mass a count near one it holds costs masses instead of a tail sum.
#include <cstdint>

// Log tails of the caller's distribution at a whole count k of the support: ln P(X <= k) and
// ln P(X > k), each accurate where it is the smaller tail (the other may come as
// log1p(-e^small)). 0, or nonzero when they cannot be had.
using DiscreteTails = int (*)(void* user, double k, double* log_cdf, double* log_sf);
// Log mass ln P(X = k) at a whole count k of the support, accurate relatively to about 1e-14.
// 0, or nonzero when it cannot be had.
using DiscreteLogMass = int (*)(void* user, double k, double* log_pmf);

// Tails at one count.
struct DiscretePoint {
    double k;
    double log_cdf;
    double log_sf;
    bool valid;
};

// Filled by the caller (zero-fill first).
struct DiscreteQuantileCheck {
    double p_upper;      // in: p, the upper-tail probability, in [0, 1]
    double q_lower;      // in: 1 - p where the caller has it more exactly than 1 - p_upper
                         // (a lower-tail target below 2^-53, say); 0: taken as 1 - p_upper
    double tolerance;    // in: relative tolerance of a near point (0: exact comparison)
    double support_lo;   // in: least count of the support
    double support_hi;   // in: greatest count (2147483647 for an unbounded support)
    DiscreteTails tails; // in
    DiscreteLogMass mass;  // in, optional: the log mass, for a count near one held
    double mass_reach;   // in: counts the check carries held tails by masses (0: 8)
    void* user;          // in: the caller's record, handed to tails and mass
    DiscretePoint known[2];  // in, optional: tails the caller already has at these counts
    int32_t evaluations; // out: tail evaluations spent
    int32_t mass_steps;  // out: counts reached from a neighbour by one log mass
    double log_sf;       // out: ln P(X > k) at the answer
    DiscretePoint answer;  // out: tails at the answer
    DiscretePoint below;   // out: tails at the count below the answer (not valid at the
                           // support's low end), as a later check may take them as known
};

// Largest count the check walks to on an unbounded support.
constexpr double DISCRETE_CHECK_COUNT_MAX = 2147483647.0;
// Tail evaluations the check may spend before it gives up.
constexpr int32_t DISCRETE_CHECK_MAX_EVALUATIONS = 160;

// Checks *k (any double; a count outside the support is first held inside it, a missing or
// non-finite one starts from the support's low end) and replaces it by the answer. Returns 0;
// 1 when the tails fail, give no number, or the answer is not reached within the support or
// the evaluation budget (*k unchanged then). 1 - p = 0 gives support_lo without evaluation.
int discrete_check_quantile(DiscreteQuantileCheck* c, double* k);

// The count a real-valued quantile x stands for: the integer just below when x lies within
// tolerance·x above it (within tolerance of 0 absolutely), else the integer above.
double discrete_snap(double x, double tolerance);
