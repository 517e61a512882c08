#pragma once
// Tweedie distribution with power p >= 1, mean mu > 0 and dispersion phi > 0 (variance
// phi * mu^p): p = 1 scaled Poisson, 1 < p < 2 compound Poisson-gamma with a mass at zero,
// p = 2 gamma, p > 2 positive stable-type. Every density method works on the unit problem:
// the density f* at 1 of the mean-1 variable with dispersion phi' = phi / y^(2 - p), and
//   ln f(y) = ln f*(phi') - ln y - d(y, mu) / (2 phi)
// with d the unit deviance.
#include <cmath>
#include <cstdint>

#include "numerics/core/integrator.hpp"
#include "numerics/core/quantile_solver.hpp"

struct GaussRuleWork;

// Request bits of TweedieWork::flags.
constexpr int32_t TWEEDIE_DENSITY = 0x1;             // density and log density at y
constexpr int32_t TWEEDIE_D_DISPERSION = 0x2;        // d/dphi of density and log density
constexpr int32_t TWEEDIE_D_MEAN = 0x4;              // d/dmu
constexpr int32_t TWEEDIE_D_POWER = 0x8;             // d/dp
constexpr int32_t TWEEDIE_CDF = 0x10;                // F(y) and both log tails
constexpr int32_t TWEEDIE_CDF_D_DISPERSION = 0x20;   // dF/dphi
constexpr int32_t TWEEDIE_CDF_D_MEAN = 0x40;         // dF/dmu
constexpr int32_t TWEEDIE_CDF_D_POWER = 0x80;        // dF/dp
constexpr int32_t TWEEDIE_TAILS = 0x100;             // both tails at y
constexpr int32_t TWEEDIE_LOWER_QUANTILE = 0x200;    // least x with F(x) >= density
constexpr int32_t TWEEDIE_UPPER_QUANTILE = 0x400;    // x with S(x) = density

// Density methods (TweedieWork::method).
constexpr int32_t TWEEDIE_METHOD_ZERO = 0;           // y = 0: the point mass at zero
constexpr int32_t TWEEDIE_METHOD_SERIES_BELOW = 1;   // Poisson-gamma series, p < 2
constexpr int32_t TWEEDIE_METHOD_SERIES_ABOVE = 2;   // alternating series, p > 2, large phi'
constexpr int32_t TWEEDIE_METHOD_INVERSION = 3;      // Fourier inversion (fit for p >= 2.001)
constexpr int32_t TWEEDIE_METHOD_NEAR_TWO = 4;       // interpolation in p across the window
constexpr int32_t TWEEDIE_METHOD_GAMMA = 5;          // p = 2
constexpr int32_t TWEEDIE_METHOD_GRID = 6;           // stored grids

// Statuses of tweedie_compute besides 0.
constexpr int TWEEDIE_METHOD_FAILED = 1;        // density method, deviance or gamma density
constexpr int TWEEDIE_DERIVATIVE_FAILED = 2;    // score failed, or derivatives asked at p = 1
constexpr int TWEEDIE_BAD_POWER = 3;            // p < 1
constexpr int TWEEDIE_BAD_DISPERSION = 4;       // phi <= 0
constexpr int TWEEDIE_BAD_MEAN = 5;             // mu <= 0
constexpr int TWEEDIE_CDF_FAILED = 8;           // distribution function (or Poisson at p = 1)
constexpr int TWEEDIE_LOWER_QUANTILE_FAILED = 10;  // also: gamma upper quantile at p = 2
constexpr int TWEEDIE_UPPER_QUANTILE_FAILED = 11;
constexpr int TWEEDIE_CDF_D_POWER_FAILED = 12;
constexpr int TWEEDIE_CDF_D_DISPERSION_FAILED = 13;
constexpr int TWEEDIE_CDF_D_MEAN_FAILED = 14;
constexpr int TWEEDIE_LOWER_CHECK_FAILED = 15;
constexpr int TWEEDIE_LOWER_CHECK_FAILED_NEAR_TWO = 16;  // |p - 2| < 0.1
constexpr int TWEEDIE_UPPER_CHECK_FAILED = 17;
constexpr int TWEEDIE_UPPER_CHECK_FAILED_NEAR_TWO = 18;  // |p - 2| < 0.1
constexpr int TWEEDIE_DISPERSION_OVERFLOW = 19;  // ln phi + (p - 2) ln y > 709.78...

// Half-width of the interpolation window around p = 2 when window is 0.
constexpr double TWEEDIE_DEFAULT_WINDOW = 0.08;

// Work record. Zero-filled by its owner; sub-evaluations copy it whole, change the copy and
// run the driver on the copy. The fields from unit_density on are working fields.
struct TweedieWork {
    double y;                      // point of density and distribution function
    int32_t index;                 // vector mode: element index
    double power;                  // p >= 1
    double mean;                   // mu
    double dispersion;             // phi
    int32_t flags;                 // TWEEDIE_* request bits
    double tolerance;              // series cut-off and inversion tolerance; <= 0: defaults
    int32_t method;                // out: TWEEDIE_METHOD_*
    const double* y_values;        // vector mode: points
    int32_t vector_mode;           // non-zero: vector mode
    uint8_t no_fit_cache;          // non-zero: the inversion never uses its small-phi' fit
    uint8_t keep_fit;              // non-zero: reuse an existing fit at any power
    double density;                // out: density (mass at p = 1); in: quantile probability
    double log_density;            // out; also the quantile searches' value slot
    double cdf;
    double log_cdf;
    double cdf_dpower;
    double cdf_ddispersion;
    double cdf_dmean;
    double sf;
    double log_sf;
    double lower_quantile;
    double upper_quantile;
    double density_dpower;
    double density_dmean;
    double density_ddispersion;
    double log_density_dpower;
    double log_density_ddispersion;
    double log_density_dmean;
    double deviance;               // unit deviance d(y, mu)
    double deviance_dpower;
    double deviance_dmean;
    // Working fields.
    double unit_density;           // f*(phi')
    double log_unit_density;
    double unit_density_dpower;
    double unit_density_ddispersion;
    double log_unit_density_dpower;
    double log_unit_density_ddispersion;
    const double* unit_density_values;      // vector mode
    const double* log_unit_density_values;  // vector mode
    double deviance_factor;        // exp(-d / (2 phi))
    double log_deviance_factor;    // -d / (2 phi)
    double deviance_factor_dpower;
    double deviance_factor_dmean;
    double deviance_factor_ddispersion;
    double log_series_sum;         // ln of the Poisson-gamma series sum
    double log_series_moment;      // ln of the series sum weighted by the term index
    double alpha;                  // (2 - p) / (1 - p)
    double phase_angle;            // inversion scratch: arctan z
    double modulus_root;           // inversion scratch: (1 + z^2)^(-1/2)
    double unit_dispersion;        // phi' = phi / y^(2 - p); phi at y = 0
    double zero_mass;              // exp(-1 / ((2 - p) phi')), p < 2 only
    double modulus_power;          // inversion scratch: modulus_root^alpha
    double panel_width;            // inversion: width of the last panel
    double window;                 // half-width of the window around 2; 0 means 0.08
    double fit_power;              // small-dispersion fit: its power
    double fit_a, fit_b, fit_c;    // L(phi') = a + b / (1 + c phi')
    double fit_a_shifted, fit_b_shifted, fit_c_shifted;  // the fit at power + 1e-4
    double fit_power_shifted;      // unshifted power of the shifted fit
    int32_t series_first;          // least index kept by the Poisson-gamma series
    int32_t series_last;           // greatest index kept
    uint8_t no_grid;               // non-zero: never use the stored grids
    IntegratorWork integrator;     // the distribution function's integrator
    // Above power 10, where the distribution function integrates the density: the inversion
    // at Chebyshev nodes of phi' in [0, 0.14/(p - 2)], made once per power and carried back
    // from the copies like the fit, read by interpolation (set by the distribution function).
    uint8_t use_inversion_table;
    // (the same table fields hold the wide-dispersion table of a power above 2 up to 2.1.)
    // Non-zero on the copies that the distribution function's integral of the density makes.
    uint8_t inside_distribution;
    double table_power;            // power of the stored table; 0: none
    double table_values[24];       // f* sqrt(phi') at the nodes
    // Work bound of one call: the units left to the outermost driver call and every copy made
    // under it (they share the counter); null outside a driver call. Once spent, every step
    // that counts work fails, so that no answer is assembled from a cut-short sum.
    int64_t* work_left;
    // phi / mu^(2 - p) of the record while the distribution function's inversion integral runs
    // (0 otherwise): one power a call rather than one a point.
    double inversion_psi;
    // The upper quantile's solver: the point whose smaller tail came closest to its target in
    // the log, neither tail rounded to 1 there (0: none), and that distance.
    double search_x;
    double search_gap;
    // The upper quantile's searches: the tails at the points they evaluated last (on the
    // record the search runs on; null elsewhere), so that no point is evaluated twice running
    // (the solver's answer at the final check, its last point at the start of the search in
    // ln x).
    struct TweedieTailMemo* tail_memo;
    // Set by the upper quantile where its search reads S alone (ln F only where S is below
    // 1 in double): a tails request may then answer S = 1 from a bound on F where F is 0 in
    // double, without the value of ln F.
    uint8_t upper_tail_only;
    // Set by the upper quantile of a probability above 1/2 once its solver is done, for the
    // search in ln x and the final check, which read the lower tail: below the mean where the
    // bound on F is small, the tails come from the integral over [0, y] alone (S as 1 - F, the
    // more accurate there), and inside the window around 2 from F at p itself.
    uint8_t lower_tail_sought;
    // The parts of the alternating series' terms that depend on k and the power alone, kept
    // for the outermost driver call and every copy made under it (null outside a call).
    struct TweedieTermCache* term_cache;
    // ln y at y = log_y_of and ln phi at phi = log_dispersion_of (0: none), kept inside a driver
    // call (reset by the outermost one): the checks, the deviance and the density of one point
    // each take ln y.
    double log_y_of;
    double log_y;
    double log_dispersion_of;
    double log_dispersion;
    // The density integrals' evaluation ahead (set while integrate_density runs on this
    // record; null elsewhere and on the copies made for its points).
    struct TweedieDensityAhead* density_ahead;
    uint8_t no_density_ahead;      // non-zero: the density integrals take one point at a time
    // The deviance's terms in mu and p alone, at deviance_key_mean and deviance_key_power
    // (0: none), carried back from the copies like the fit: an integral of the density calls
    // the deviance at every point with one mean and power.
    double deviance_key_mean;
    double deviance_key_power;
    double deviance_log_mean;      // ln mu
    double deviance_log_r1;        // ln(p - 1) in its one-plus form
    double deviance_r1_mean;       // mu^(1-p) / (p - 1)
    double deviance_log_r2;        // ln|p - 2| in its one-plus form
    double deviance_r2_mean;       // mu^(2-p) / (2-p)
};

// Terms k = 1 ... TWEEDIE_TERM_CACHE_SIZE - 1 of the alternating series at one alpha (the
// first series of the call that asks claims it; 0: unclaimed): ln Gamma(1 + alpha k),
// ln Gamma(1 + k), ln|sin(-pi k alpha)| and the term's sign, each formed as the series forms
// it, filled upward on demand (entries below filled are set).
constexpr int32_t TWEEDIE_TERM_CACHE_SIZE = 160;
struct TweedieTermCache {
    double alpha;
    int32_t filled;
    // ln(p - 1), ln(p - 2) and 1/(1 - p) - 1/(2 - p) of the series at power_terms_of (0: none).
    double power_terms_of;
    double log_power_less_one;
    double log_power_less_two;
    double exponent_factor;
    double log_gamma_alpha[TWEEDIE_TERM_CACHE_SIZE];
    double log_gamma_int[TWEEDIE_TERM_CACHE_SIZE];
    double log_sine[TWEEDIE_TERM_CACHE_SIZE];
    int32_t sign[TWEEDIE_TERM_CACHE_SIZE];
};

// A density integral's points evaluated ahead, beside the point asked for: the next points
// the integrator will ask for, predicted from its record (the transformed variable of the last
// point times the pass's factor), and their results, which serve the next calls where their
// points are those (any other point is evaluated as it comes).
constexpr int32_t TWEEDIE_AHEAD_POINTS = 2;
struct TweedieDensityAhead {
    int32_t count;       // results held: first ... count - 1
    int32_t first;       // the next one to serve
    double x[TWEEDIE_AHEAD_POINTS];
    int32_t status[TWEEDIE_AHEAD_POINTS];  // the driver's status at x
    int64_t units[TWEEDIE_AHEAD_POINTS];   // the work units its evaluation spent
    uint8_t has_next;    // next_t, next_x and factor hold the prediction
    double next_t;       // transformed variable of the predicted point, and the point
    double next_x;
    double factor;       // the factor from one point of the pass to the next
    TweedieWork record[TWEEDIE_AHEAD_POINTS];  // the copies evaluated at x
};

// Tails at the last few points of a search, newest at next - 1 (mod the size).
constexpr int32_t TWEEDIE_TAIL_MEMO_SIZE = 4;
struct TweedieTailMemo {
    double x[TWEEDIE_TAIL_MEMO_SIZE];
    double sf[TWEEDIE_TAIL_MEMO_SIZE];
    double cdf[TWEEDIE_TAIL_MEMO_SIZE];
    double log_sf[TWEEDIE_TAIL_MEMO_SIZE];
    double log_cdf[TWEEDIE_TAIL_MEMO_SIZE];
    uint8_t upper_tail_only[TWEEDIE_TAIL_MEMO_SIZE];  // as it was at the evaluation
    int32_t count;
};

constexpr int32_t TWEEDIE_TABLE_NODES = 24;
// Units of work one outermost driver call may spend, a unit being about 50 ns of CPU time
// (a term of the Poisson-gamma series): some 50 ms in all.
constexpr int64_t TWEEDIE_WORK_BUDGET = 1400000;
// Work units of the counted steps.
constexpr int64_t TWEEDIE_UNITS_DENSITY = 15;       // a density point of an integral, its method aside
constexpr int64_t TWEEDIE_UNITS_SERIES_BELOW = 1;   // a term of the Poisson-gamma series
constexpr int64_t TWEEDIE_UNITS_SERIES_ABOVE = 3;   // a term of the alternating series
constexpr int64_t TWEEDIE_UNITS_PANEL = 2500;       // an inversion panel of 1000 points (and 100 for its zero)
constexpr int64_t TWEEDIE_UNITS_CDF_POINT = 5;      // a point of the distribution function's inversion
constexpr int64_t TWEEDIE_UNITS_GAMMA_TERM = 60;    // a Poisson mass and gamma tails
constexpr double TWEEDIE_TABLE_POWER = 10.0;  // the table serves powers above this
// Powers 1.9 to 2.1 with phi' above 0.9, beyond the grids: the series below two keeps 1e-10
// in the log up to about 2e4 terms around its largest, the series above two keeps 1e-11
// beyond twice its usual reach, 0.28/(p - 2); between them the inversion at phi' itself,
// which errs by 1e-8 and more above phi' = 1e3 and refuses there.
constexpr double TWEEDIE_WIDE_SERIES_BELOW_TERMS = 2e4;
constexpr double TWEEDIE_WIDE_SERIES_ABOVE_REACH = 0.28;
constexpr double TWEEDIE_WIDE_INVERSION_REACH = 1e3;

// Takes units from the call's work bound: true while some are left (always true outside a
// driver call), false once it is spent, and from then on.
inline bool tweedie_spend(const TweedieWork* w, int64_t units) {
    if (w->work_left == nullptr) return true;
    if (*w->work_left < units) {
        *w->work_left = -1;
        return false;
    }
    *w->work_left -= units;
    return true;
}

// ---- Driver and method choice ----

// ln y and ln phi of the record, kept on it inside a driver call (the same numbers).
inline double tweedie_log_y(TweedieWork* w) {
    if (w->work_left == nullptr) return std::log(w->y);
    if (w->log_y_of != w->y || w->log_y_of == 0.0) {
        w->log_y = std::log(w->y);
        w->log_y_of = w->y;
    }
    return w->log_y;
}
inline double tweedie_log_dispersion(TweedieWork* w) {
    if (w->work_left == nullptr) return std::log(w->dispersion);
    if (w->log_dispersion_of != w->dispersion || w->log_dispersion_of == 0.0) {
        w->log_dispersion = std::log(w->dispersion);
        w->log_dispersion_of = w->dispersion;
    }
    return w->log_dispersion;
}

// Above 2 the law is c Z, Z positive stable of index (p-2)/(p-1) at scale lambda^(1/a) tilted
// by e^-z: ln lambda = ln(mu^(2-p) / (phi (p-2))) and ln c = ln((p-1) phi mu^(p-1)).
inline double tweedie_log_stable_lambda(const TweedieWork* w) {
    const double p = w->power;
    return (2.0 - p) * std::log(w->mean) - std::log(w->dispersion) - std::log(p - 2.0);
}
inline double tweedie_log_stable_c(const TweedieWork* w) {
    const double p = w->power;
    return std::log(p - 1.0) + std::log(w->dispersion) + (p - 1.0) * std::log(w->mean);
}

// Validates the record and serves every request bit of flags in a fixed order (density
// phase, distribution function, lower quantile, upper quantile, derivatives of F). Returns
// 0 or the first non-zero TWEEDIE_* status met; later requests are then not served.
int tweedie_compute(TweedieWork* w);

// The density requests of records of one power inside a driver call (flags TWEEDIE_DENSITY,
// work_left set): a is served as tweedie_compute serves it, its status into *status_a; where
// a goes to the alternating series, so do copies of it at the points y_more[0 ... n - 1]
// (more[i], counting their work on work_more[i]) as far as they go there too, and the first m
// of them are served as well (statuses into status_more), the series summed in turn. Returns
// m (0 when only a was served).
int32_t tweedie_compute_density_group(TweedieWork* a, const double* y_more, int32_t n,
                                      TweedieWork* more, int64_t* work_more, int* status_a,
                                      int* status_more);

// Density method 0 ... 6 for the record's y, power, unit_dispersion, window and no_grid.
// Writes nothing.
int32_t tweedie_select_method(const TweedieWork* w);

// Runs density method 0 ... 6 on the record: 0, or TWEEDIE_METHOD_FAILED (the gamma method
// returns its own status); a method above 6 fails.
int tweedie_run_method(TweedieWork* w, int32_t method);

// Derived fields of the record at its own y, dispersion and power: unit_dispersion, alpha
// and, for p < 2, zero_mass. Used on copies evaluated at another power.
void tweedie_set_derived(TweedieWork* w);

// Density method 5 (p = 2): log_unit_density = ln g(1/phi'; 1/phi') - ln phi' with g the
// gamma density of unit scale; unit_density its exponential below 709.78. 0, or 1 when the
// gamma density fails.
int tweedie_density_gamma(TweedieWork* w);

// Method 0 (y = 0): the probability of zero and, by request bit, its derivatives.
void tweedie_density_zero(TweedieWork* w);

// ---- Series (methods 1 and 2) ----

// Poisson-gamma series of the unit density, 1 < p < 2, summed in logs outward from its
// largest term. Writes log_series_sum, series_first, series_last, log_unit_density and, below
// 709.78, unit_density. Returns 0, or 1 when the work bound is spent.
int tweedie_series_below_two(TweedieWork* w);

// Term and envelope of the alternating series above 2.
typedef int (*TweedieSeriesTerm)(const TweedieWork* w, double k, double* log_magnitude,
                                 int32_t* sign);
typedef double (*TweedieSeriesEnvelope)(const TweedieWork* w, double k);

// Alternating series for p > 2 from start (below 1 counts as 1): the log magnitude of the
// sum into *log_sum and its sign (+1 or -1) into *sign (set to 0 and +1 on entry). Returns
// 0, or 1 on a near-total cancellation or a spent work bound. Callers pass tweedie_series_term,
// tweedie_series_envelope and start = trunc(1 / ((p - 2) phi') + 0.5); the unit density is
// then exp(K + log_sum - ln pi) with K = 1 / ((1 - p)(2 - p) phi'), for a non-negative sign.
int tweedie_series_above_two(const TweedieWork* w, TweedieSeriesTerm term,
                             TweedieSeriesEnvelope envelope, int32_t start, double* log_sum,
                             int32_t* sign);
int tweedie_series_term(const TweedieWork* w, double k, double* log_magnitude, int32_t* sign);
double tweedie_series_envelope(const TweedieWork* w, double k);

// The assembly of the series above two into log_unit_density and unit_density. Returns 0, or
// 1 when the series fails.
int tweedie_density_series_above(TweedieWork* w);
// The same for n records (at most 1 + TWEEDIE_AHEAD_POINTS) at once, their terms taken in
// turn (each record's numbers, work and status as tweedie_density_series_above gives them);
// the statuses into status[0 ... n - 1].
void tweedie_density_series_above_group(TweedieWork* const* r, int32_t n, int* status);

// ---- Fourier inversion (method 3) ----

// The point lies where the stored grids do not reach near 2: grids allowed, 1.9 <= p <= 2.1 and
// phi' > 0.9. There the series or the inversion at phi' itself serve it (no fit).
bool tweedie_wide_dispersion(const TweedieWork* w);
// The record asks for a distribution function, its tails or a quantile, or is a copy inside
// one.
bool tweedie_for_distribution(const TweedieWork* w);
// The inversion table of the wide dispersions above 2 (ln f* at 24 Chebyshev nodes of ln phi'
// from 0.9 to 1e3, which the distribution function's integrals read there in place of the
// inversion and the series) for the power the record's distribution function integrates at
// (its own, or 2 + window inside the window), unless it holds one: made once before a
// search. 0, or 1 when the work bound is spent.
int tweedie_make_wide_table(TweedieWork* w);

// Method 3: the inversion at phi', or for p >= 2.001 (unless no_fit_cache) the small-
// dispersion fit, made or reused. Writes unit_density, log_unit_density and the fit fields.
// Returns 0, or 1 when the work bound is spent (no fit is then kept).
int tweedie_density_inversion(TweedieWork* w);
// The inverted unit density at phi' (panels between zeros, Gauss-Legendre, Sidi's mW; below
// phi' = 1e-8 the saddlepoint limit at the mean). Returns 0, or 1 when the work bound is spent.
int tweedie_inversion_density(TweedieWork* w);
// Carries what the copy made once per power (the small-dispersion fit, the inversion table)
// back into the record it was copied from, so that one making serves a whole search.
void tweedie_keep_caches(TweedieWork* to, const TweedieWork* from);
// The inversion table of the record's power (above TWEEDIE_TABLE_POWER), unless it holds one:
// made once before a search, so that no share of the work bound given to one part of the
// search goes into it. 0, or 1 when the work bound is spent.
int tweedie_make_inversion_table(TweedieWork* w);
// Density integrand g(t) at y = 1 with psi = phi'; writes the scratch fields.
double tweedie_inversion_kernel(double t, TweedieWork* w);
// The same for gauss_integrate: the record is the rule record's user.
int tweedie_inversion_gauss_integrand(GaussRuleWork* g);
// Next zero of the integrand after t_prev (0 for the first): Newton on the phase for p > 2,
// sign changes of the integrand for p <= 2.
double tweedie_zero_newton(TweedieWork* w, double t_prev);
double tweedie_zero_bisect(TweedieWork* w, double t_prev,
                           double (*kernel)(double t, TweedieWork* w));
// Distribution-function integrand h(t) for integrate_trapezoid (user: the TweedieWork), at
// the record's y and mean. Returns 0, or 1 when the work bound is spent.
int tweedie_inversion_integrand(double t, void* user, double* value);

// ---- Stored grids (method 6) ----

constexpr int32_t TWEEDIE_GRID_A_POWER_NODES = 16;
constexpr int32_t TWEEDIE_GRID_A_DISPERSION_NODES = 26;
constexpr int32_t TWEEDIE_GRID_A_BLOCKS = 12;
constexpr int32_t TWEEDIE_GRID_B_POWER_NODES = 15;
constexpr int32_t TWEEDIE_GRID_B_DISPERSION_NODES = 25;

// Chebyshev points of the first kind on [-1, 1], ascending, with their exact barycentric
// weights 1 / prod_{j != k}(x_k - x_j). Grid A values: f*(phi') sqrt(phi'), block by power
// range; grid B values: f*(phi') phi'^(3 - p). values[block][dispersion node][power node].
struct TweedieGridA {
    double power_nodes[TWEEDIE_GRID_A_POWER_NODES];
    double dispersion_nodes[TWEEDIE_GRID_A_DISPERSION_NODES];
    double power_weights[TWEEDIE_GRID_A_POWER_NODES];
    double dispersion_weights[TWEEDIE_GRID_A_DISPERSION_NODES];
    double values[TWEEDIE_GRID_A_BLOCKS][TWEEDIE_GRID_A_DISPERSION_NODES]
                 [TWEEDIE_GRID_A_POWER_NODES];
};
struct TweedieGridB {
    double power_nodes[TWEEDIE_GRID_B_POWER_NODES];
    double dispersion_nodes[TWEEDIE_GRID_B_DISPERSION_NODES];
    double power_weights[TWEEDIE_GRID_B_POWER_NODES];
    double dispersion_weights[TWEEDIE_GRID_B_DISPERSION_NODES];
    double values[TWEEDIE_GRID_B_DISPERSION_NODES][TWEEDIE_GRID_B_POWER_NODES];
};
extern const TweedieGridA tweedie_grid_a;
extern const TweedieGridB tweedie_grid_b;

// Method 6: unit_density and log_unit_density from the grids at (power, unit_dispersion).
// Returns 0, or 1 when p lies outside [1.1, 10) and the point is not one for grid B, or the
// interpolated value is not positive (a point outside the grid's reach).
int tweedie_density_grid(TweedieWork* w);

// ---- Power near 2 (method 4), distribution function, quantiles, deviance and score ----

// Method 4: interpolation in p across the window. 0 or 1. Expects the deviance terms of the
// record at its own p.
int tweedie_density_near_two(TweedieWork* w);
// Distribution function inside the window: log_cdf, cdf, log_sf, sf. 0 or 8.
int tweedie_near_two(TweedieWork* w);
// Distribution function and both tails at y; restores y, mean, dispersion and the derived
// fields before it returns. 0 or 8.
int tweedie_cdf(TweedieWork* w);
// The distribution function at the record's point is the saddlepoint limit (a dispersion so
// small that phi mu^(p-2) (1 + p^2) < 1e-6; y not 0, p not 2).
bool tweedie_tails_by_saddlepoint(const TweedieWork* w);
// Both log tails at the record's point (caller's scale, y > 0, p not 2) from the saddlepoint
// (Lugannani-Rice) form: exact as phi mu^(p-2) -> 0, a start for searches elsewhere. 0 or 1.
int tweedie_saddlepoint_tails(const TweedieWork* w, double* log_cdf, double* log_sf);
// Both log tails at y (caller's scale, y > 0) for p > 2 from the tilted positive stable form
// of the law (Kanter's integral), each to its own relative accuracy. 0, or 1 where it cannot
// be formed (p <= 2, lambda = mu^(2-p) / (phi (p-2)) of 700 or more, a range overflowing) or
// would take more than full_inner_cap points of theta whose inner integral is summed in full
// (some 10 us each; where y lies below (p-1) phi mu^(p-1) e^-14 most take a closed form);
// how many it took into *full_inner_used, where given.
constexpr int32_t TWEEDIE_STABLE_FULL_INNER_CAP = 400;
int tweedie_stable_tails(const TweedieWork* w, double y, double* log_cdf, double* log_sf,
                         int32_t full_inner_cap = TWEEDIE_STABLE_FULL_INNER_CAP,
                         int32_t* full_inner_used = nullptr);
// The upper quantile of prob (below 1e-16) for p > 2 where lambda = mu^(2-p) / (phi (p-2))
// is so small that the tail beyond y is one jump of the law: S(y) = lambda a Gamma(-a, t) /
// Gamma(1-a), a = (p-2)/(p-1), t = y / ((p-1) phi mu^(p-1)), to a relative
// lambda (2 + 1/t + t^-a), four times which must lie below 1e-15 of |ln prob| at the answer.
// 0 with it in *result, or 1.
int tweedie_upper_quantile_one_jump(const TweedieWork* w, double prob, double* result);
// ln f(y) for p > 2 and y > 0 where the law is one jump as above: ln(lambda a / Gamma(1-a))
// - (1+a) ln t - t - ln c, where lambda (2 + 1/t + t^-a) lies below 1e-17. 0 or 1.
int tweedie_log_density_one_jump(const TweedieWork* w, double y, double* log_density);
// ln F(y) at ln y from the Laplace transform of the law by Talbot's contour, two node
// counts that must agree (p > 1, p != 2; any scale, y may lie below the doubles): 0 with
// the value in *log_cdf, or 1 where they do not agree to 1e-10 of F.
int tweedie_lower_cdf_by_contour(double p, double mu, double phi, double log_y, double* log_cdf);
// ln S(y) at ln y the same way from (1 - L(s))/s, to its own relative accuracy (some 1e-10
// where S lies far below mu / y): 0 with the value in *log_sf, or 1 where the two node counts
// do not agree to agree of S.
int tweedie_upper_sf_by_contour(double p, double mu, double phi, double log_y, double* log_sf,
                                double agree = 1e-9);
// The tails request of a record with lower_tail_sought inside the window around 2, below the
// mean, served as the driver serves it (the same numbers) without its density phase, which
// the tails there do not read: 0 where served, 1 where the driver is to serve it.
int tweedie_window_lower_tails(TweedieWork* w);
// Density integrand for integrate_trapezoid (user: the TweedieWork); the driver's status.
int tweedie_density_integrand(double t, void* user, double* value);
// Lower-tail quantile of the probability in density into lower_quantile. 0, 10, 15 or 16.
int tweedie_quantile(TweedieWork* w);
// Upper-tail quantile of the probability in density into upper_quantile (the driver's
// request 0x400 for p != 1). 0, 10, 11, 17 or 18: 17 and 18 when the smaller tail at the
// answer misses its target by more than 1e-6, or by more than 1e-5 of itself.
int tweedie_upper_quantile(TweedieWork* w);
// Quantile-solver callbacks (user: the TweedieWork).
int tweedie_initial_guess(QuantileSolverState* s);
int tweedie_initial_guess_lower(QuantileSolverState* s);
int tweedie_tail_solver_eval(QuantileSolverState* s);
int tweedie_solver_eval(QuantileSolverState* s);
int tweedie_bracket(QuantileSolverState* s);
// Unit deviance and the deviance factor, with the derivatives of the request bits. 0 or 1.
int tweedie_deviance(TweedieWork* w);
// Derivatives of density and log density after the density phase. 0, or non-zero when a
// derivative was not formed.
int tweedie_score(TweedieWork* w);
// Numeric derivatives of the unit density in p and phi. 0 or the failed evaluation's status.
int tweedie_numeric_derivatives(TweedieWork* w);
