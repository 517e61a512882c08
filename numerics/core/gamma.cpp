#include "numerics/core/gamma.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double MIN_SHAPE = 1e-9;
constexpr double HALF_LOG_TWO_PI = 0.9189385332046728;
constexpr double TINY = 2.225073858507202e-308;
constexpr double FRACTION_BIG = 1.3407807929943e154;
constexpr double FRACTION_SMALL = 1.491668147e-154;
constexpr int32_t FRACTION_MAX_INDEX = 999;
constexpr int32_t SERIES_MAX_TERMS = 2001;

// ln f(x) for x > 0, a > 0: the plain form, or Stirling's near the mode of a large shape.
// There (a - 1) ln(x/a) is taken as (a - 1) ln(1 + (x - a)/a) and a - x is formed first (it
// is exact near the mode), so that the large terms cancel without losing digits.
double density_formula(double x, double a) {
    if (a < 10.0 || std::fabs(x / a - 1.0) > 0.3) return (a - 1.0) * std::log(x) - x - log_gamma(a);
    return (a - 1.0) * log_one_plus((x - a) / a) - HALF_LOG_TWO_PI + (a - x) - 0.5 * std::log(a) -
           stirling_correction(a);
}

// Rescales the four recurrence values when the older numerator leaves the safe range.
void rescale_fraction(double* a_old, double* a_new, double* b_old, double* b_new) {
    if (*a_old > FRACTION_BIG || *a_old < FRACTION_SMALL) {
        int32_t e = 0;
        split_fraction_exponent(*a_old, &e);
        *a_old = scale_pow2(*a_old, -e);
        *a_new = scale_pow2(*a_new, -e);
        *b_old = scale_pow2(*b_old, -e);
        *b_new = scale_pow2(*b_new, -e);
    }
}

// Upper-tail continued fraction 1/(1 + w0/(1 + w1/(1 + ...))) for Q(a, x)/f(x).
int upper_fraction(GammaWork* w, double a, double x, double* r_out) {
    w->tail_method = GAMMA_TAIL_UPPER_FRACTION;
    double a2 = 0.0, a1 = 1.0;  // A_(k-2), A_(k-1)
    double b2 = 1.0, b1 = 1.0;
    double previous = 1.0;
    for (int32_t k = 0; k <= FRACTION_MAX_INDEX; ++k) {
        int32_t m = k / 2;
        double wk = (k % 2 == 0) ? (m + 1 - a) / x : (m + 1) / x;
        double ak = a1 + wk * a2;
        double bk = b1 + wk * b2;
        double r = ak / bk;
        w->cf_value = r;
        if (w->tol * r > std::fabs(r - previous)) {
            *r_out = r;
            return 0;
        }
        previous = r;
        a2 = a1;
        a1 = ak;
        b2 = b1;
        b1 = bk;
        rescale_fraction(&a2, &a1, &b2, &b1);
    }
    return 1;
}

// Lower-tail continued fraction for P(a, x)/f(x).
int lower_fraction(GammaWork* w, double a, double x, double* r_out) {
    w->tail_method = GAMMA_TAIL_LOWER_FRACTION;
    double a2 = x / a, a1 = x / a;  // A_0, A_1
    double b2 = 1.0, b1 = 1.0 - x / (a + 1.0);
    double previous = a1 / b1;
    for (int32_t k = 2; k <= FRACTION_MAX_INDEX; ++k) {
        int32_t m = k / 2;
        double denom = (a + k - 1.0) * (a + k);
        double ck = (k % 2 == 0) ? m * x / denom : -(a + m) * x / denom;
        double ak = a1 + ck * a2;
        double bk = b1 + ck * b2;
        double r = ak / bk;
        w->cf_value = r;
        if (w->tol * r > std::fabs(r - previous)) {
            *r_out = r;
            return 0;
        }
        previous = r;
        a2 = a1;
        a1 = ak;
        b2 = b1;
        b1 = bk;
        rescale_fraction(&a2, &a1, &b2, &b1);
    }
    return 1;
}

// Power series s = sum x^n / (a (a+1) ... (a+n)); 0 with s, or 1 when it settles too late.
int lower_series(GammaWork* w, double a, double x, double* s_out) {
    w->tail_method = GAMMA_TAIL_SERIES;
    double term = 1.0 / a;
    double s = term;
    for (int32_t n = 1; n < SERIES_MAX_TERMS; ++n) {
        term *= x / (a + n);
        s += term;
        if (term / s <= w->tol) {
            if (n >= 1999) return 1;
            *s_out = s;
            return 0;
        }
    }
    return 1;
}

// Asymptotic series for x/a >= 100 and a >= 0.5. Returns the number of terms used.
int32_t asymptotic_tails(GammaWork* w) {
    double a = w->shape, x = w->x;
    double s = 0.0, term = 1.0;
    int32_t used = 0;
    for (int32_t i = 1; i <= 100; ++i) {
        term *= (a - i) / x;
        s += term;
        used = i;
        if (std::fabs(term) <= 1e-12 * std::fabs(s)) break;
    }
    double base = (a - 1.0) * std::log(x) - log_gamma(a) - x;
    w->log_density = base;
    double log_one_plus_s = s == -1.0 ? NUMERIC_LOG_ZERO : log_one_plus(s);
    w->log_upper = (a - 1.0) * std::log(x) + log_one_plus_s - log_gamma(a) - x;
    w->log_lower = log_complement(w->log_upper);
    return used;
}

// ln of the integrand's peak on [x, inf) less ln Gamma(a'), with n = a' - 1 and the peak at
// max(x, n). For n >= 15 Stirling's series takes the two large logs apart analytically.
double log_peak_over_gamma(double x, double n) {
    double peak = x > n ? x : n;
    if (n >= 15.0) {
        double common = -0.5 * std::log(n) - HALF_LOG_TWO_PI - stirling_correction(n);
        if (peak == n) return common;
        return n * log_one_plus((x - n) / n) - (x - n) + common;
    }
    double log_peak = (n > 0.0 ? n * std::log(peak) : 0.0) - peak;
    return log_peak - log_gamma(n + 1.0);
}

// Log tails at w->x as bit 1 computes them, at every trial point of the quantile paths too.
int tails_at_point(GammaWork* w) {
    double x = w->x, a = w->shape;
    if (x < 0.0 || a <= MIN_SHAPE) return 1;
    if (x == 0.0) {
        w->log_lower = -DBL_MAX_VALUE;
        w->log_upper = 0.0;
        w->log_density = a > 1.0 ? -DBL_MAX_VALUE : (a < 1.0 ? DBL_MAX_VALUE : 0.0);
        return 0;
    }
    int status;
    if (x / a >= 100.0 && a >= 0.5) {
        int32_t used = asymptotic_tails(w);
        status = used >= 99 ? gamma_tail_integral(w) : 0;
    } else {
        status = gamma_tail_log(w);
        if (status != 0) status = gamma_tail_integral(w);
    }
    if (status != 0 || w->log_lower > 0.0 || w->log_upper > 0.0) return 1;
    return 0;
}

// Quantile from the lower tail by a secant on (ln x, logit), after bracketing by factors.
int lower_quantile(GammaWork* w) {
    const double a = w->shape, p = w->p_lower;
    if (a <= MIN_SHAPE || !(p > 0.0) || p > 0.9999999894632878) return 1;
    const double target = std::log(p);
    const double lambda = std::log(p / (1.0 - p));
    double z = normal_quantile(p);
    double x0 = a + z * std::sqrt(a);
    if (x0 < 1.0) x0 = 1.0;
    double g = 1.0 + 1.0 / (a * x0);
    if (g < 1.5) g = 1.5;
    if (g > 3.0) g = 3.0;
    w->grow = g;
    w->shrink = 1.0 / g < 0.9 ? 1.0 / g : 0.9;

    w->x = x0;
    if (tails_at_point(w) != 0) return 1;
    double x1 = x0, x2 = x0;
    double l1 = w->log_lower - w->log_upper, l2 = l1;
    if (w->log_lower == target) {
        w->x = x0;
        return 0;
    }
    const bool above = w->log_lower > target;
    const double factor = above ? w->shrink : w->grow;
    for (int32_t i = 0; i < 50; ++i) {
        x1 = x2;
        l1 = l2;
        x2 = x2 * factor;
        w->x = x2;
        if (tails_at_point(w) != 0) return 1;
        l2 = w->log_lower - w->log_upper;
        if (above ? w->log_lower <= target : w->log_lower >= target) break;
    }

    // A small step alone does not show convergence: anchored at a far bracketing point the
    // secant creeps by tiny steps while still off the root, so two small steps in a row are
    // asked for.
    bool small_step = false;
    for (int32_t step = 0; step < 70; ++step) {
        double span = std::fabs(lambda - l1) > 2.0 ? std::fabs(lambda - l1) : 2.0;
        if (std::fabs(l2 - l1) <= span * TINY) {
            w->x = x1;
            return 0;
        }
        double x_new = x1 * exp_or_raise(std::log(x2 / x1) * (lambda - l1) / (l2 - l1));
        if (!(x_new >= TINY)) return 1;
        w->x = x_new;
        if (tails_at_point(w) != 0) return 1;
        double l_new = w->log_lower - w->log_upper;
        double floor = std::fabs(x_new) > w->x_floor ? std::fabs(x_new) : w->x_floor;
        bool small = std::fabs(x2 - x_new) < SOLVE_MIN_TOL * floor;
        if (small && small_step) return 0;
        small_step = small;
        x1 = x2;
        l1 = l2;
        x2 = x_new;
        l2 = l_new;
    }
    return 1;
}

// Quantile from the upper tail through the quantile solver, on ln Q in ln x.
int upper_quantile(GammaWork* w) {
    QuantileSolverState s{};
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = SOLVE_MIN_TOL;
    s.logit_tol = 1e-13;
    w->log_upper = std::log(w->p_upper);
    s.target_slot = &w->log_upper;
    s.x_min = 0.0;
    s.user = w;
    s.init = gamma_initial_guess;
    s.eval = gamma_solver_eval;
    int status = quantile_solver(&s);
    w->x = status == 0 ? s.x : MISSING_VALUE;
    return status;
}

}  // namespace

int gamma_log_density(double x, double a, double* out) {
    if (x < 0.0 || a <= 0.0) return 1;
    if (x == 0.0) {
        *out = a == 1.0 ? 0.0 : MISSING_VALUE;
        return 0;
    }
    *out = density_formula(x, a);
    return 0;
}

int gamma_tail_log(GammaWork* w) {
    const double a = w->shape, x = w->x;
    const bool shifted = a < 1.0;
    const double ap = shifted ? a + 1.0 : a;
    w->shape_m1 = shifted ? a : a - 1.0;
    w->log_density = density_formula(x, ap);
    const bool lower_region = ap >= x || x <= 1.0;

    double r = 0.0;
    bool lower = lower_region;
    if (ap >= 1e9) {
        if (0.7 * std::sqrt(ap) + 0.02 * ap >= std::fabs(x - ap)) {
            w->tail_method = GAMMA_TAIL_WILSON_HILFERTY;
            double z = (std::cbrt(x / ap) - 1.0 + 1.0 / (9.0 * ap)) * std::sqrt(9.0 * ap);
            double ld;
            return normal_log_tails(z, &w->log_lower, &w->log_upper, &ld);
        }
        int st = lower ? lower_fraction(w, ap, x, &r) : upper_fraction(w, ap, x, &r);
        if (st != 0) return 1;
    } else if (lower) {
        double s = 0.0;
        if (lower_series(w, ap, x, &s) == 0) {
            r = x * s;
        } else if (lower_fraction(w, ap, x, &r) != 0) {
            return 1;
        }
    } else if (upper_fraction(w, ap, x, &r) != 0) {
        return 1;
    }

    double tail;
    if (lower) {
        // P(a) = P(a + 1) + f_(a+1)(x)
        tail = shifted ? log_one_plus(r) + w->log_density : std::log(r) + w->log_density;
    } else if (shifted) {
        // Q(a) = Q(a + 1) - f_(a+1)(x)
        if (!(r > 1.0)) return 1;
        tail = std::log(r - 1.0) + w->log_density;
    } else {
        if (!(r > 0.0)) return 1;
        tail = std::log(r) + w->log_density;
    }
    if (shifted) w->log_density += std::log(a) - std::log(x);
    w->cf_value = tail;
    if (lower) {
        w->log_lower = tail;
        w->log_upper = log_complement(tail);
    } else {
        w->log_upper = tail;
        w->log_lower = log_complement(tail);
    }
    return 0;
}

int gamma_integrand(double u, void* user, double* value) {
    auto* w = static_cast<GammaWork*>(user);
    IntegratorWork* iw = w->integrator;
    const double n = w->shape_m1;
    const double peak = w->x > n ? w->x : n;
    // u is the distance from x; relative to the peak the log stays near 0 whatever the shape,
    // and n ln(t/peak) is taken as n ln(1 + d/peak) with d = t - peak formed from u, since n
    // may be near 1e9.
    const double d = (w->x - peak) + u;
    double l = (n > 0.0 ? n * log_one_plus(d / peak) : 0.0) - d;
    if (l > iw->raised_exponent) {
        if (!(l >= -2147483647.0 && l <= 2147483647.0)) {
            iw->overflow = 1;
            return 1;
        }
        iw->raised_exponent = truncate_to_i32(l);
    }
    *value = exp_or_raise(l - iw->raised_exponent);
    return 0;
}

int gamma_tail_integral(GammaWork* w) {
    const double a = w->shape, x = w->x;
    const bool shifted = a < 1.0;
    const double ap = shifted ? a + 1.0 : a;
    w->shape_m1 = shifted ? a : a - 1.0;

    // The integral over [x, inf) is taken in the distance u = t - x from x, over [0, inf) with
    // the same points: near x the points x + u would merge with x (u below half an ulp of x)
    // while their terms still count.
    IntegratorWork iw = integrator_scaled(INTEGRATE_HALF_LINE, 0.0, w->tol, 30, gamma_integrand, w);
    double log_ap = std::log(ap);
    iw.step = 1.0 / (log_ap > 1.0 ? log_ap : 1.0);
    double m = ap - 1.0 > 0.0 ? ap - 1.0 : 0.0;
    iw.centre = (x > m ? x * (1.0 + 1.0 / ap) : m) - x;
    iw.accept_small_log = 1;
    w->integrator = &iw;
    double result = 0.0;
    int status = integrate_trapezoid(&iw, &result);
    w->integrator = nullptr;
    if (status != 0) return 1;

    w->log_density = density_formula(x, ap);
    const double log_q = iw.raised_exponent + std::log(result) + log_peak_over_gamma(x, ap - 1.0);
    if (!shifted) {
        w->log_upper = log_q < 0.0 ? log_q : 0.0;
        w->log_lower = log_complement(w->log_upper);
        return 0;
    }
    if (!(log_q > w->log_density)) {
        w->log_upper = log_q;
        return 1;
    }
    double upper = log_q + log_complement(w->log_density - log_q);
    w->log_upper = upper < 0.0 ? upper : 0.0;
    w->log_lower = log_complement(w->log_upper);
    w->log_density += std::log(a) - std::log(x);
    return 0;
}

int gamma_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<GammaWork*>(s->user);
    w->x = s->x;
    return tails_at_point(w);
}

int gamma_initial_guess(QuantileSolverState* s) {
    auto* w = static_cast<GammaWork*>(s->user);
    const double a = w->shape;
    double z = normal_quantile(w->p_upper);
    double start = a - z * std::sqrt(a);
    if (start < 1.0) start = 1.0;
    double g = 1.0 + 1.0 / (a * start);
    if (g < 1.5) g = 1.5;
    w->grow = g;
    w->shrink = 1.0 / g < 0.9 ? 1.0 / g : 0.9;
    s->start = start;
    s->grow = w->grow;
    s->shrink = w->shrink;
    return 0;
}

int gamma_compute(GammaWork* w) {
    const int32_t mode = w->mode;
    if (mode == 0 || (mode & ~0xF) != 0) return 1;
    if (!(w->tol >= GAMMA_MIN_TOL)) w->tol = GAMMA_MIN_TOL;
    const double x_floor = 2.225073858507202e-305 / w->tol;
    if (!(w->x_floor >= x_floor)) w->x_floor = x_floor;

    int status;
    if (mode & GAMMA_MODE_QUANTILE_LOWER) {
        status = lower_quantile(w);
    } else if (mode & GAMMA_MODE_QUANTILE_UPPER) {
        status = upper_quantile(w);
    } else {
        if (mode & GAMMA_MODE_TAILS) {
            if (tails_at_point(w) != 0) return 1;
        }
        if (mode & GAMMA_MODE_DENSITY) return gamma_log_density(w->x, w->shape, &w->log_density);
        return 0;
    }
    w->mode = mode;
    return status;
}
