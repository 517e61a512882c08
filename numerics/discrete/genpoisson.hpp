#pragma once
// Generalized Poisson distribution with theta > 0 and 0 <= eta < 1:
//     P(X = x) = theta (theta + eta x)^(x-1) e^(-theta - eta x) / x!,  x = 0, 1, 2, ...
// Mass, moments, mode, both tails (sums of masses in log space grown outward from the
// largest term) and the quantiles from either tail (closed forms for 0 and 1, the discrete
// quantile search beyond). An eta too small to be told from 0 hands every request to the
// Poisson kernel with mean theta, its masses corrected by the factor it leaves out, and its
// quantiles redone on the generalized masses where that factor would move them (theta < 1).
#include <cstdint>

#include "numerics/discrete/discrete_search.hpp"

// Request flags of GenpoissonWork (any combination; the four tail bits are equivalent).
constexpr int32_t GENPOISSON_MASS = 1;
constexpr int32_t GENPOISSON_CDF = 2;
constexpr int32_t GENPOISSON_SF = 4;
constexpr int32_t GENPOISSON_LOG_MASS = 8;
constexpr int32_t GENPOISSON_LOG_CDF = 0x10;
constexpr int32_t GENPOISSON_LOG_SF = 0x20;
constexpr int32_t GENPOISSON_LOWER_QUANTILE = 0x40;  // least k with P(X <= k) >= p
constexpr int32_t GENPOISSON_UPPER_QUANTILE = 0x80;  // least k with P(X > k) <= p
// With any of the above: the generalized masses even below GENPOISSON_ETA_MIN (set by the
// quantiles where eta x rivals theta at the counts that decide them).
constexpr int32_t GENPOISSON_CORRECTED = 0x100;

constexpr int32_t GENPOISSON_TAIL_FLAGS =
    GENPOISSON_CDF | GENPOISSON_SF | GENPOISSON_LOG_CDF | GENPOISSON_LOG_SF;

// Below this eta the distribution is the Poisson with mean theta.
constexpr double GENPOISSON_ETA_MIN = 1.110223024625157e-16;
constexpr double GENPOISSON_ETA_MAX = 0.9999999999999999;
// Terms of a tail sum (one-sided) or passes (two-sided).
constexpr int32_t GENPOISSON_SUM_CAP = 30000;
// Terms of the one-sided upper-tail sum, which stops by a bound on its remainder instead.
constexpr int32_t GENPOISSON_UPPER_SUM_CAP = 1 << 21;

// Zero-filled by every caller, which then sets x, theta, eta, p and flags.
struct GenpoissonWork {
    double x;               // in: the point of the mass and the tails
    double theta;           // in
    double eta;             // in
    double p;               // in: probability of the quantile requests
    int32_t flags;          // in: GENPOISSON_* requests
    double cdf;             // out: P(X <= x)
    double sf;              // out: P(X > x)
    double pmf;             // out: P(X = x)
    double log_cdf;
    double log_sf;          // during the upper-quantile search also its target slot
    double log_pmf;
    double mean;            // theta/(1 - eta)
    double var;             // theta/(1 - eta)^3
    double sd;
    double lower_quantile;
    double upper_quantile;
    double mode_int;        // the mode, a non-negative integer value
};

// The kernel. The mass at floor(x), the moments and the mode are computed on every call (the
// Poisson route writes neither moments nor mode); a non-integral x with flag 1 or 8 then gets
// pmf 0 and log_pmf NUMERIC_LOG_ZERO. Returns 0; 1 for theta, eta or x outside their ranges
// (theta < 0, eta outside [0, GENPOISSON_ETA_MAX], x < 0, any of them no finite number, or
// theta = 0 with eta above GENPOISSON_ETA_MIN; nothing written) or a failed Poisson step;
// 2 for a tail sum not finished within GENPOISSON_SUM_CAP (the four tail outputs unwritten,
// the quantile steps still run) or a failed quantile step (returned at once). A lower-tail
// p above 1/2 is searched as the upper tail of 1 - p; the upper quantile's closed forms for 0
// and 1 compare the upper tails themselves.
int genpoisson_compute(GenpoissonWork* w);

// Search callbacks: the tails at the search's k_int for the theta and eta of the record in
// user, on a local record; return that computation's status.
// Form 0: value := P(X <= k).
int genpoisson_search_cdf(QuantileSearchState* s);
// Form 0: value := (ln P(X <= k) + theta)/theta, for lower-tail targets below 2^-26.5.
int genpoisson_search_logcdf(QuantileSearchState* s);
// Form 1: *target_slot := ln P(X > k), logit := ln F - ln S.
int genpoisson_search_logsf(QuantileSearchState* s);
// Kept in the search's init slot: start := mode_int of the record in user. Returns 0.
int genpoisson_search_start(QuantileSearchState* s);

// DiscreteLogMass of the final quantile check (user: a GenpoissonWork with theta and eta):
// ln P(X = k).
int genpoisson_check_mass(void* user, double k, double* log_pmf);
