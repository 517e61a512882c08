#pragma once
// Poisson distribution with mean m > 0: log tails and log mass at an integer k, and the
// quantiles from either tail. The tails come from closed forms for k <= 2 and from the gamma
// kernel (ln P(X <= k) = ln Q(k + 1, m)) otherwise; the quantiles from closed forms for the
// answers 0, 1 and 2 and from the discrete quantile search otherwise.
#include <cstdint>

#include "numerics/discrete/discrete_search.hpp"

// Modes of PoissonWork (exact codes, not bits).
constexpr int32_t POISSON_MODE_TAILS = 1;             // log_cdf and log_sf at k
constexpr int32_t POISSON_MODE_MASS = 2;              // log_pmf at k
constexpr int32_t POISSON_MODE_QUANTILE_LOWER = 4;    // least k with P(X <= k) >= p_lower
constexpr int32_t POISSON_MODE_QUANTILE_UPPER = 8;    // least k with P(X > k) <= p_upper
constexpr int32_t POISSON_MODE_MASS_TAILS_SLOPE = 16;  // log mass, log tails, d ln F/dm

// Zero-filled by every caller, which then sets the inputs and mode.
struct PoissonWork {
    int32_t mode;           // in: POISSON_MODE_*
    double p_lower;         // in (mode 4)
    double log_cdf;         // out: ln P(X <= k)
    double log_sf;          // out: ln P(X > k); mode 8: the search's target slot
    double log_pmf;         // out: ln P(X = k)
    double tol;             // in: tolerance of the gamma kernel for the tails
    int32_t k;              // in (1, 2, 16): the point; out (4): the quantile; the search's k
    int32_t upper_quantile; // out (mode 8)
    double lower_quantile;  // out (mode 4): the quantile before snapping
    double mean;            // in: m
    double logit_p_lower;   // out (mode 4): ln(p/(1 - p))
    double p_lower_copy;    // out (mode 4)
    double p_upper;         // in (mode 8)
    double dlogcdf_dmean;   // out (mode 16): -P(X = k)/P(X <= k)
};

// The Poisson kernel. Returns 0; 1 for a mean that is not positive (or no number), a negative
// k, a probability outside (0, 1), a failed search or another mode; or the gamma kernel's
// status. Mode 1 first sets log_sf (and, for k >= 1, log_cdf) to MISSING_VALUE. Mode 2 needs
// m >= 0: a zero mean gives 0 at k = 0 and NUMERIC_LOG_ZERO above. Mode 8 leaves in log_sf and
// k the upper tail and the integer of the search's last evaluation. Both quantiles are
// decided on the smaller tail: mode 4 with p_lower > 1/2 is the upper-tail quantile of
// 1 - p_lower, and the closed forms compare the tail below 1/2.
int poisson_compute(PoissonWork* w);

// Search callbacks (PoissonWork in user): log tails at the search's k_int, logit
// ln F - ln S; value := P(X <= k) for the first, P(X > k) for the second. 0, or 1 when the
// tails fail.
int poisson_search_cdf(QuantileSearchState* s);
int poisson_search_sf(QuantileSearchState* s);

// From this mean on the tails of the final quantile check come from the uniform expansion.
constexpr double POISSON_UNIFORM_MEAN = 1e4;

// ln P(X <= k) and ln P(X > k) by Temme's uniform asymptotic expansion of the incomplete
// gamma function (three terms), for any whole k >= 0 and a mean m large enough that 1/m^3
// is negligible (relative error below 1e-13 from m = 1e4 on); each tail accurate where it
// is the smaller. 0, or 1 for an invalid m or k.
int poisson_log_tails_uniform(double m, double k, double* log_cdf, double* log_sf);

// DiscreteTails of the final quantile check (user: a PoissonWork with mean and tol): the
// uniform expansion from POISSON_UNIFORM_MEAN on, the kernel's log tails below.
int poisson_check_tails(void* user, double k, double* log_cdf, double* log_sf);
// DiscreteLogMass of the check on such a record: ln(m^k e^-m / k!) as the gamma density.
int poisson_check_mass(void* user, double k, double* log_pmf);
