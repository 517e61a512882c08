// Series of the Tweedie unit density: the Poisson-gamma sum for 1 < p < 2 and the alternating
// series for p > 2, both summed in logarithms outward from their largest term.
#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/tweedie.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double LOG_DBL_MAX = 709.782712893384;
constexpr double DEFAULT_CUTOFF = -36.7368005696771;  // ln 2^-53
constexpr double LOG_PI = 1.1447298858494002;
constexpr double LOG_TWO_PI = 1.8378770664093456;
constexpr double PI = 3.141592653589793;
constexpr double NEAR_MINUS_ONE = -0.9999999999999998;
constexpr double LARGEST_TERM_LIMIT = 1073741823.0;
constexpr int32_t ABOVE_TERM_CAP = 5000;
// Beyond the largest term the summands fall away on both sides; this bound only stops a
// sum whose terms never do (it is never reached by a finite series).
constexpr int64_t BELOW_INDEX_CAP = 2147483646;

double cutoff_of(const TweedieWork* w) {
    return (w->tolerance > 0.0) ? std::log(w->tolerance) : DEFAULT_CUTOFF;
}

// K = 1 / ((1 - p)(2 - p) phi'): the exponent term of the unit problem.
double exponent_term(const TweedieWork* w) {
    const double p = w->power;
    const TweedieTermCache* cache = w->term_cache;
    if (cache != nullptr && cache->power_terms_of == p && p != 0.0)
        return cache->exponent_factor / w->unit_dispersion;
    return (1.0 / (1.0 - p) - 1.0 / (2.0 - p)) / w->unit_dispersion;
}

// The series' terms in the power alone into the call's cache, once a power.
void keep_power_terms(const TweedieWork* w) {
    TweedieTermCache* cache = w->term_cache;
    const double p = w->power;
    if (cache == nullptr || cache->power_terms_of == p) return;
    cache->log_power_less_one = std::log(p - 1.0);
    cache->log_power_less_two = std::log(p - 2.0);
    cache->exponent_factor = 1.0 / (1.0 - p) - 1.0 / (2.0 - p);
    cache->power_terms_of = p;
}

// Adds the signed term (m, s_term) into the sum (d, s). The dominated-sum cancellation fails
// the upward pass only; the downward pass then leaves the sum as it is.
inline __attribute__((always_inline)) int accumulate(double m, int32_t s_term, bool upward,
                                                   double* d, int32_t* s) {
    if (s_term == *s) {
        *d = log_add_exp(m, *d);
        return 0;
    }
    if (*d < m) {
        const double z = -exp_or_raise(-(m - *d));
        if (z < NEAR_MINUS_ONE) return 1;
        *d = m + log_one_plus(z);
        *s = s_term;
        return 0;
    }
    const double z = -exp_or_raise(m - *d);
    if (z < NEAR_MINUS_ONE) return upward ? 1 : 0;
    *d = *d + log_one_plus(z);
    return 0;
}


// Least index of the largest weight from which the weights are summed on a coarse grid
// (phi'(2 - p) at most 1e-4): a walk term by term then takes some 17 widths sqrt(j* (p - 1)) of
// terms (up to 3e5 near the index limit), each carrying the rounding of parts of size
// j* ln j* (1e-8 in the log at j* = 1e5).
constexpr double GRID_INDEX_MIN = 1e4;
// Least width: the sum over the integers is the integral up to exp(-2 pi^2 width^2).
constexpr double GRID_WIDTH_MIN = 3.0;
constexpr double DOUBLE_EPSILON = 1.1102230246251565e-16;
constexpr double WALK_ROUNDING_MAX = 1e-11;
// Grid steps per width: the unit-step sum and the coarse one both equal the integral of the
// (entire, log-concave, near-Gaussian) weight up to aliasing terms of the size of its Fourier
// transform at 2 pi / step, about exp(-2 pi^2 GRID_STEPS^2) = e^-178 of the sum.
constexpr double GRID_STEPS = 3.0;
// A side of the grid ends at a weight below e^-50 of the largest; it reaches some ten widths.
constexpr double GRID_DROP = -50.0;
constexpr int32_t GRID_SIDE_CAP = 200;

// The weights W_j e^-K relative to nothing: with j* = 1 / ((2 - p) phi') the index of the
// largest, b = (2 - p)/(p - 1) and K = (1 + b) j*, Stirling's form of both log-gammas gives
// ln W_j - K = -K D(j / j*) + ln(b)/2 - ln(2 pi) - s(j) - s(b j), D(t) = t ln t - t + 1 and s
// the Stirling remainder, each part of the size of the result (no terms of size K cancel).
struct PoissonGammaGrid {
    double top;    // j*
    double k;      // K
    double b;
    double base;   // ln(b)/2 - ln(2 pi)
};

// At j = j* + d, from the offset d itself (j* + d is rounded to the spacing at j*).
double grid_log_weight(const PoissonGammaGrid* g, double d_offset) {
    const double j = g->top + d_offset;
    const double e = d_offset / g->top;
    const double d = (1.0 + e) * log1p_minus(e) + e * e;  // D(1 + e)
    return -g->k * d + g->base - stirling_correction(j) - stirling_correction(g->b * j);
}

// The relative form's constants for the record's power and unit dispersion, and the weights'
// width sqrt(j* (p - 1)).
PoissonGammaGrid relative_weights(const TweedieWork* w, double* width) {
    const double p = w->power;
    PoissonGammaGrid g;
    g.top = 1.0 / ((2.0 - p) * w->unit_dispersion);
    g.b = (2.0 - p) / (p - 1.0);
    g.k = g.top / (p - 1.0);
    g.base = 0.5 * std::log(g.b) - LOG_TWO_PI;
    *width = std::sqrt(g.top * (p - 1.0));
    return g;
}

// The unit density from the log of the relative weights' sum (no e^-K to put back), and the
// series sum that the distribution function reads.
void store_unit_density(TweedieWork* w, double log_unit_density) {
    w->log_unit_density = log_unit_density;
    w->log_series_sum = log_unit_density - exponent_term(w);
    if (log_unit_density < LOG_DBL_MAX) w->unit_density = exp_or_raise(log_unit_density);
}

// Whether a term-by-term sum's log-gammas, of the size of b j* ln(b j*) (large near p = 1),
// carry more rounding than WALK_ROUNDING_MAX into the sum.
bool walk_rounds(const PoissonGammaGrid& g) {
    const double bj = g.b * g.top;
    return bj * std::log(bj > 2.0 ? bj : 2.0) * DOUBLE_EPSILON > WALK_ROUNDING_MAX;
}

// The offset from j* at which K D(1 + e) reaches -cutoff on the side of sign (Newton on D).
double grid_reach(const PoissonGammaGrid* g, double cutoff, double sign) {
    const double target = -cutoff / g->k;
    double e = sign * std::sqrt(2.0 * target);
    for (int32_t i = 0; i < 6; ++i) {
        const double d = (1.0 + e) * log1p_minus(e) + e * e;
        e -= (d - target) / log_one_plus(e);
    }
    return e * g->top;
}

// The Poisson-gamma sum on the grid where the weights are wide. 1 where the grid does not
// apply (narrow weights, or a tail too near the index 1) or the work bound ran out, 0 done.
int series_below_on_grid(TweedieWork* w, double cutoff, int* status) {
    *status = 0;
    double width;
    const PoissonGammaGrid g = relative_weights(w, &width);
    const double top = g.top;
    // Below that index the walk serves unless its log-gammas carry too much rounding.
    if (!(width >= GRID_WIDTH_MIN && (top >= GRID_INDEX_MIN || walk_rounds(g)) &&
          std::isfinite(g.k)))
        return 1;
    if (!(g.b * (top - 16.0 * width) >= 15.0)) return 1;
    const double h = width / GRID_STEPS;
    double sum = 0.0;
    for (int32_t side = -1; side <= 1; side += 2) {
        for (int32_t i = (side < 0) ? 0 : 1;; ++i) {
            if (i > GRID_SIDE_CAP) return 1;
            if (!tweedie_spend(w, TWEEDIE_UNITS_SERIES_BELOW)) {
                *status = 1;
                return 1;
            }
            const double d = side * i * h;
            if (!(top + d - 16.0 * width > 0.0)) return 1;
            const double t = grid_log_weight(&g, d);
            if (!(t > g.base + GRID_DROP)) break;
            sum += std::exp(t);
        }
    }
    store_unit_density(w, std::log(h * sum));
    // The range of counts whose weights lie within the cut-off of the largest, held in 32 bits.
    const double cap = static_cast<double>(BELOW_INDEX_CAP);
    const double lo = std::fmin(cap, std::fmax(1.0, std::ceil(top + grid_reach(&g, cutoff, -1.0))));
    const double hi = std::fmin(cap, std::fmax(lo, std::floor(top + grid_reach(&g, cutoff, 1.0))));
    w->series_first = truncate_to_i32(lo);
    w->series_last = truncate_to_i32(hi);
    return 0;
}

// Weights narrower than the grid's least width near p = 1, where the walk's log-gammas would
// round: the same walk term by term over the weights' relative form (Stirling's remainders
// need every count and b times it at 15 or more). 1 where it does not apply or the work bound
// ran out (status 1), 0 done.
int series_below_relative_walk(TweedieWork* w, double cutoff, int* status) {
    *status = 0;
    double width;
    const PoissonGammaGrid g = relative_weights(w, &width);
    const double top = g.top;
    const double low = top - 20.0 * width - 1.0;
    if (!(width < GRID_WIDTH_MIN && low >= 15.0 && g.b * low >= 15.0 &&
          top + 0.5 < LARGEST_TERM_LIMIT && std::isfinite(g.k) && walk_rounds(g)))
        return 1;
    int32_t j0 = truncate_to_i32(top + 0.5);
    const double t0 = grid_log_weight(&g, static_cast<double>(j0) - top);
    const double threshold = t0 + cutoff;
    double sum = 1.0;
    int32_t first = j0, last = j0;
    for (int32_t side = -1; side <= 1; side += 2) {
        for (int32_t j = j0 + side;; j += side) {
            if (!tweedie_spend(w, TWEEDIE_UNITS_SERIES_BELOW)) {
                *status = 1;
                return 1;
            }
            if (!(j >= low)) return 1;  // the weights reach below the remainders' range
            const double t = grid_log_weight(&g, static_cast<double>(j) - top);
            if (!(t > threshold)) break;
            sum += std::exp(t - t0);
            if (side < 0) first = j;
            else last = j;
        }
    }
    store_unit_density(w, t0 + std::log(sum));
    w->series_first = first;
    w->series_last = last;
    return 0;
}

}  // namespace

int tweedie_series_below_two(TweedieWork* w) {
    const double p = w->power;
    const double phi_u = w->unit_dispersion;
    const double alpha = w->alpha;
    const double c = cutoff_of(w);
    const double per_term =
        alpha * std::log(p - 1.0) - std::log(2.0 - p) - (1.0 - alpha) * std::log(phi_u);
    auto log_weight = [&](int64_t j) {
        const double jd = static_cast<double>(j);
        return jd * per_term - log_gamma(jd + 1.0) - log_gamma(-alpha * jd);
    };
    // Wide weights: a grid whose cost does not grow with their width.
    int grid_status = 0;
    if (series_below_on_grid(w, c, &grid_status) == 0) return 0;
    if (grid_status != 0) return 1;
    if (series_below_relative_walk(w, c, &grid_status) == 0) return 0;
    if (grid_status != 0) return 1;
    const double m = 1.0 / ((2.0 - p) * phi_u) + 0.5;
    if (m < LARGEST_TERM_LIMIT) {
        int32_t j0 = truncate_to_i32(m);
        if (j0 <= 0) j0 = 1;
        double s = log_weight(j0);
        const double threshold = c + s;
        int32_t first = j0;
        for (int32_t j = j0 - 1; j >= 1; --j) {
            if (!tweedie_spend(w, TWEEDIE_UNITS_SERIES_BELOW)) return 1;
            const double t = log_weight(j);
            if (!(t > threshold)) break;  // also stops on a term that is no number
            s = log_add_exp(s, t);
            first = j;
        }
        int32_t last = j0;
        for (int64_t j = static_cast<int64_t>(j0) + 1; j <= BELOW_INDEX_CAP; ++j) {
            if (!tweedie_spend(w, TWEEDIE_UNITS_SERIES_BELOW)) return 1;
            const double t = log_weight(j);
            if (!(t > threshold)) break;
            s = log_add_exp(s, t);
            last = static_cast<int32_t>(j);
        }
        w->log_series_sum = s;
        w->series_first = first;
        w->series_last = last;
    } else {
        // So small a dispersion that the unit density is the normal density at its mean,
        // variance phi'. The kept range is the bulk of the number of gamma summands,
        // mean m, within eight of its standard deviations, held within 32 bits.
        // The sum itself is f* e^-K, so K comes off here and back on below.
        w->log_series_sum = -0.5 * (std::log(phi_u) + LOG_TWO_PI) - exponent_term(w);
        const double spread = 8.0 * std::sqrt(m);
        const double lo =
            std::fmin(static_cast<double>(BELOW_INDEX_CAP), std::fmax(1.0, m - spread));
        const double hi = std::fmin(static_cast<double>(BELOW_INDEX_CAP), m + spread);
        w->series_first = truncate_to_i32(lo);
        w->series_last = truncate_to_i32(hi);
    }
    w->log_unit_density = w->log_series_sum + exponent_term(w);
    if (w->log_unit_density < LOG_DBL_MAX) w->unit_density = exp_or_raise(w->log_unit_density);
    return 0;
}

double tweedie_series_envelope(const TweedieWork* w, double k) {
    const double p = w->power;
    const double alpha = w->alpha;
    return log_gamma(1.0 + alpha * k) - log_gamma(1.0 + k) +
           k * ((alpha - 1.0) * std::log(w->unit_dispersion) + alpha * std::log(p - 1.0) -
                std::log(p - 2.0));
}

int tweedie_series_term(const TweedieWork* w, double k, double* log_magnitude, int32_t* sign) {
    const double sine = std::sin(-PI * k * w->alpha);
    *log_magnitude = tweedie_series_envelope(w, k) + std::log(std::fabs(sine));
    const int32_t parity = truncate_to_i32(std::floor(k + 0.5)) & 1;
    const int32_t sigma = (sine < 0.0) ? -1 : 1;
    *sign = parity ? -sigma : sigma;
    return 0;
}

namespace {

// The factor of k in the envelope, (alpha - 1) ln phi' + alpha ln(p - 1) - ln(p - 2): the
// same for every term of one series.
double envelope_slope(const TweedieWork* w) {
    const double p = w->power;
    const double alpha = w->alpha;
    const TweedieTermCache* cache = w->term_cache;
    if (cache != nullptr && cache->power_terms_of == p && p != 0.0)
        return (alpha - 1.0) * std::log(w->unit_dispersion) + alpha * cache->log_power_less_one -
               cache->log_power_less_two;
    return (alpha - 1.0) * std::log(w->unit_dispersion) + alpha * std::log(p - 1.0) -
           std::log(p - 2.0);
}

// Entries filled ... i of the term cache at alpha.
__attribute__((noinline)) void fill_term_cache(TweedieTermCache* cache, double alpha, int32_t i) {
    for (int32_t j = cache->filled; j <= i; ++j) {
        const double kj = static_cast<double>(j);
        const double sine = std::sin(-PI * kj * alpha);
        cache->log_gamma_alpha[j] = log_gamma(1.0 + alpha * kj);
        cache->log_gamma_int[j] = log_gamma(1.0 + kj);
        cache->log_sine[j] = std::log(std::fabs(sine));
        const int32_t sigma = (sine < 0.0) ? -1 : 1;
        cache->sign[j] = (j & 1) ? -sigma : sigma;
    }
    cache->filled = i + 1;
}

// The parts of term k that do not depend on phi': ln Gamma(1 + alpha k), ln Gamma(1 + k),
// ln|sin(-pi k alpha)| and the sign, formed as tweedie_series_envelope and
// tweedie_series_term form them; for k within the call's cache at its alpha, read from it.
inline __attribute__((always_inline)) void term_parts(const TweedieWork* w, double k,
                                                     double* lg_alpha, double* lg_int,
                                                     double* log_sine, int32_t* sign) {
    const double alpha = w->alpha;
    TweedieTermCache* cache = w->term_cache;
    const bool cached = cache != nullptr && k < TWEEDIE_TERM_CACHE_SIZE &&
                        (cache->alpha == alpha || cache->alpha == 0.0);
    if (cached) {
        if (cache->alpha == 0.0) cache->alpha = alpha;
        const int32_t i = truncate_to_i32(k);
        if (cache->filled <= i) fill_term_cache(cache, alpha, i);
        *lg_alpha = cache->log_gamma_alpha[i];
        *lg_int = cache->log_gamma_int[i];
        *log_sine = cache->log_sine[i];
        *sign = cache->sign[i];
        return;
    }
    const double sine = std::sin(-PI * k * alpha);
    *lg_alpha = log_gamma(1.0 + alpha * k);
    *lg_int = log_gamma(1.0 + k);
    *log_sine = std::log(std::fabs(sine));
    const int32_t parity = truncate_to_i32(std::floor(k + 0.5)) & 1;
    const int32_t sigma = (sine < 0.0) ? -1 : 1;
    *sign = parity ? -sigma : sigma;
}

// Term k and its envelope: with the series' own functions the envelope is formed once and
// the term from it, its slope taken once per series and the parts that depend on k alone
// from the call's cache (the same numbers as calling both).
inline __attribute__((always_inline)) void term_and_envelope(
    const TweedieWork* w, TweedieSeriesTerm term, TweedieSeriesEnvelope envelope, double slope,
    double k, double* m, int32_t* sign, double* e) {
    if (term == tweedie_series_term && envelope == tweedie_series_envelope) {
        double lg_alpha = 0.0;
        double lg_int = 0.0;
        double log_sine = 0.0;
        term_parts(w, k, &lg_alpha, &lg_int, &log_sine, sign);
        *e = lg_alpha - lg_int + k * slope;
        *m = *e + log_sine;
        return;
    }
    term(w, k, m, sign);
    *e = envelope(w, k);
}

}  // namespace

namespace {

constexpr int32_t WALK_UP = 0;
constexpr int32_t WALK_DOWN = 1;
constexpr int32_t WALK_DONE = 2;
constexpr int32_t WALK_FAILED = 3;

// One alternating series summed a term a step: upward from the start until the envelope falls
// below the cut-off (at most 4999 terms above the start), then downward to k = 1 (at most 4999
// below). A step is one term, so that several series can be walked in turn.
struct SeriesWalk {
    const TweedieWork* w;
    TweedieSeriesTerm term;
    TweedieSeriesEnvelope envelope;
    double cutoff;
    double slope;
    int64_t k0;
    int64_t k;      // the next term
    double d;       // ln of the sum's magnitude
    int32_t s;      // its sign
    int32_t phase;  // WALK_*
};

void walk_start(SeriesWalk* v, const TweedieWork* w, TweedieSeriesTerm term,
                TweedieSeriesEnvelope envelope, int32_t start) {
    v->w = w;
    v->term = term;
    v->envelope = envelope;
    v->cutoff = cutoff_of(w);
    v->k0 = (start < 1) ? 1 : start;
    v->d = 0.0;
    v->s = 1;
    keep_power_terms(w);
    v->slope = envelope_slope(w);
    if (term == tweedie_series_term && envelope == tweedie_series_envelope) {
        double e = 0.0;
        term_and_envelope(w, term, envelope, v->slope, static_cast<double>(v->k0), &v->d, &v->s,
                          &e);
    } else {
        term(w, static_cast<double>(v->k0), &v->d, &v->s);
    }
    v->k = v->k0 + 1;
    v->phase = WALK_UP;
}

inline __attribute__((always_inline)) void walk_step(SeriesWalk* v) {
    if (!tweedie_spend(v->w, TWEEDIE_UNITS_SERIES_ABOVE)) {
        v->phase = WALK_FAILED;
        return;
    }
    const int64_t k = v->k;
    double m = 0.0;
    double e = 0.0;
    int32_t sk = 1;
    term_and_envelope(v->w, v->term, v->envelope, v->slope, static_cast<double>(k), &m, &sk, &e);
    const bool upward = v->phase == WALK_UP;
    if (accumulate(m, sk, upward, &v->d, &v->s) != 0) {
        v->phase = WALK_FAILED;
        return;
    }
    if (upward) {
        if ((k + 1) - v->k0 < ABOVE_TERM_CAP && e > v->d + v->cutoff) {
            v->k = k + 1;
        } else if (v->k0 - 1 >= 1) {
            v->phase = WALK_DOWN;
            v->k = v->k0 - 1;
        } else {
            v->phase = WALK_DONE;
        }
    } else if (k - 1 > 0 && v->k0 - (k - 1) < ABOVE_TERM_CAP && e > v->d + v->cutoff) {
        v->k = k - 1;
    } else {
        v->phase = WALK_DONE;
    }
}

// The start of the unit density's series, trunc(1 / ((p - 2) phi') + 0.5).
int32_t series_above_start(const TweedieWork* w) {
    return truncate_to_i32(1.0 / ((w->power - 2.0) * w->unit_dispersion) + 0.5);
}

// The unit density from the series' sum (d, s).
void assemble_series_above(TweedieWork* w, double d, int32_t s) {
    w->log_unit_density = (s >= 0) ? exponent_term(w) + d - LOG_PI : NUMERIC_LOG_ZERO;
    if (w->log_unit_density < LOG_DBL_MAX) w->unit_density = exp_or_raise(w->log_unit_density);
}

}  // namespace

int tweedie_series_above_two(const TweedieWork* w, TweedieSeriesTerm term,
                             TweedieSeriesEnvelope envelope, int32_t start, double* log_sum,
                             int32_t* sign) {
    *log_sum = 0.0;
    *sign = 1;
    SeriesWalk v;
    walk_start(&v, w, term, envelope, start);
    while (v.phase < WALK_DONE) walk_step(&v);
    if (v.phase == WALK_FAILED) return 1;
    *log_sum = v.d;
    *sign = v.s;
    return 0;
}

int tweedie_density_series_above(TweedieWork* w) {
    double d = 0.0;
    int32_t s = 1;
    if (tweedie_series_above_two(w, tweedie_series_term, tweedie_series_envelope,
                                 series_above_start(w), &d, &s) != 0)
        return 1;
    assemble_series_above(w, d, s);
    return 0;
}

void tweedie_density_series_above_group(TweedieWork* const* r, int32_t n, int* status) {
    SeriesWalk v[1 + TWEEDIE_AHEAD_POINTS];
    for (int32_t i = 0; i < n; ++i)
        walk_start(&v[i], r[i], tweedie_series_term, tweedie_series_envelope,
                   series_above_start(r[i]));
    // Each sum is a chain of dependent steps (an exponential, a logarithm and their divisions
    // a term); taken in turn, the chains keep the processor busy where one would wait.
    for (;;) {
        bool any = false;
        for (int32_t i = 0; i < n; ++i) {
            if (v[i].phase < WALK_DONE) {
                walk_step(&v[i]);
                any = true;
            }
        }
        if (!any) break;
    }
    for (int32_t i = 0; i < n; ++i) {
        status[i] = v[i].phase == WALK_FAILED ? 1 : 0;
        if (status[i] == 0) assemble_series_above(r[i], v[i].d, v[i].s);
    }
}
