// Tweedie distribution function and both tails at y: the gamma tails at p = 2, the linear
// interpolation inside the window around 2, the Poisson-weighted sum of gamma distribution
// functions for 1 < p < 2, an integral of the density on the unit-variance scale, and the
// Fourier inversion integral for p > 10 and as the last resort.
#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/integrator.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/poisson.hpp"
#include "numerics/discrete/tweedie.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double GAMMA_POWER_TOL = 1.110223024625157e-15;
constexpr double LOG_ONE_PLUS_FLOOR = -0.9999999999999998;
constexpr double TINY_POINT = 2.225073858507202e-308;
constexpr double INTEGRAND_FLOOR = 2.2250738585072018e-307;
constexpr double INVERSION_FLOOR = 1.053671212772351e-8;  // 2^-26.5
constexpr double PI = 3.141592653589793;
// Terms of the Poisson-gamma sum when the density series left no range: the Poisson mass
// beyond mean +- 12 sd + 20 is negligible; the count is capped all the same.
constexpr int64_t SUM_TERM_CAP = 200000;

// ln(1 - prob), or NUMERIC_LOG_ZERO when prob is above 1 - 2^-52 (a wider edge than
// log_complement's, kept for this family's results).
double log_one_minus(double prob) {
    return -prob < LOG_ONE_PLUS_FLOOR ? NUMERIC_LOG_ZERO : log_one_plus(-prob);
}

// The upper tail from cdf and log_cdf already stored.
void tails_from_cdf(TweedieWork* w) {
    w->log_sf = log_one_minus(w->cdf);
    w->sf = exp_or_raise(w->log_sf);
}

struct SavedPoint {
    double y, mean, dispersion;
};

void restore(TweedieWork* w, const SavedPoint& s) {
    w->y = s.y;
    w->mean = s.mean;
    w->dispersion = s.dispersion;
    tweedie_set_derived(w);
}

// F by the inversion integral at the record's y and mean: 0, or 1 when the integral fails.
int cdf_by_inversion(TweedieWork* w) {
    if (w->y < INVERSION_FLOOR) {
        w->cdf = 0.0;
        w->log_cdf = NUMERIC_LOG_ZERO;
        return 0;
    }
    IntegratorWork* g = &w->integrator;
    *g = IntegratorWork{};
    g->kind = INTEGRATE_HALF_LINE;
    g->a = 0.0;
    g->stop_rule = 0;
    g->centre = 1.0 / w->y;
    g->step = w->dispersion;
    g->max_halvings = 20;
    g->tol = 1e-11;
    g->point_cap = 2000000;
    g->user = w;
    g->integrand = tweedie_inversion_integrand;
    double integral = 0.0;
    if (integrate_trapezoid(g, &integral) != 0) return 1;
    // The integrand carries a positive tail of 2^-26.5 that is taken off here.
    w->cdf = std::fmin(1.0, std::fmax(0.0, (integral - INVERSION_FLOOR) / PI));
    w->log_cdf = w->cdf > 0.0 ? std::log(w->cdf) : NUMERIC_LOG_ZERO;
    return 0;
}

// Sum over n of P(N = n) G_n(x) on the standardized record. 0, or 1 on a kernel failure.
int cdf_poisson_gamma(TweedieWork* w) {
    const double p = w->power;
    const double mu = w->mean;
    const double phi = w->dispersion;
    const double lambda = pow_or_raise(mu, 2.0 - p) / (phi * (2.0 - p));
    const double x = w->y / (phi * (p - 1.0) * pow_or_raise(mu, p - 1.0));
    int64_t first = w->series_first;
    int64_t last = w->series_last;
    if (first < 1 || last < first) {
        // The series took its small-dispersion limit and kept no range: every count whose
        // Poisson mass matters.
        const double spread = 12.0 * std::sqrt(lambda) + 20.0;
        const double lo = std::floor(lambda - spread);
        first = lo < 1.0 ? 1 : static_cast<int64_t>(lo);
        const double hi = std::ceil(lambda + spread);
        last = hi > static_cast<double>(first + SUM_TERM_CAP)
                   ? first + SUM_TERM_CAP
                   : static_cast<int64_t>(hi);
    }
    if (last - first > SUM_TERM_CAP) last = first + SUM_TERM_CAP;
    if (last > INT32_MAX) return 1;
    double s = NUMERIC_LOG_ZERO;
    {
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_TAILS;
        pw.mean = lambda;
        pw.k = static_cast<int32_t>(first - 1);
        if (poisson_compute(&pw) != 0) return 1;
        s = pw.log_cdf;
    }
    for (int64_t n = first; n <= last; ++n) {
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_MASS;
        pw.mean = lambda;
        pw.k = static_cast<int32_t>(n);
        if (poisson_compute(&pw) != 0) return 1;
        GammaWork gw = {};
        gw.mode = GAMMA_MODE_TAILS;
        gw.x = x;
        gw.shape = static_cast<double>(n) * (2.0 - p) / (p - 1.0);
        gw.tol = 1e-12;
        if (gamma_compute(&gw) != 0) return 1;
        s = log_add_exp(s, pw.log_pmf + gw.log_lower);
    }
    w->log_cdf = std::fmin(s, 0.0);
    w->cdf = exp_or_raise(w->log_cdf);
    tails_from_cdf(w);
    return 0;
}

// One integral of the density on the standardized record: over [0, y] (lower) or [y, inf).
// 0 with ln of the integral in *log_integral, or 1.
int integrate_density(TweedieWork* w, bool lower, double h, double* log_integral) {
    const double p = w->power;
    IntegratorWork* g = &w->integrator;
    const double tol = (p < 2.08 && h > 6.0) ? 1e-9 : 1e-12;
    if (lower) {
        *g = integrator_scaled(INTEGRATE_INTERVAL, 0.0, tol, 30, tweedie_density_integrand, w);
        g->b = w->y;
        g->centre = w->y / 2.0;
    } else {
        *g = integrator_scaled(INTEGRATE_HALF_LINE, w->y, tol, 30, tweedie_density_integrand, w);
        g->centre = std::fmax(w->mean, w->y + w->dispersion);
    }
    g->step = std::fmin(5.0, std::fmax(0.1, pow_or_raise(w->mean, p) * w->dispersion));
    double integral = 0.0;
    if (integrate_trapezoid(g, &integral) != 0) return 1;
    *log_integral = std::fmin(0.0, std::log(integral) + g->raised_exponent);
    return 0;
}

}  // namespace

int tweedie_density_integrand(double t, void* user, double* value) {
    TweedieWork* w = static_cast<TweedieWork*>(user);
    double a = NUMERIC_LOG_ZERO;
    int status = 0;
    if (t > INTEGRAND_FLOOR) {
        TweedieWork c = *w;
        c.y = t;
        c.flags = TWEEDIE_DENSITY;
        status = tweedie_compute(&c);
        w->fit_power = c.fit_power;
        w->fit_a = c.fit_a;
        w->fit_b = c.fit_b;
        w->fit_c = c.fit_c;
        a = c.log_density;
    }
    int32_t& e = w->integrator.raised_exponent;
    if (a > e) {
        if (std::fabs(a) > 2147483647.0) return 1;
        e = truncate_to_i32(a);
    }
    *value = exp_or_raise(a - e);
    return status;
}

int tweedie_cdf(TweedieWork* w) {
    const double p = w->power;
    const SavedPoint saved = {w->y, w->mean, w->dispersion};

    if (w->y == 0.0) {
        if (p < 2.0) {
            w->cdf = w->density;
            w->log_cdf = w->log_density;
            if (-w->cdf < LOG_ONE_PLUS_FLOOR) return TWEEDIE_CDF_FAILED;
            w->log_sf = log_one_plus(-w->cdf);
            w->sf = 1.0 - w->cdf;
        } else {
            w->cdf = 0.0;
            w->log_cdf = NUMERIC_LOG_ZERO;
            w->sf = 1.0;
            w->log_sf = 0.0;
        }
        return 0;
    }

    if (std::fabs(2.0 - p) < GAMMA_POWER_TOL) {
        GammaWork gw = {};
        gw.mode = GAMMA_MODE_TAILS;
        gw.x = w->y / (w->mean * w->dispersion);
        gw.shape = 1.0 / w->dispersion;
        gw.tol = 1e-14;
        if (gamma_compute(&gw) != 0) return TWEEDIE_CDF_FAILED;
        w->log_cdf = std::fmin(gw.log_lower, 0.0);
        w->log_sf = std::fmin(gw.log_upper, 0.0);
        w->cdf = exp_or_raise(w->log_cdf);
        w->sf = exp_or_raise(w->log_sf);
        return 0;
    }

    // Unit-variance scale: Y s with s = (phi mu^p)^(-1/2) is Tweedie with the same power.
    const double s = 1.0 / std::sqrt(w->dispersion * pow_or_raise(w->mean, p));
    const double phi_s = w->dispersion * pow_or_raise(s, 2.0 - p);
    const double y_s = w->y * s;
    const double mu_s = w->mean * s;
    const double h = y_s != 0.0 ? phi_s / pow_or_raise(y_s, 2.0 - p) : phi_s;
    w->y = y_s;
    w->mean = mu_s;
    w->dispersion = phi_s;
    w->unit_dispersion = h;
    w->alpha = (2.0 - p) / (1.0 - p);
    if (p < 2.0) w->zero_mass = exp_or_raise(-1.0 / ((2.0 - p) * h));

    if (std::fabs(2.0 - p) < w->window - 2.220446049250314e-16) {
        const int st = tweedie_near_two(w);
        restore(w, saved);
        return st;
    }

    if (p < 2.0 && w->method != TWEEDIE_METHOD_GRID) {
        const int st = cdf_poisson_gamma(w);
        restore(w, saved);
        return st != 0 ? TWEEDIE_CDF_FAILED : 0;
    }

    if (p > 10.0) {
        const int st = cdf_by_inversion(w);
        restore(w, saved);
        if (st != 0) return TWEEDIE_CDF_FAILED;
        tails_from_cdf(w);
        return 0;
    }

    if (y_s < TINY_POINT) {
        if (p < 2.0) {
            w->log_cdf = -pow_or_raise(mu_s, 2.0 - p) / (phi_s * (2.0 - p));
            w->cdf = exp_or_raise(w->log_cdf);
        } else {
            w->cdf = 0.0;
            w->log_cdf = NUMERIC_LOG_ZERO;
        }
        restore(w, saved);
        tails_from_cdf(w);
        return 0;
    }

    // The shorter integral first: below the mean with a small dispersion, the lower one.
    const bool lower_first = y_s < mu_s && phi_s < 1.0;
    bool from_lower = lower_first;
    double l = 0.0;
    int st = integrate_density(w, from_lower, h, &l);
    if (st != 0) {
        from_lower = !from_lower;
        st = integrate_density(w, from_lower, h, &l);
    }
    if (st == 0) {
        if (from_lower) {
            w->log_cdf = l;
            if (p < 2.0) w->log_cdf = log_add_exp(l, -pow_or_raise(mu_s, 2.0 - p) / (phi_s * (2.0 - p)));
            w->log_sf = log_one_minus(exp_or_raise(w->log_cdf));
        } else {
            w->log_sf = l;
            w->log_cdf = log_one_minus(exp_or_raise(l));
        }
        w->sf = exp_or_raise(w->log_sf);
        w->cdf = exp_or_raise(w->log_cdf);
        restore(w, saved);
        return 0;
    }

    // Both integrals failed: the inversion, standardized and then on the caller's scale.
    st = cdf_by_inversion(w);
    restore(w, saved);
    if (st != 0 && cdf_by_inversion(w) != 0) return TWEEDIE_CDF_FAILED;
    tails_from_cdf(w);
    return 0;
}
