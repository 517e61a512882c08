// Tweedie driver: validation, the scaled Poisson at p = 1, the density phase on the unit
// problem, then distribution function, quantiles and the derivatives of F in that order.
#include "numerics/discrete/tweedie.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/poisson.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double LOG_DBL_MAX = 709.782712893384;
constexpr double LEAST_NORMAL_PLUS = 2.225073858507202e-308;
constexpr double ZERO_MASS_POWER_LIMIT = 1.9999999894632878;  // 2 - 2^-26.5
constexpr double GAMMA_POWER_TOL = 1.110223024625157e-15;
constexpr int32_t DISTRIBUTION_BITS = 0x7F0;  // distribution function, tails, quantiles
constexpr double LATTICE_TOL = 1e-12;
constexpr double POISSON_TOL = 1e-14;
constexpr int32_t DERIVATIVE_BITS = TWEEDIE_D_DISPERSION | TWEEDIE_D_MEAN | TWEEDIE_D_POWER;
constexpr int32_t DENSITY_PHASE_BITS = 0x1FF;
constexpr int32_t CDF_PHASE_BITS = 0x1F0;
constexpr int32_t CDF_DERIVATIVE_BITS =
    TWEEDIE_CDF_D_DISPERSION | TWEEDIE_CDF_D_MEAN | TWEEDIE_CDF_D_POWER;

// Scaled Poisson: Y = phi N with N Poisson of mean mu / phi.
int compute_power_one(TweedieWork* w) {
    const double phi = w->dispersion;
    const double count = w->y / phi;
    const double nearest = std::floor(count + 0.5);
    const bool on_lattice = std::fabs(nearest - count) <= LATTICE_TOL;
    if (w->flags & TWEEDIE_DENSITY) {
        if (!on_lattice) {
            w->density = 0.0;
            w->log_density = NUMERIC_LOG_ZERO;
            return 0;
        }
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_MASS;
        pw.mean = w->mean / phi;
        pw.tol = POISSON_TOL;
        pw.k = truncate_to_i32(nearest);
        if (poisson_compute(&pw) != 0) return TWEEDIE_CDF_FAILED;
        w->log_density = pw.log_pmf;
        if (pw.log_pmf < LOG_DBL_MAX) w->density = exp_or_raise(pw.log_pmf);
    }
    if (w->flags & (TWEEDIE_CDF | TWEEDIE_TAILS)) {
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_TAILS;
        pw.mean = w->mean / phi;
        pw.tol = POISSON_TOL;
        pw.k = truncate_to_i32(on_lattice ? nearest : count);
        if (poisson_compute(&pw) != 0) return TWEEDIE_CDF_FAILED;
        w->log_cdf = pw.log_cdf;
        w->log_sf = pw.log_sf;
        w->cdf = exp_or_raise(pw.log_cdf);
        w->sf = exp_or_raise(pw.log_sf);
    }
    if (w->flags & TWEEDIE_LOWER_QUANTILE) {
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_QUANTILE_LOWER;
        pw.mean = w->mean / phi;
        pw.tol = POISSON_TOL;
        pw.p_lower = w->density;
        if (poisson_compute(&pw) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
        w->lower_quantile = static_cast<double>(pw.k) * phi;
    }
    if (w->flags & TWEEDIE_UPPER_QUANTILE) {
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_QUANTILE_UPPER;
        pw.mean = w->mean / phi;
        pw.tol = POISSON_TOL;
        pw.p_upper = w->density;
        if (poisson_compute(&pw) != 0) return TWEEDIE_UPPER_QUANTILE_FAILED;
        w->upper_quantile = static_cast<double>(pw.upper_quantile) * phi;
    }
    return (w->flags & DERIVATIVE_BITS) ? TWEEDIE_DERIVATIVE_FAILED : 0;
}

// The density phase's end: the density on the caller's scale from the unit density, and the
// derivatives asked for.
int finish_density(TweedieWork* w) {
    w->log_density = w->log_unit_density - tweedie_log_y(w) + w->log_deviance_factor;
    if (w->log_density < LOG_DBL_MAX) w->density = exp_or_raise(w->log_density);
    if ((w->flags & DERIVATIVE_BITS) && tweedie_score(w) != 0) return TWEEDIE_DERIVATIVE_FAILED;
    return 0;
}

int density_phase(TweedieWork* w) {
    if (w->vector_mode != 0) w->y = w->y_values[w->index];
    const int32_t method = tweedie_select_method(w);
    w->method = method;
    if (method != TWEEDIE_METHOD_ZERO) {
        const int st = tweedie_deviance(w);
        if (st != 0) return st;
    }
    // Above 2, where lambda = mu^(2-p)/(phi(p-2)) is negligible, the density is that of one
    // jump of the law's Levy measure, to its rounding: it stands where the series or the
    // inversion gives way or departs from it by more than 1e-13 of ln f (by up to 1.6e-7 there).
    double jump = 0.0;
    const bool have_jump = w->flags == TWEEDIE_DENSITY && w->vector_mode == 0 &&
                           method != TWEEDIE_METHOD_ZERO &&
                           tweedie_log_density_one_jump(w, w->y, &jump) == 0;
    auto take_jump = [&] {
        w->log_density = jump;
        if (jump < LOG_DBL_MAX) w->density = exp_or_raise(jump);
        return 0;
    };
    if (w->vector_mode != 0 && method != TWEEDIE_METHOD_ZERO) {
        w->unit_density = w->unit_density_values[w->index];
        w->log_unit_density = w->log_unit_density_values[w->index];
    } else {
        const int st = tweedie_run_method(w, method);
        if (st != 0) return have_jump ? take_jump() : st;
    }
    if (method == TWEEDIE_METHOD_ZERO) return 0;
    const int st = finish_density(w);
    if (have_jump && (st != 0 || !(std::fabs(w->log_density - jump) <=
                                   1e-13 * std::fmax(1.0, std::fabs(jump)))))
        return take_jump();
    return st;
}

// One copy serves all three derivatives of F; the increments accumulate on it.
int cdf_derivatives(TweedieWork* w) {
    TweedieWork c = *w;
    c.flags = TWEEDIE_CDF;
    if (w->flags & TWEEDIE_CDF_D_POWER) {
        const double h = 1e-5 * w->power;
        c.power += h;
        if (tweedie_compute(&c) != 0) return TWEEDIE_CDF_D_POWER_FAILED;
        w->cdf_dpower = (c.cdf - w->cdf) / h;
    }
    if (w->flags & TWEEDIE_CDF_D_DISPERSION) {
        const double h = 1e-8 * w->dispersion;
        c.dispersion += h;
        if (tweedie_compute(&c) != 0) return TWEEDIE_CDF_D_DISPERSION_FAILED;
        w->cdf_ddispersion = (c.cdf - w->cdf) / h;
    }
    if (w->flags & TWEEDIE_CDF_D_MEAN) {
        const double h = 1e-8 * w->mean;
        c.mean += h;
        if (tweedie_compute(&c) != 0) return TWEEDIE_CDF_D_MEAN_FAILED;
        w->cdf_dmean = (c.cdf - w->cdf) / h;
    }
    return 0;
}

}  // namespace

int tweedie_run_method(TweedieWork* w, int32_t method) {
    switch (method) {
    case TWEEDIE_METHOD_ZERO:
        tweedie_density_zero(w);
        return 0;
    case TWEEDIE_METHOD_SERIES_BELOW:
        // Its only failure is a spent work bound.
        return tweedie_series_below_two(w) != 0 ? TWEEDIE_METHOD_FAILED : 0;
    case TWEEDIE_METHOD_SERIES_ABOVE:
        return tweedie_density_series_above(w) != 0 ? TWEEDIE_METHOD_FAILED : 0;
    case TWEEDIE_METHOD_INVERSION:
        return tweedie_density_inversion(w) != 0 ? TWEEDIE_METHOD_FAILED : 0;
    case TWEEDIE_METHOD_NEAR_TWO:
        return tweedie_density_near_two(w) != 0 ? TWEEDIE_METHOD_FAILED : 0;
    case TWEEDIE_METHOD_GAMMA:
        return tweedie_density_gamma(w);
    case TWEEDIE_METHOD_GRID:
        return tweedie_density_grid(w) != 0 ? TWEEDIE_METHOD_FAILED : 0;
    default:
        return TWEEDIE_METHOD_FAILED;
    }
}

void tweedie_set_derived(TweedieWork* w) {
    const double p = w->power;
    w->unit_dispersion =
        (w->y != 0.0) ? w->dispersion / pow_or_raise(w->y, 2.0 - p) : w->dispersion;
    w->alpha = (2.0 - p) / (1.0 - p);
    if (p < 2.0) w->zero_mass = exp_or_raise(-1.0 / ((2.0 - p) * w->unit_dispersion));
}

void tweedie_density_zero(TweedieWork* w) {
    const double p = w->power;
    if (p > ZERO_MASS_POWER_LIMIT) {
        w->density = 0.0;
        w->log_density = NUMERIC_LOG_ZERO;
        w->density_dpower = 0.0;
        w->density_dmean = 0.0;
        w->density_ddispersion = 0.0;
        w->log_density_dpower = 0.0;
        w->log_density_ddispersion = 0.0;
        w->log_density_dmean = 0.0;
        return;
    }
    const double mu = w->mean;
    const double phi = w->dispersion;
    const double lambda = pow_or_raise(mu, 2.0 - p) / (phi * (2.0 - p));
    w->log_density = -lambda;
    w->density = exp_or_raise(-lambda);
    if (w->flags & TWEEDIE_D_POWER) {
        w->log_density_dpower = lambda * std::log(mu) - lambda / (2.0 - p);
        w->density_dpower = w->log_density_dpower * w->density;
    }
    if (w->flags & TWEEDIE_D_DISPERSION) {
        w->log_density_ddispersion = lambda / phi;
        w->density_ddispersion = w->log_density_ddispersion * w->density;
    }
    if (w->flags & TWEEDIE_D_MEAN) {
        w->log_density_dmean = -pow_or_raise(mu, 1.0 - p) / phi;
        w->density_dmean = w->log_density_dmean * w->density;
    }
}

int tweedie_density_gamma(TweedieWork* w) {
    const double phi_u = w->unit_dispersion;
    double log_g = 0.0;
    if (gamma_log_density(1.0 / phi_u, 1.0 / phi_u, &log_g) != 0) return TWEEDIE_METHOD_FAILED;
    w->log_unit_density = log_g - std::log(phi_u);
    if (w->log_unit_density < LOG_DBL_MAX) w->unit_density = exp_or_raise(w->log_unit_density);
    return 0;
}

bool tweedie_wide_dispersion(const TweedieWork* w) {
    const double p = w->power;
    return w->no_grid == 0 && p >= 1.9 && p <= 2.1 && w->unit_dispersion > 0.9;
}

bool tweedie_for_distribution(const TweedieWork* w) {
    return w->inside_distribution != 0 || (w->flags & DISTRIBUTION_BITS) != 0;
}

int32_t tweedie_select_method(const TweedieWork* w) {
    const double p = w->power;
    const double phi_u = w->unit_dispersion;
    if (w->y == 0.0) return TWEEDIE_METHOD_ZERO;
    if (std::fabs(p - 2.0) < GAMMA_POWER_TOL) return TWEEDIE_METHOD_GAMMA;
    if (w->no_grid == 0) {
        // Power ranges of the grid-A blocks and the largest phi' each covers.
        static const double lower[12] = {1.1, 1.2, 1.3, 1.4, 1.5, 1.9, 2.0, 2.1, 3.0, 4.0, 5.0, 7.0};
        static const double upper[12] = {1.2, 1.3, 1.4, 1.5, 1.9, 2.0, 2.1, 3.0, 4.0, 5.0, 7.0, 10.0};
        static const double reach[12] = {0.1, 0.3, 0.5, 0.8, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.5, 0.3};
        for (int32_t b = 0; b < 12; ++b) {
            if (p >= lower[b] && p < upper[b] && phi_u <= reach[b]) return TWEEDIE_METHOD_GRID;
        }
        if (p >= 1.9 && p <= 2.1 && phi_u > 0.9) {
            // Above phi' = 0.9 (where the grid-A blocks end) grid B would serve, but it keeps
            // few digits (it errs by 1e-5 to 1e-2 in the log as phi' grows): the series where
            // they keep theirs, else the inversion at phi' itself (which refuses what it cannot
            // answer).
            if (p < 2.0) {
                if (1.0 / ((2.0 - p) * phi_u) <= TWEEDIE_WIDE_SERIES_BELOW_TERMS)
                    return TWEEDIE_METHOD_SERIES_BELOW;
            } else if (phi_u > TWEEDIE_WIDE_SERIES_ABOVE_REACH / (p - 2.0) &&
                       !(tweedie_for_distribution(w) && phi_u <= TWEEDIE_WIDE_INVERSION_REACH)) {
                // (Inside a distribution function the table reaches phi' = 1e3: one smooth
                // interpolant, where the series' term counts would step along an integral.)
                return TWEEDIE_METHOD_SERIES_ABOVE;
            }
            return TWEEDIE_METHOD_INVERSION;
        }
    }
    const double delta = w->window;
    if (p <= 2.0000000000000004 - delta) return TWEEDIE_METHOD_SERIES_BELOW;
    if (p < 1.9999999999999998 + delta) return TWEEDIE_METHOD_NEAR_TWO;
    if (p > 2.0 && phi_u > 0.14 / (p - 2.0)) return TWEEDIE_METHOD_SERIES_ABOVE;
    return TWEEDIE_METHOD_INVERSION;
}

namespace {

bool settled_by_checks(TweedieWork* w, int* status);
int compute_after_checks(TweedieWork* w);

int compute(TweedieWork* w) {
    int st = 0;
    if (settled_by_checks(w, &st)) return st;
    return compute_after_checks(w);
}

// A density request of a driver call that the alternating series serves; the record has
// passed the checks.
bool density_by_series_above(const TweedieWork* w) {
    return w->flags == TWEEDIE_DENSITY && w->vector_mode == 0 &&
           tweedie_select_method(w) == TWEEDIE_METHOD_SERIES_ABOVE;
}

}  // namespace

int32_t tweedie_compute_density_group(TweedieWork* a, const double* y_more, int32_t n,
                                      TweedieWork* more, int64_t* work_more, int* status_a,
                                      int* status_more) {
    int st = 0;
    if (settled_by_checks(a, &st)) {
        *status_a = st;
        return 0;
    }
    int32_t m = 0;
    if (density_by_series_above(a)) {
        // The copies take a's fields after its checks: their own checks form the derived
        // fields again at their points (one after the other, so that their powers overlap).
        const int32_t k = n < TWEEDIE_AHEAD_POINTS ? n : TWEEDIE_AHEAD_POINTS;
        for (int32_t i = 0; i < k; ++i) {
            more[i] = *a;
            more[i].y = y_more[i];
            more[i].work_left = &work_more[i];
        }
        while (m < k && !settled_by_checks(&more[m], &st) && density_by_series_above(&more[m]))
            ++m;
    }
    if (m == 0) {
        *status_a = compute_after_checks(a);
        return 0;
    }
    // The density phase of each, as density_phase takes it for the series above two.
    TweedieWork* r[1 + TWEEDIE_AHEAD_POINTS];
    int* status[1 + TWEEDIE_AHEAD_POINTS];
    r[0] = a;
    status[0] = status_a;
    for (int32_t i = 0; i < m; ++i) {
        r[1 + i] = &more[i];
        status[1 + i] = &status_more[i];
    }
    TweedieWork* series[1 + TWEEDIE_AHEAD_POINTS];
    int32_t ns = 0;
    for (int32_t i = 0; i <= m; ++i) {
        r[i]->method = TWEEDIE_METHOD_SERIES_ABOVE;
        *status[i] = tweedie_deviance(r[i]);
        if (*status[i] == 0) series[ns++] = r[i];
    }
    int series_status[1 + TWEEDIE_AHEAD_POINTS];
    tweedie_density_series_above_group(series, ns, series_status);
    for (int32_t i = 0, j = 0; i <= m; ++i) {
        if (*status[i] != 0) continue;
        *status[i] = series_status[j++] != 0 ? TWEEDIE_METHOD_FAILED : finish_density(r[i]);
    }
    return m;
}

int tweedie_compute(TweedieWork* w) {
    if (w->work_left != nullptr) return compute(w);
    // The outermost call: the bound for it and every copy made under it.
    int64_t left = TWEEDIE_WORK_BUDGET;
    w->work_left = &left;
    TweedieTermCache terms;
    terms.alpha = 0.0;
    terms.filled = 1;
    terms.power_terms_of = 0.0;
    w->term_cache = &terms;
    w->log_y_of = 0.0;
    w->log_dispersion_of = 0.0;
    const int st = compute(w);
    w->term_cache = nullptr;
    w->work_left = nullptr;
    return st;
}

namespace {

// The checks of the record and its derived fields: true when they settle the call (a bad
// argument, or the scaled Poisson at p = 1), with its status in *status.
bool settled_by_checks(TweedieWork* w, int* status) {
    if (w->window == 0.0) w->window = TWEEDIE_DEFAULT_WINDOW;
    // Written as negations so that a NaN parameter fails as well.
    *status = 0;
    if (!(w->power >= 1.0)) *status = TWEEDIE_BAD_POWER;
    else if (!(w->dispersion > 0.0)) *status = TWEEDIE_BAD_DISPERSION;
    else if (!(w->mean > 0.0)) *status = TWEEDIE_BAD_MEAN;
    else if (w->y > LEAST_NORMAL_PLUS &&
             tweedie_log_dispersion(w) + (w->power - 2.0) * tweedie_log_y(w) > LOG_DBL_MAX)
        *status = TWEEDIE_DISPERSION_OVERFLOW;
    if (*status != 0) return true;

    if (w->power == 1.0) {
        *status = compute_power_one(w);
        return true;
    }

    tweedie_set_derived(w);
    return false;
}

int compute_after_checks(TweedieWork* w) {
    // The tails alone from the saddlepoint limit need no density: at so small a dispersion its
    // series can run to a million terms for each point of a search.
    const bool tails_only_by_limit =
        w->flags == TWEEDIE_TAILS && tweedie_tails_by_saddlepoint(w);
    // Above 2 the tails never read the density at their point; where the grids stop short
    // near 2 it would cost an inversion for nothing.
    const bool tails_without_density = (w->flags == TWEEDIE_TAILS || w->flags == TWEEDIE_CDF) &&
                                       w->power > 2.0 && w->y != 0.0 &&
                                       tweedie_wide_dispersion(w);
    if ((w->flags & DENSITY_PHASE_BITS) && !tails_only_by_limit && !tails_without_density) {
        const int st = density_phase(w);
        if (st != 0) return st;
    }
    if (w->flags & CDF_PHASE_BITS) {
        const int st = tweedie_cdf(w);
        if (st != 0) return st;
    }
    if (w->flags & TWEEDIE_LOWER_QUANTILE) {
        const int st = tweedie_quantile(w);
        if (st != 0) return st;
    }
    if (w->flags & TWEEDIE_UPPER_QUANTILE) {
        const int st = tweedie_upper_quantile(w);
        if (st != 0) return st;
    }
    if (w->flags & CDF_DERIVATIVE_BITS) {
        const int st = cdf_derivatives(w);
        if (st != 0) return st;
    }
    return 0;
}

}  // namespace
