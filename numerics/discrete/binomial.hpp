#pragma once
// Binomial distribution (n trials, success probability theta) and negative binomial
// distribution (failures before the r-th success): log tails and log mass of the binomial, and
// quantiles of either family by inverting its distribution function through the regularized
// incomplete beta function, k treated as a real variable:
//     binomial           P(X <= k) = I_{1-theta}(n - k, k + 1) = 1 - I_theta(k + 1, n - k)
//     negative binomial  P(X <= k) = I_theta(r, k + 1)
#include <cstdint>

// Modes of BinomialWork (exact codes, not bits).
constexpr int32_t BINOMIAL_MODE_TAILS = 1;           // log_cdf and log_sf at k
constexpr int32_t BINOMIAL_MODE_MASS = 2;            // log_pmf at k
constexpr int32_t BINOMIAL_MODE_QUANTILE_LOWER = 4;  // least k with P(X <= k) >= p_lower
constexpr int32_t BINOMIAL_MODE_QUANTILE_UPPER = 8;  // least k with P(X > k) <= p_upper

// Least tolerances of BinomialWork.
constexpr double BINOMIAL_MIN_TOL = 1e-14;
constexpr double BINOMIAL_MIN_INV_TOL = 1e-7;

// BetaDiscreteWork: side, family and the check code it must carry.
constexpr int32_t BETA_DISCRETE_SIDE_LOWER = 0;  // invert at p_lower
constexpr int32_t BETA_DISCRETE_SIDE_UPPER = 1;  // invert at p_upper
constexpr int32_t BETA_DISCRETE_BINOMIAL = 1;
constexpr int32_t BETA_DISCRETE_NEGBINOMIAL = 2;
constexpr int32_t BETA_DISCRETE_CHECK_CODE = 2;
// Least tolerance of the inversion.
constexpr double BETA_DISCRETE_MIN_TOL = 1.110223024625157e-16;
// Secant steps of the inversion.
constexpr int32_t BETA_DISCRETE_MAX_STEPS = 30;

// Zero-filled by its caller.
struct BinomialWork {
    int32_t mode;      // in: BINOMIAL_MODE_*
    double p_lower;    // in (mode 4)
    int32_t k;         // in (modes 1, 2); out (modes 4, 8): the quantile, -1 while not found
    double prob;       // in: theta in [0, 1]
    int32_t n;         // in: trials
    double log_cdf;    // out: ln P(X <= k)
    double log_sf;     // out: ln P(X > k)
    double log_pmf;    // out: ln P(X = k)
    double tol;        // in: tolerance of the beta kernel for the tails; raised to 1e-14
    double inv_tol;    // in: convergence tolerance of the inversion; raised to 1e-7
    double p_upper;    // in (mode 8)
};

// Zero-filled by its caller.
struct BetaDiscreteWork {
    int32_t side;        // BETA_DISCRETE_SIDE_*
    int32_t family;      // BETA_DISCRETE_BINOMIAL or BETA_DISCRETE_NEGBINOMIAL
    int32_t check_code;  // must be BETA_DISCRETE_CHECK_CODE
    double p_lower;      // in (side 0); after a binomial solution found by iteration:
                         // P(X <= x) at the solution (either side)
    double p_upper;      // in (side 1)
    double n;            // binomial: trials n; negative binomial: successes r
    double x;            // out: the real-valued quantile
    double prob;         // theta
    double tol;          // convergence tolerance; raised on entry to BETA_DISCRETE_MIN_TOL
    double p_lower_copy; // out (side 0): a copy of p_lower
};

// The binomial kernel. Mode 1: log_cdf and log_sf at k (0 <= k <= n). Mode 2: log_pmf at k.
// Modes 4 and 8: k := the least integer whose lower tail reaches p_lower (mode 4) or whose
// upper tail is at most p_upper (mode 8), never above n; with theta = 1 the answer is n, but
// max(n - 1, 0) for p_lower = 0 or p_upper = 1. Returns 0; 1 for theta outside [0, 1], a
// negative n, k outside [0, n] (mode 1), a probability outside [0, 1], another mode, or a
// failed inversion (then k = -1); or the beta kernel's or log_binomial_coef's status, with
// the logs it should have given set to MISSING_VALUE.
int binomial_compute(BinomialWork* w);

// Loader's saddle-point pieces of the binomial mass. ln n! - ((n + 1/2) ln n - n +
// ln sqrt(2 pi)) for n >= 1 (and real n > 0 below 15 through log Gamma).
double stirling_error(double n);
// x ln(x/m) + m - x without cancellation near x = m.
double deviance_term(double x, double m);
// ln(C(n, x) p^x q^(n - x)) in saddle-point form for real 0 <= x <= n, q = 1 - p: no log
// Gamma of n appears, so the result carries no rounding of the size of n ln n.
double log_binomial_mass(double x, double n, double p, double q);

// ln P(X = k) of the binomial (n, theta) for 0 < theta < 1 and 0 <= k <= n into *out: the
// log binomial coefficient plus the two log powers, or the saddle-point form where those
// terms are so much larger than their sum that their rounding would show. 0, or
// log_binomial_coef's status (out untouched).
int binomial_log_mass(int32_t n, int32_t k, double theta, double* out);

// ln P(X = k) of the negative binomial (failures before the r-th success, real r > 0) for
// 0 < theta < 1 and a whole k >= 1: r ln theta + k ln(1 - theta) - ln k - ln B(k, r), or the
// saddle-point form ln(r/(r + k)) + ln b(r; r + k, theta) where those terms cancel.
double negbinomial_log_mass(double k, double r, double theta);

// Real-valued quantile x of either family from the logit of its lower tail, by a secant of at
// most BETA_DISCRETE_MAX_STEPS steps that stops once a step is below max(x, 1)·tol; the caller
// snaps x to an integer. A binomial answer lies in [0, n]. Returns 0, or 1 for a check code,
// family or side not accepted, a failed beta evaluation, equal or unusable secant ordinates,
// or no convergence (x unchanged then).
int beta_discrete_quantile(BetaDiscreteWork* w);

// The final check of a discrete quantile from an inversion: from the count *k (snapped from
// the real answer), steps to the least count meeting the definition on w's side, P(X > k) <=
// p_upper (side 1) or P(X <= k) >= p_lower_copy (side 0), with tails from the beta kernel at its
// least tolerance, galloping by doubling steps and then bisecting (at most 128 tails). w is the
// inversion's record (family, n, prob, side and its probability). Counts from 2^52, not all
// doubles, stand as given. Returns 0 with *k, or 1 when a tail fails or the steps run out.
int beta_discrete_settle(const BetaDiscreteWork* w, double* k);
