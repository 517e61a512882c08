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
constexpr double ATOM_SHARE_LOG = 6.907755278982137;     // ln 1000

// Copy of the record at power q with its derived fields recomputed.
TweedieWork copy_at_power(const TweedieWork* w, double q, int32_t flags) {
    TweedieWork c = *w;
    c.power = q;
    c.flags = flags;
    tweedie_set_derived(&c);
    return c;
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
    TweedieWork e = copy_at_power(w, p < 2.0 ? 2.0 + delta : 2.0 - delta, TWEEDIE_CDF);
    bool e_done = false;
    if (log_cdf < FAR_TAIL) {
        e.method = tweedie_select_method(&e);
        tweedie_run_method(&e, e.method);
        e_done = tweedie_cdf(&e) == 0 && e.log_cdf > NUMERIC_LOG_ZERO;
        if (e_done) {
            const double l_minus = p < 2.0 ? b.log_cdf : e.log_cdf;
            const double l_zero = p < 2.0 ? c.log_cdf : b.log_cdf;
            const double l_plus = p < 2.0 ? e.log_cdf : c.log_cdf;
            log_cdf = quadratic_at(p, delta, l_minus, l_zero, l_plus);
        }
    }
    log_cdf = std::fmin(std::fmax(log_cdf, floor_log), 0.0);

    w->log_cdf = log_cdf;
    w->cdf = exp_or_raise(log_cdf);
    w->log_sf = -w->cdf < LOG_ONE_PLUS_FLOOR ? NUMERIC_LOG_ZERO : log_one_plus(-w->cdf);
    // Far in the upper tail 1 - F keeps nothing of S: ln S itself there, quadratic in p
    // through 2 - delta, 2 and 2 + delta (linear, it errs by delta^2 times its curvature,
    // which grows with the distance into the tail).
    double log_sf = c.log_sf * (p - lo) / (hi - lo) + b.log_sf * (hi - p) / (hi - lo);
    if (log_sf < FAR_TAIL) {
        if (!e_done) {
            e.method = tweedie_select_method(&e);
            tweedie_run_method(&e, e.method);
            e_done = tweedie_cdf(&e) == 0;
        }
        if (e_done && e.log_sf > NUMERIC_LOG_ZERO) {
            const double l_minus = p < 2.0 ? b.log_sf : e.log_sf;
            const double l_zero = p < 2.0 ? c.log_sf : b.log_sf;
            const double l_plus = p < 2.0 ? e.log_sf : c.log_sf;
            log_sf = quadratic_at(p, delta, l_minus, l_zero, l_plus);
        }
    }
    if (log_sf < FAR_TAIL) {
        w->log_sf = log_sf;
        w->log_cdf = log_one_plus(-exp_or_raise(log_sf));
        w->cdf = exp_or_raise(w->log_cdf);
    }
    w->sf = exp_or_raise(w->log_sf);
    return 0;
}
