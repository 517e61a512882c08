// Tweedie power inside the window around 2, where the series and the inversion lose accuracy:
// the log density is the quadratic in p through 2 - delta, 2 (the gamma density) and
// 2 + delta; the log distribution function is linear between 2 and the window end on p's side,
// quadratic through all three in its far tails, and below 2 the Poisson-gamma sum itself
// where the mass at zero is a sizeable part of F.
#include <cmath>

#include "frame/elementary_math.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double LOG_DBL_MAX = 709.782712893384;
constexpr double ZERO_MASS_POWER_LIMIT = 1.9999999894632878;  // 2 - 2^-26.5
constexpr double LOG_ONE_PLUS_FLOOR = -0.9999999999999998;
constexpr double FAR_TAIL = -18.420680743952367;  // ln 1e-8
constexpr double LOG_HALF = -0.6931471805599453;
constexpr double UNCHECKED_LINE_SPREAD = 0.1;
constexpr double LINE_ERROR_LIMIT = 1e-3;
constexpr double SMALL_TAIL = -6.907755278982137;  // ln 1e-3
constexpr double QUADRATIC_TRUST = 2e-2;
constexpr double ATOM_SHARE_LOG = 6.907755278982137;     // ln 1000

// Copy of the record at power q with its derived fields recomputed.
TweedieWork copy_at_power(const TweedieWork* w, double q, int32_t flags) {
    TweedieWork c = *w;
    c.power = q;
    c.flags = flags;
    tweedie_set_derived(&c);
    return c;
}

// The inversion table that a copy at 2 + delta made, carried back for the next call on the
// record (a search evaluates many points at the same power).
void keep_table(TweedieWork* to, const TweedieWork* from) {
    if (from->table_power == 0.0 || to->table_power == from->table_power) return;
    to->table_power = from->table_power;
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) to->table_values[k] = from->table_values[k];
}

// The quadratic in p through (2 - delta, l_minus), (2, l_zero), (2 + delta, l_plus), at p.
double quadratic_at(double p, double delta, double l_minus, double l_zero, double l_plus) {
    const double d2 = delta * delta;
    return l_minus * (p - 2.0) * (p - 2.0 - delta) / (2.0 * d2) -
           l_zero * (p - 2.0 + delta) * (p - 2.0 - delta) / d2 +
           l_plus * (p - 2.0) * (p - 2.0 + delta) / (2.0 * d2);
}

}  // namespace

int tweedie_density_near_two(TweedieWork* w) {
    // Two densities and a gamma density where the other methods make one.
    if (!tweedie_spend(w, TWEEDIE_UNITS_DENSITY)) return 1;
    const double p = w->power;
    const double phi = w->dispersion;
    const double delta = w->window;
    const double log_y = std::log(w->y);

    TweedieWork a = copy_at_power(w, 2.0 + delta, TWEEDIE_DENSITY);
    TweedieWork b = copy_at_power(w, 2.0 - delta, TWEEDIE_DENSITY);
    TweedieWork* order[2] = {&b, &a};
    for (TweedieWork* c : order) {
        c->method = tweedie_select_method(c);
        if (tweedie_deviance(c) != 0) return 1;
        if (tweedie_run_method(c, c->method) != 0) return 1;
    }
    const double a_log_unit = a.log_unit_density;
    const double a_log_factor = a.log_deviance_factor;
    a.power = 2.0;
    if (tweedie_deviance(&a) != 0) return 1;

    double g0 = 0.0;
    if (gamma_log_density(1.0 / phi, 1.0 / phi, &g0) != 0) return 1;

    const double l_minus = b.log_unit_density + b.log_deviance_factor - log_y;
    const double l_zero = g0 + std::log(1.0 / phi) + a.log_deviance_factor - log_y;
    const double l_plus = a_log_unit + a_log_factor - log_y;

    const double d2 = delta * delta;
    const double q = l_minus * (p - 2.0) * (p - 2.0 - delta) / (2.0 * d2) -
                     l_zero * (p - 2.0 + delta) * (p - 2.0 - delta) / d2 +
                     l_plus * (p - 2.0) * (p - 2.0 + delta) / (2.0 * d2);
    w->log_unit_density = q + log_y - w->log_deviance_factor;
    if (w->log_unit_density < LOG_DBL_MAX) w->unit_density = exp_or_raise(w->log_unit_density);

    if (w->flags & TWEEDIE_D_POWER) {
        const double dq = l_minus * (2.0 * p - 4.0 - delta) / (2.0 * d2) -
                          l_zero * (2.0 * p - 4.0) / d2 +
                          l_plus * (2.0 * p - 4.0 + delta) / (2.0 * d2);
        w->log_unit_density_dpower = dq + 0.5 * w->deviance_dpower / phi;
        w->unit_density_dpower = w->log_unit_density_dpower * w->unit_density;
    }
    return 0;
}

int tweedie_near_two(TweedieWork* w) {
    const double p = w->power;
    const double delta = w->window;
    const double lo = p < 2.0 ? 2.0 - delta : 2.0;
    const double hi = p < 2.0 ? 2.0 : 2.0 + delta;

    // The density run on the lower copy leaves the kept term range of the series below two,
    // which its distribution function reads; its failure matters only through that function.
    TweedieWork b = copy_at_power(w, lo, TWEEDIE_CDF);
    b.method = tweedie_select_method(&b);
    tweedie_run_method(&b, b.method);
    if (tweedie_cdf(&b) != 0) return TWEEDIE_CDF_FAILED;

    TweedieWork c = copy_at_power(w, hi, TWEEDIE_CDF);
    c.method = tweedie_select_method(&c);
    if (tweedie_cdf(&c) != 0) return TWEEDIE_CDF_FAILED;
    keep_table(w, &c);

    const double floor_log =
        p <= ZERO_MASS_POWER_LIMIT
            ? -pow_or_raise(w->mean, 2.0 - p) / (w->dispersion * (2.0 - p))
            : NUMERIC_LOG_ZERO;
    // Below 2, where the mass at zero is more than a thousandth of the lower end's F, ln F
    // is far from linear in p (the mass vanishes at 2): the Poisson sum of gamma
    // distribution functions at p itself, over every count that carries Poisson mass.
    if (p < 2.0 && lo < 2.0 &&
        b.log_cdf + pow_or_raise(w->mean, 2.0 - lo) / (w->dispersion * (2.0 - lo)) <
            ATOM_SHARE_LOG) {
        TweedieWork d = *w;
        d.window = 1e-300;  // no window: the sum itself
        d.method = TWEEDIE_METHOD_SERIES_BELOW;
        d.no_grid = 1;  // the sum at every phi', the grids' reach or not
        d.series_first = 0;
        d.series_last = 0;
        if (tweedie_cdf(&d) == 0) {
            w->log_cdf = d.log_cdf;
            w->cdf = d.cdf;
            w->log_sf = d.log_sf;
            w->sf = d.sf;
            return 0;
        }
    }

    double log_cdf = c.log_cdf * (p - lo) / (hi - lo) + b.log_cdf * (hi - p) / (hi - lo);
    // Far in the lower tail the line errs as it does in the upper: the quadratic there too.
    // Above 2 in the lower tail the quadratic also tells how far the line is off, and takes
    // over where that is more than 1e-3 in ln F; but where F at 2 - delta is mostly its mass at
    // zero (a large dispersion, deep in the tail) it says nothing of p above 2, whose tail
    // thins from the gamma's power of y to the stable law's e^(-c y^(-alpha/(1-alpha)))
    // there: a line that changes by more than 0.1 across the half window is refused.
    const bool lower_above_two = p > 2.0 && c.log_cdf < LOG_HALF;
    TweedieWork e = copy_at_power(w, p < 2.0 ? 2.0 + delta : 2.0 - delta, TWEEDIE_CDF);
    bool e_done = false;
    if (log_cdf < FAR_TAIL || lower_above_two) {
        e.method = tweedie_select_method(&e);
        tweedie_run_method(&e, e.method);
        e_done = tweedie_cdf(&e) == 0 && e.log_cdf > NUMERIC_LOG_ZERO;
        keep_table(w, &e);
        const bool atom_bound =
            p > 2.0 && (!e_done || e.log_cdf + pow_or_raise(w->mean, 2.0 - e.power) /
                                                   (w->dispersion * (2.0 - e.power)) <
                                       ATOM_SHARE_LOG);
        if (lower_above_two && atom_bound) {
            if (std::fabs(c.log_cdf - b.log_cdf) > UNCHECKED_LINE_SPREAD) return TWEEDIE_CDF_FAILED;
        } else if (e_done) {
            const double l_minus = p < 2.0 ? b.log_cdf : e.log_cdf;
            const double l_zero = p < 2.0 ? c.log_cdf : b.log_cdf;
            const double l_plus = p < 2.0 ? e.log_cdf : c.log_cdf;
            const double quadratic = quadratic_at(p, delta, l_minus, l_zero, l_plus);
            const double spread = std::fabs(quadratic - log_cdf);
            if (lower_above_two && spread > QUADRATIC_TRUST) return TWEEDIE_CDF_FAILED;
            if (log_cdf < FAR_TAIL || spread > LINE_ERROR_LIMIT) log_cdf = quadratic;
        }
    }
    log_cdf = std::fmin(std::fmax(log_cdf, floor_log), 0.0);

    w->log_cdf = log_cdf;
    w->cdf = exp_or_raise(log_cdf);
    w->log_sf = -w->cdf < LOG_ONE_PLUS_FLOOR ? NUMERIC_LOG_ZERO : log_one_plus(-w->cdf);
    // Far in the upper tail 1 - F keeps nothing of S: ln S itself there, quadratic in p
    // through 2 - delta, 2 and 2 + delta (linear, it errs by delta^2 times its curvature,
    // which grows with the distance into the tail).
    // Where S is below 1e-3 it comes from its own line (1 - F would follow a line in S itself,
    // off by 1e-3 of S at 1e-6), or from the quadratic where that line is off by more than
    // 1e-3 in ln S; beyond 2e-2 neither is trusted.
    double log_sf = c.log_sf * (p - lo) / (hi - lo) + b.log_sf * (hi - p) / (hi - lo);
    bool from_sf = log_sf < SMALL_TAIL;
    if (from_sf) {
        if (!e_done) {
            e.method = tweedie_select_method(&e);
            tweedie_run_method(&e, e.method);
            e_done = tweedie_cdf(&e) == 0;
            keep_table(w, &e);
        }
        if (e_done && e.log_sf > NUMERIC_LOG_ZERO) {
            const double l_minus = p < 2.0 ? b.log_sf : e.log_sf;
            const double l_zero = p < 2.0 ? c.log_sf : b.log_sf;
            const double l_plus = p < 2.0 ? e.log_sf : c.log_sf;
            const double quadratic = quadratic_at(p, delta, l_minus, l_zero, l_plus);
            const double spread = std::fabs(quadratic - log_sf);
            if (log_sf >= FAR_TAIL && spread > QUADRATIC_TRUST) return TWEEDIE_CDF_FAILED;
            if (log_sf < FAR_TAIL || spread > LINE_ERROR_LIMIT) log_sf = quadratic;
        }
    }
    if (from_sf) {
        w->log_sf = log_sf;
        w->log_cdf = log_one_plus(-exp_or_raise(log_sf));
        w->cdf = exp_or_raise(w->log_cdf);
    }
    w->sf = exp_or_raise(w->log_sf);
    return 0;
}
