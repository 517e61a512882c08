#include "numerics/core/beta.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"

namespace {

constexpr double MAX_SHAPE = 2147483647.0;
constexpr double TINY = 2.225073858507202e-308;
constexpr double X_LO = 2.225073858507202e-293;
constexpr double X_HI = 0.999999999999889;
constexpr double NEWTON_FRACTION_TOL = 8.881784197001256e-16;
constexpr int32_t FRACTION_STEPS = 399;
constexpr int32_t NEWTON_STEPS = 30;
constexpr int32_t FALLBACK_STEPS = 30;

// The continued fraction E of I_x(p, q) = (x f(x)/p)·E, with y = x/(1 - x), evaluated forward
// until tol·E > |E - previous E| is seen before a step, at most FRACTION_STEPS steps. Returns
// whether that test was passed; *e holds the last value either way.
bool beta_fraction(double x, double p, double q, double tol, double* e) {
    const double y = x / (1.0 - x);
    double num_x = 0.0, num_y = 1.0;
    double den_x = 1.0, den_y = 1.0;
    double previous = 0.0, value = 1.0;
    for (int32_t k = 1; k <= FRACTION_STEPS; ++k) {
        if (tol * value > std::fabs(value - previous)) {
            *e = value;
            return true;
        }
        const double alpha =
            -(p + k - 1.0) * (q - k) * y / ((p + 2.0 * k - 2.0) * (p + 2.0 * k - 1.0));
        const double beta = k * (p + q + k - 1.0) * y / ((p + 2.0 * k - 1.0) * (p + 2.0 * k));
        num_x = alpha * num_x + num_y;
        num_y = beta * num_y + num_x;
        den_x = alpha * den_x + den_y;
        den_y = beta * den_y + den_x;
        if (den_y != 0.0) {
            int32_t ex = 0;
            split_fraction_exponent(den_y, &ex);
            if (ex > 354 || ex < -354) {
                num_x = scale_pow2(num_x, -ex);
                num_y = scale_pow2(num_y, -ex);
                den_x = scale_pow2(den_x, -ex);
                den_y = scale_pow2(den_y, -ex);
            }
        }
        previous = value;
        value = den_y == 0.0 ? DBL_MAX_VALUE : num_y / den_y;
    }
    *e = value;
    return false;
}

// Whether the tail at x of shapes (a, b) is better taken through 1 - x and (b, a).
bool take_other_tail(double x, double a, double b) {
    const double s = a + b;
    return x * s > a + 2.0 * std::sqrt(a * b / (s + 1.0)) || x * s + 6.0 * x > a + 3.0;
}

// I_x'(p, q) / (x' f(x')) from the fraction value of (x', p', q), p' = p or p + 1.
double fraction_ratio(double e, double xp, double p, double q, bool shifted) {
    if (!shifted) return e / p;
    return (1.0 - xp + e * xp * (p + q) / (p + 1.0)) / p;
}

double log_density_formula(double x, double a, double b) {
    if (x == 0.0) return a == 1.0 ? std::log(b) : MISSING_VALUE;
    if (x == 1.0) return b == 1.0 ? std::log(a) : MISSING_VALUE;
    return (a - 1.0) * std::log(x) + (b - 1.0) * log_one_plus(-x) - log_beta(a, b);
}

// Where the lower tail at the evaluated point lies against the target: -1 below, 0 equal,
// +1 above. An upper-tail target is compared through the upper tail, which keeps the digits
// of a small p_upper that 1 - p_upper would lose.
int compare_with_target(const BetaWork* w, bool upper) {
    if (upper) {
        const double target = std::log(w->p_upper);
        if (w->log_upper > target) return -1;
        if (w->log_upper < target) return 1;
        return 0;
    }
    if (w->log_lower < w->target_log) return -1;
    if (w->log_lower > w->target_log) return 1;
    return 0;
}

// One point of the fallback: x = exp(-e^-g) clamped into [x_lo, x_hi]. Returns 0, or 1 when
// the tails fail or the clamped point shows the quantile outside the range.
int fallback_point(BetaWork* w, double g, bool upper, double* x_out, int* side) {
    double x = std::exp(-std::exp(-g));
    w->bound = 0;
    if (!(x >= w->x_lo)) {
        x = w->x_lo;
        w->bound = BETA_BOUND_LOW;
    } else if (x > w->x_hi) {
        x = w->x_hi;
        w->bound = BETA_BOUND_HIGH;
    }
    const double saved = w->x;
    w->x = x;
    int status = beta_tail_log(w);
    w->x = saved;
    if (status != 0) return 1;
    *side = compare_with_target(w, upper);
    if (w->bound == BETA_BOUND_LOW && *side > 0) return 1;
    if (w->bound == BETA_BOUND_HIGH && *side < 0) return 1;
    *x_out = x;
    return 0;
}

// Quantile set-up, start value and Newton-Halley iteration (bits 4 and 8).
int beta_quantile(BetaWork* w, bool upper) {
    if (upper) {
        if (w->p_upper == 0.0) {
            w->x = 1.0;
            return 0;
        }
        if (w->p_upper == 1.0) {
            w->x = 0.0;
            return 0;
        }
        w->p_lower = 1.0 - w->p_upper;
        w->target_log = log_one_plus(-w->p_upper);
    } else {
        if (w->p_lower == 0.0) {
            w->x = 0.0;
            return 0;
        }
        if (w->p_lower == 1.0) {
            w->x = 1.0;
            return 0;
        }
        w->target_log = std::log(w->p_lower);
    }

    // The quantile must lie inside [x_lo, x_hi].
    w->x_lo = X_LO;
    w->x_hi = X_HI;
    const double x_in = w->x;
    w->x = w->x_lo;
    if (beta_tail_log(w) != 0 || compare_with_target(w, upper) > 0) return 1;
    w->p_at_lo = exp_or_raise(w->log_lower);
    w->x = w->x_hi;
    if (beta_tail_log(w) != 0 || compare_with_target(w, upper) < 0) return 1;
    w->p_at_hi = exp_or_raise(w->log_lower);
    w->x = x_in;

    // Work on the smaller tail; an upper-tail target below 1/2 is used as given.
    double p, q, r;
    const bool lower_above_half = upper ? w->p_upper < 0.5 : w->p_lower > 0.5;
    if (lower_above_half) {
        p = w->b;
        q = w->a;
        r = upper ? w->p_upper : 1.0 - w->p_lower;
        w->quantile_swapped = 1;
    } else {
        p = w->a;
        q = w->b;
        r = upper ? 1.0 - w->p_upper : w->p_lower;
        w->quantile_swapped = 0;
    }
    w->work_p = p;
    w->work_q = q;
    w->target = r;

    // Start value.
    double u = std::sqrt(-2.0 * std::log(r));
    u = u - (0.27061 * u + 2.30753) / ((0.04481 * u + 0.99229) * u + 1.0);
    double w0;
    w->halley = p > 1.0 && q > 1.0;
    if (w->halley) {
        const double lambda = (u * u - 3.0) / 6.0;
        const double s = 1.0 / (2.0 * p - 1.0);
        const double t = 1.0 / (2.0 * q - 1.0);
        const double h = 2.0 / (s + t);
        const double omega =
            u * std::sqrt(lambda + h) / h - (t - s) * (0.8333 + lambda - 0.6666 / h);
        w0 = p / (p + q * exp_or_raise(2.0 * omega));
    } else {
        w0 = p / (p + q) - u * std::sqrt(p * q / ((p + q) * (p + q + 1.0)));
        if (w0 < 1e-9) w0 = pow_or_raise(r, 1.0 / p);
    }
    w->start = w0;
    w->x = -1.0;

    if (p > MAX_SHAPE || q > MAX_SHAPE) return beta_quantile_fallback(w);

    // Newton iteration, with Halley's term when both shapes exceed 1.
    const double log_b = log_beta(p, q);
    double wk = w0;
    for (int32_t k = 1; k <= NEWTON_STEPS && wk >= 0.0; ++k) {
        if (wk > 1.0) break;
        double f, density;
        if (wk == 0.0) {
            f = 0.0;
            density = 0.0;
        } else if (wk == 1.0) {
            f = 1.0;
            density = 0.0;
        } else {
            const double log_f = (p - 1.0) * std::log(wk) + (q - 1.0) * log_one_plus(-wk) - log_b;
            if (log_f < -708.3964185) {
                density = 0.0;
                f = wk > p / (p + q) ? 1.0 : 0.0;
            } else {
                density = exp_or_raise(log_f);
                const bool other = take_other_tail(wk, p, q);
                const double j = other ? 1.0 - wk : wk;
                const double fp = other ? q : p;
                const double fq = other ? p : q;
                const bool shifted = fp < 1.0;
                double e = 0.0;
                if (beta_fraction(j, shifted ? fp + 1.0 : fp, fq, NEWTON_FRACTION_TOL, &e)) {
                    const double tail = j * density * fraction_ratio(e, j, fp, fq, shifted);
                    f = other ? 1.0 - tail : tail;
                } else if ((p > 5000.0 && q > 100.0) || (q > 5000.0 && p > 100.0)) {
                    const double c = std::cbrt(q * wk / (p * (1.0 - wk)));
                    const double z = ((1.0 - 1.0 / (9.0 * q)) * c - 1.0 + 1.0 / (9.0 * p)) /
                                     std::sqrt(1.0 / (9.0 * p) + c * c / (9.0 * q));
                    f = normal_cdf(z);
                } else {
                    return beta_quantile_fallback(w);
                }
            }
        }
        if (f < 0.0) f = 0.0;
        if (f > 1.0) f = 1.0;
        const double d = f - r;
        double w_new;
        if (density < 5.562684646268004e-305) {
            w_new = f <= r ? (wk + 1.0) / 2.0 : wk / 2.0;
        } else {
            if (w->halley) {
                w_new = wk - d / (density - 0.5 * d * ((p - 1.0) / wk - (q - 1.0) / (1.0 - wk)));
            } else {
                w_new = wk - d / density;
            }
            if (w_new >= 1.0) w_new = (wk + 1.0) / 2.0;
            if (w_new <= 0.0) w_new = wk / 2.0;
        }
        if (std::fabs(d) < 1e-7 * r) {
            if (k == NEWTON_STEPS) break;  // convergence seen on the last step does not count
            w->x = w->quantile_swapped ? 1.0 - w_new : w_new;
            return 0;
        }
        wk = w_new;
    }
    return beta_quantile_fallback(w);
}

}  // namespace

int beta_log_density(double x, double a, double b, double* out) {
    if (!(x >= 0.0 && x <= 1.0) || !(a > 0.0) || !(b > 0.0)) return 1;
    *out = log_density_formula(x, a, b);
    return 0;
}

int beta_tail_log(BetaWork* w) {
    if (!(w->tol >= BETA_MIN_TOL)) w->tol = BETA_MIN_TOL;
    w->saved_x = w->x;
    w->saved_a = w->a;
    w->saved_b = w->b;
    const double x = w->x, a = w->a, b = w->b;
    if (a > MAX_SHAPE || b > MAX_SHAPE || !(x >= 0.0 && x <= 1.0) || !(a > 0.0) || !(b > 0.0))
        return 1;
    if (x == 0.0 && a != 1.0) return 1;
    if (x == 1.0 && b != 1.0) return 1;
    w->log_density = log_density_formula(x, a, b);

    const bool swapped = take_other_tail(x, a, b);
    const double xp = swapped ? 1.0 - x : x;
    const double p = swapped ? b : a;
    const double q = swapped ? a : b;
    const bool shifted = p < 1.0;
    w->swapped = swapped;
    w->shifted = shifted;
    w->complement = 1.0 - xp;
    w->first_shape = shifted ? p + 1.0 : p - 1.0;
    w->shape_sum = (shifted ? p + 1.0 : p) + q;

    double tail, other;
    if (xp == 0.0) {
        tail = -INFINITY;
        other = 0.0;
    } else {
        double e = 1.0;
        if (xp > TINY && !beta_fraction(xp, shifted ? p + 1.0 : p, q, w->tol, &e)) {
            // Near the mean of large shapes the fraction needs more steps than it has; its
            // last value can be far off, so the tails fail rather than pass it on.
            w->cf_value = e;
            w->x = w->saved_x;
            w->shifted = 0;
            w->swapped = 0;
            return 1;
        }
        w->cf_value = e;
        const double r = fraction_ratio(e, xp, p, q, shifted);
        tail = std::log(xp) + std::log(r) + w->log_density;
        other = log_complement(tail);
    }
    w->cf_value = tail;
    if (swapped) {
        w->log_upper = tail;
        w->log_lower = other;
    } else {
        w->log_lower = tail;
        w->log_upper = other;
    }
    w->x = w->saved_x;
    w->a = w->saved_a;
    w->b = w->saved_b;
    w->shifted = 0;
    w->swapped = 0;
    return 0;
}

int beta_quantile_fallback(BetaWork* w) {
    const bool upper = (w->mode & BETA_MODE_QUANTILE_UPPER) != 0;
    if (w->a < 1e-12 || w->b < 0.001) return 1;
    const double given = upper ? w->p_upper : w->p_lower;
    if (given == 0.0 || given > 0.9999999894632878) return 1;
    // Logit of the lower-tail probability; from p_upper as ln(1 - p) - ln p.
    const double t = upper ? log_one_plus(-w->p_upper) - std::log(w->p_upper)
                           : std::log(w->p_lower / (1.0 - w->p_lower));
    w->g_tol = 1e-7;
    if (w->x_lo == 0.0) w->x_lo = X_LO;
    if (w->x_hi == 0.0) w->x_hi = X_HI;

    double g_c = -std::log(-std::log(w->start));
    double x_c = 0.0;
    int side = 0;
    if (fallback_point(w, g_c, upper, &x_c, &side) != 0) return 1;
    double l_c = w->log_lower - w->log_upper;
    if (side == 0) {
        w->x = x_c;
        return 0;
    }
    double g_p = g_c, l_p = l_c;
    const int first_side = side;
    for (int32_t i = 0; i < FALLBACK_STEPS; ++i) {
        g_p = g_c;
        l_p = l_c;
        g_c = first_side < 0 ? g_c + 1.0 : g_c - 1.0;
        if (fallback_point(w, g_c, upper, &x_c, &side) != 0) return 1;
        l_c = w->log_lower - w->log_upper;
        if (first_side < 0 ? side >= 0 : side <= 0) break;
    }

    for (int32_t i = 0; i < FALLBACK_STEPS; ++i) {
        if (std::fabs(l_c - l_p) < std::fabs(t) * w->tol) {
            w->x = x_c;
            return 0;
        }
        const double g_new = g_p + (g_c - g_p) * (t - l_p) / (l_c - l_p);
        double x_new = 0.0;
        if (fallback_point(w, g_new, upper, &x_new, &side) != 0) return 1;
        const double l_new = w->log_lower - w->log_upper;
        if (std::fabs(g_new) * w->g_tol > std::fabs(g_p - g_new)) {
            w->x = x_new;
            return 0;
        }
        g_p = g_c;
        l_p = l_c;
        g_c = g_new;
        l_c = l_new;
        x_c = x_new;
    }
    return 1;
}

int beta_compute(BetaWork* w) {
    if (w->mode == 0) w->mode = BETA_MODE_TAILS;
    const int32_t mode = w->mode;
    if (!(w->a > 0.0) || !(w->b > 0.0)) return 1;
    if ((mode & BETA_MODE_TAILS) && !(w->x >= 0.0 && w->x <= 1.0)) return 1;
    if ((mode & BETA_MODE_QUANTILE_LOWER) && !(w->p_lower >= 0.0 && w->p_lower <= 1.0)) return 1;
    if (mode & BETA_MODE_TAILS) return beta_tail_log(w);
    if (mode & BETA_MODE_QUANTILE_UPPER) {
        if (!(w->p_upper >= 0.0 && w->p_upper <= 1.0)) return 1;
        return beta_quantile(w, true);
    }
    if (mode & BETA_MODE_QUANTILE_LOWER) return beta_quantile(w, false);
    if (mode & BETA_MODE_DENSITY) return beta_log_density(w->x, w->a, w->b, &w->log_density);
    return 0;
}
