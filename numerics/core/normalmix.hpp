#pragma once
// Mixture of k normal components with weights w, means m and standard deviations s: the logs
// of the distribution function, survival function and density at a point, and quantiles from
// either tail. The component arrays belong to the caller; the kernel normalises the weights
// and may reorder all three arrays in place.
#include <cstdint>

// mode of NormalmixWork: mode AND 6 = 0 asks for the log tails and log density at x; exactly 2
// or 4 for a quantile (any other value with bit 1 or 2 set fails with status 1).
constexpr int32_t NORMALMIX_MODE_TAILS = 0;
constexpr int32_t NORMALMIX_MODE_QUANTILE_LOWER = 2;  // quantile for p_lower
constexpr int32_t NORMALMIX_MODE_QUANTILE_UPPER = 4;  // quantile for p_upper
constexpr int32_t NORMALMIX_MODE_QUANTILE_BITS = 6;

// flags bit 0: the components are validated and normalised (and sorted for a quantile).
constexpr int32_t NORMALMIX_FLAG_READY = 1;

// state: which tail the quantile search works on.
constexpr int32_t NORMALMIX_STATE_LEFT = 1;     // below every mean, ln F
constexpr int32_t NORMALMIX_STATE_BETWEEN = 2;  // between two means, ln F on a bracket
constexpr int32_t NORMALMIX_STATE_RIGHT = 3;    // above every mean, ln S

// The log of zero the evaluation starts its sums from (-2^53).
constexpr double NORMALMIX_LOG_ZERO = -9007199254740992.0;

// Least standard deviation a component is evaluated with (2^-26.5); 0 is floored, not refused.
constexpr double NORMALMIX_MIN_SD = 1.053671212772351e-08;

// Greatest count whose component statuses (up to 10k) fit in an int.
constexpr int32_t NORMALMIX_MAX_COUNT = 214748364;

// Zero-filled by the caller, which then sets mode, the point or probability, count and the
// three arrays.
struct NormalmixWork {
    int32_t flags;        // NORMALMIX_FLAG_READY
    int32_t mode;         // NORMALMIX_MODE_*
    int32_t state;        // NORMALMIX_STATE_* of the last quantile search
    double x;             // in: the point (tails); out: the quantile
    double target;        // work: the log tail probability being matched
    double p_lower;       // in: mode 2
    double p_upper;       // in: mode 4
    int32_t count;        // k
    double* weights;      // k weights, normalised in place
    double* means;        // k means
    double* sds;          // k standard deviations
    double log_cdf;       // out: ln F(x)
    double log_sf;        // out: ln(1 - F(x))
    double log_density;   // out: ln f(x)
};

// Driver. Unless flags has NORMALMIX_FLAG_READY, checks the components (status k + i for the
// first negative weight i, 2k + i for the first negative standard deviation i, 10k when no
// weight is positive), normalises the weights to sum 1 and, for a quantile with k > 1, sorts
// the components by mean; then sets the flag and runs normalmix_quantile (mode AND 6 not 0) or
// normalmix_log_tails. Status 0, a component status, or 1: a quantile mode other than 2 or 4,
// a failed Mills ratio, a failed quantile search, a quantile of no components (k = 0), or a
// count below 0 or above NORMALMIX_MAX_COUNT. k = 0 with mode 0 gives the logs of zero.
int normalmix_compute(NormalmixWork* w);

// log_cdf, log_sf and log_density at x of the normalised components of positive weight,
// each summed in logs from NORMALMIX_LOG_ZERO; the two tails are kept at or below 0. Status 0,
// or 1 when a Mills ratio fails (then all three are MISSING_VALUE).
int normalmix_log_tails(NormalmixWork* w);

// The quantile for p_lower (mode 2) or p_upper (mode 4) of the normalised components sorted by
// ascending mean, in x; state tells the search used. Newton steps on ln F left of all means and
// on ln S right of them, a cubic model of ln F on a bracket between two means; at most 40 steps.
// Where that search fails, or ends at a point whose smaller tail misses the target's by more
// than 1e-4 in the log (a tiny upper tail between two means, which ln F cannot resolve), the
// quantile is solved on the smaller tail itself, on a bracket sure to hold it. Status 0, or 1:
// a bad mode, a failed evaluation, or a quantile beyond the doubles.
int normalmix_quantile(NormalmixWork* w);
