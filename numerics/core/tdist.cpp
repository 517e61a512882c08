#include "numerics/core/tdist.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double LN2 = 0.6931471805599453;
constexpr double HALF_LOG_TWO_PI = 0.9189385332046728;
constexpr double SQRT2 = 1.4142135623730951;
constexpr double EPS16 = 1.110223024625157e-16;
constexpr double MAX_DF = 2147483647.0;
constexpr double SMALL_CENTRE = 1.053671212772351e-8;
constexpr double SERIES_TOL = 2e-15;
constexpr double SERIES_MIN_SUM = 1.053671212772351e-8;
constexpr double EXP_OVERFLOW = 709.782712893384;
constexpr double I32_LIMIT = 2147483647.0;
constexpr int32_t SEARCH_BRACKET_STEPS = 50;
constexpr int32_t SEARCH_SECANT_STEPS = 70;
// Upward steps of the density series. Beyond the centre index the terms fall faster than
// geometrically, so a few thousand steps end every sum whose terms stay in range; the cap only
// bounds a sum whose factors have left the double range.
constexpr int32_t SERIES_UP_STEPS = 1000000;

bool top_bits_missing(double v) {
    uint64_t bits = __builtin_bit_cast(uint64_t, v);
    return (bits >> 48) == 0xFFFF;
}

// Standard deviation, once per record.
void fill_moments(TdistWork* w) {
    if (w->moments_set) return;
    w->moments_set = 1;
    const double c = w->df / 2.0;
    const double d = w->nc;
    if (!(w->df > TDIST_MOMENTS_MIN_DF)) {
        w->sd = MISSING_VALUE;
        return;
    }
    if (d == 0.0) {
        w->sd = std::sqrt(c / (c - 1.0));
        return;
    }
    double mean = d * exp_or_raise(0.5 * std::log(c) + log_gamma(c - 0.5) - log_gamma(c));
    double var = c / (c - 1.0) * (d * d + 1.0) - mean * mean;
    w->sd = var < EPS16 ? MISSING_VALUE : std::sqrt(var);
}

void fill_work_fields(TdistWork* w) {
    const double x = w->x, df = w->df;
    w->abs_x = std::fabs(x);
    w->x_squared = x * x;
    w->x2_over_df = w->x_squared / df;
    w->scaled_x = SQRT2 * x / std::sqrt(df);
    w->half_df = df / 2.0;
    w->half_df_m1 = df / 2.0 - 1.0;
    w->lgamma_half_df = log_gamma(df / 2.0);
}

// Central tails through the beta kernel on the orientation that keeps its point below 1/2.
int central_tails(TdistWork* w) {
    const double g = w->x2_over_df;
    BetaWork b{};
    b.mode = BETA_MODE_TAILS;
    b.tol = w->tol;
    double m;
    if (g > 1.0) {
        b.x = 1.0 / (1.0 + g);
        b.a = w->half_df;
        b.b = 0.5;
        if (beta_compute(&b) != 0) return 1;
        m = b.log_lower - LN2;
    } else {
        b.x = g / (1.0 + g);
        b.a = 0.5;
        b.b = w->half_df;
        if (beta_compute(&b) != 0) return 1;
        m = b.log_upper - LN2;
    }
    // m = ln P(T > |x|)
    if (w->x > 0.0) {
        w->log_upper = m;
        w->log_lower = log_complement(m);
    } else {
        w->log_lower = m;
        w->log_upper = log_complement(m);
    }
    return 0;
}

// Noncentral tails at the (reflected) point with delta > 0: the integral of the tail away from
// delta, the normal approximation when it fails.
int noncentral_tails(TdistWork* w) {
    const double x = w->x, d = w->nc;
    w->lower_integral = x < d ? 1 : 0;

    IntegratorWork iw = integrator_scaled(INTEGRATE_HALF_LINE, 0.0, w->tol, 20, tdist_nc_integrand, w);
    iw.option = INTEGRATE_TOL_THREE_QUARTERS;
    iw.point_cap = w->point_cap < 0 ? 0 : w->point_cap;
    iw.exponent = -100000;
    if (w->half_df_m1 >= 0.5) {
        iw.step = is_missing_value_bits(w->sd) ? 1.0 : 1.0 / std::sqrt(w->sd);
        if (x * d < 0.0) {
            iw.centre = SMALL_CENTRE;
        } else {
            double r = d / (w->scaled_x > 1.0 ? w->scaled_x : 1.0);
            iw.centre = r * r;
        }
    } else {
        iw.centre = SMALL_CENTRE;
        iw.step = 1.0;
    }
    w->integrator = &iw;
    double result = 0.0;
    int status = integrate_trapezoid(&iw, &result);
    w->integrator = nullptr;

    if (status == 0 && result > 0.0) {
        const double l = std::log(result) + iw.raised_exponent;
        // A tail of 1 or more cannot be right: the approximation takes over.
        if (l < 0.0) {
            if (w->lower_integral) {
                w->log_lower = l;
                w->log_upper = log_complement(l);
            } else {
                w->log_upper = l;
                w->log_lower = log_complement(l);
            }
            return 0;
        }
    }
    double z = (x - d) / std::sqrt(1.0 + w->x_squared / (2.0 * w->df));
    double ld;
    return normal_log_tails(z, &w->log_lower, &w->log_upper, &ld);
}

// The density as an integral over the gamma variable (any delta).
int density_integral(TdistWork* w, double* out) {
    const double df = w->df, x = w->x;
    if (df < 0.5) return 1;
    TdistWork block{};
    IntegratorWork iw = integrator_scaled(INTEGRATE_HALF_LINE, 0.0, SERIES_TOL, 7,
                                          tdist_density_integrand, &block);
    block.x = SQRT2 * x / std::sqrt(df);
    block.nc = w->nc;
    block.half_df_m1 = df / 2.0 - 0.5;
    block.lgamma_half_df = HALF_LOG_TWO_PI + log_gamma(df / 2.0) + 0.5 * std::log(df / 2.0);
    block.integrator = &iw;
    iw.centre = 1.0;
    iw.step = 1.0;
    iw.exponent = -100000;
    iw.raised_exponent = -100000;
    double result = 0.0;
    if (integrate_trapezoid(&iw, &result) != 0) return 1;
    *out = std::log(result) + iw.raised_exponent;
    return 0;
}

// Double series in the Poisson-weighted beta terms around the centre index, for |delta| < 2
// and x != 0. Returns false when the series is abandoned for the integral.
bool density_series(const TdistWork* w, double* out) {
    const double x = w->x, df = w->df, d = w->nc;
    const double xx = x * x;
    const double y = xx / (df + xx);
    const double j = std::log(std::fabs(x) * df / ((df + xx) * (df + xx)));
    const double h = df / 2.0;
    double lf;
    if (std::fabs(d) < EPS16) {
        double b = 0.0;
        if (beta_log_density(y, 0.5, h, &b) != 0 || top_bits_missing(b)) return false;
        lf = j + b;
    } else {
        const double s = x * d > 0.0 ? 1.0 : -1.0;
        const double dd = d * d / 2.0;
        const double v = (3.0 - d * d * y) / 2.0;
        const double wq = v * v - 2.0 + d * d * (df + 1.0) * y;
        int32_t k = wq > 0.0 ? truncate_to_i32(std::sqrt(wq) - v) : 1;
        if (k % 2 == 0) k += 1;
        if (k < 2) k = 1;
        const double kd = k;

        double g1, b1, g2, b2;
        if (gamma_log_density(dd, 1.0 + kd / 2.0, &g1) != 0 || top_bits_missing(g1)) return false;
        if (beta_log_density(y, (kd + 1.0) / 2.0, h, &b1) != 0 || top_bits_missing(b1))
            return false;
        if (gamma_log_density(dd, 0.5 + kd / 2.0, &g2) != 0 || top_bits_missing(g2)) return false;
        if (beta_log_density(y, kd / 2.0, h, &b2) != 0 || top_bits_missing(b2)) return false;

        // Terms relative to the odd term K; the even term K - 1 starts the even factors.
        const double ratio_b = exp_or_raise(b2 - b1);
        const double ratio_g = exp_or_raise(g2 - g1);
        double sum = s + ratio_g * ratio_b;
        double even_b = ratio_b, even_g = ratio_g;
        double odd_b = 1.0, odd_g = 1.0;
        for (int32_t o = k; o > 1; o -= 2) {
            const double kk = (o - 2) / 2.0;
            odd_g *= (1.0 + kk) / dd;
            odd_b *= (0.5 + kk) / ((0.5 + h + kk) * y);
            sum += s * (odd_g * odd_b);
            if (o >= 3) {
                even_g *= (0.5 + kk) / dd;
                even_b *= kk / ((h + kk) * y);
                sum += even_g * even_b;
            }
        }
        if (SERIES_TOL * std::fabs(sum) < ratio_g * ratio_b + 1.0) {
            even_b = ratio_b;
            even_g = ratio_g;
            odd_b = 1.0;
            odd_g = 1.0;
            double l = (kd + 2.0) / 2.0;
            double m = l - 0.5;
            bool ended = false;
            for (int32_t step = 0; step < SERIES_UP_STEPS; ++step) {
                even_g *= dd / m;
                even_b *= (l + h - 1.0) * y / (l - 1.0);
                odd_g *= dd / l;
                odd_b *= (h - 0.5 + l) * y / m;
                const double pe = even_g * even_b;
                const double po = odd_g * odd_b;
                sum += pe + s * po;
                l += 1.0;
                m += 1.0;
                if (!(pe + po > SERIES_TOL * std::fabs(sum))) {
                    ended = true;
                    break;
                }
            }
            if (!ended) return false;
        }
        if (!(std::fabs(sum) > SERIES_MIN_SUM)) return false;
        lf = b1 + g1 + j + std::log(sum);
    }
    // A sum or factor that left the double range (or a sum cancelled below zero) leaves no
    // usable logarithm; the integral takes over.
    if (!std::isfinite(lf)) return false;
    *out = lf;
    return true;
}

int log_density(TdistWork* w) {
    const double x = w->x, df = w->df, d = w->nc;
    if (x == 0.0) {
        w->log_density =
            0.5 * (-d * d + 2.0 * (log_gamma((df + 1.0) / 2.0) - log_gamma(df / 2.0)) -
                   std::log(3.141592653589793 * df));
        return 0;
    }
    if (std::fabs(d) < 2.0) {
        double lf = 0.0;
        if (density_series(w, &lf)) {
            w->log_density = lf;
            return 0;
        }
    }
    return density_integral(w, &w->log_density);
}

// Cornish-Fisher expansion of the quantile at the normal point e.
double cornish_fisher(double e, double d, double nu) {
    const double f = e * e, g = d * d;
    return d + e + ((1.0 + f + g) * e + (1.0 + 2.0 * f) * d) / (4.0 * nu) +
           (((6.0 * f + 24.0 - 3.0 * g) * g + (16.0 * f + 3.0 + 5.0 * f * f)) * e +
            (3.0 + 36.0 * f + 12.0 * f * f - 4.0 * (f - 1.0) * g) * d) /
               (96.0 * nu * nu);
}

// Logit ln F - ln S at x; false when the tails fail.
bool logit_at(TdistWork* w, double x, double* logit) {
    w->x = x;
    if (tdist_tail_log(w) != 0) return false;
    *logit = w->log_lower - w->log_upper;
    return true;
}

// Quantile from the lower tail: bracket by factors, then a linear secant on the logit.
int lower_quantile(TdistWork* w) {
    const double p = w->p_lower;
    if (w->df < TDIST_MIN_SEARCH_TOL || !(p > 0.0) || p > 0.9999999894632878) return 1;
    const double t1 = std::log(p);
    const double t2 = std::log(p / (1.0 - p));
    const double z = normal_quantile(p);

    double x = cornish_fisher(z, w->nc, w->df);
    if (normal_cdf(-w->nc) > p) {
        w->grow = 0.7;
        w->shrink = 1.5;
        if (x >= 0.0) x = -1.0;
    } else {
        w->grow = 1.5;
        w->shrink = 0.7;
        if (x <= 0.0) x = 1.0;
    }
    double xp = x, lp = 0.0;
    if (!logit_at(w, x, &lp)) return 1;
    double xc = xp, lc = lp;
    if (w->log_lower != t1) {
        const bool above = w->log_lower > t1;
        const double factor = above ? w->shrink : w->grow;
        for (int32_t i = 0; i < SEARCH_BRACKET_STEPS; ++i) {
            xp = xc;
            lp = lc;
            xc = xc * factor;
            if (!logit_at(w, xc, &lc)) return 1;
            if (above ? w->log_lower <= t1 : w->log_lower >= t1) break;
        }
    }

    double x_new = xc;
    for (int32_t step = 0; step < SEARCH_SECANT_STEPS; ++step) {
        // Equal logits (a start that hit the target) also end here, where T2 = 0 would
        // otherwise divide 0 by 0.
        if (w->tol * std::fabs(t2) > std::fabs(lc - lp) || lc == lp) {
            w->x = xp;
            return 0;
        }
        x_new = xp + (xc - xp) * (t2 - lp) / (lc - lp);
        double l_new = 0.0;
        if (!logit_at(w, x_new, &l_new)) return 1;
        const double floor = std::fabs(x_new) > w->abs_tol ? std::fabs(x_new) : w->abs_tol;
        if (floor * w->rel_tol > std::fabs(xc - x_new)) {
            w->x = x_new;
            return 0;
        }
        xp = xc;
        lp = lc;
        xc = x_new;
        lc = l_new;
    }
    w->x = x_new;
    return 1;
}

// Quantile from the upper tail through the quantile solver, on ln S in x.
int upper_quantile(TdistWork* w) {
    QuantileSolverState s{};
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_LINEAR;
    s.tol = w->rel_tol;
    s.logit_tol = 1e-13;
    s.x_min = -DBL_MAX_VALUE;
    w->log_upper = std::log(w->p_upper);
    s.target_slot = &w->log_upper;
    s.user = w;
    s.init = tdist_initial_guess;
    s.eval = tdist_solver_eval;
    int status = quantile_solver(&s);
    w->x = status == 0 ? s.x : MISSING_VALUE;
    return status;
}

}  // namespace

int tdist_tail_log(TdistWork* w) {
    if (!(w->tol >= TDIST_MIN_TOL)) w->tol = TDIST_MIN_TOL;
    if (w->df > MAX_DF) return 1;
    fill_work_fields(w);
    fill_moments(w);
    const double x = w->x, d = w->nc;

    if (x == 0.0) {
        double ld;
        return normal_log_tails(-d, &w->log_lower, &w->log_upper, &ld);
    }
    if (d == 0.0) return central_tails(w);
    if (w->df < 0.5 && !(w->allow_small_df && w->df > 0.01)) return 1;

    w->reflected = d < 0.0 ? 1 : 0;
    if (w->reflected) {
        w->nc = -d;
        w->x = -x;
        w->scaled_x = -w->scaled_x;
    }
    int status = noncentral_tails(w);
    if (w->reflected) {
        w->nc = d;
        w->x = x;
        w->scaled_x = -w->scaled_x;
        if (status == 0) {
            double t = w->log_lower;
            w->log_lower = w->log_upper;
            w->log_upper = t;
        }
    }
    return status;
}

int tdist_nc_integrand(double t, void* user, double* value) {
    auto* w = static_cast<TdistWork*>(user);
    IntegratorWork* iw = w->integrator;
    iw->end_fail = 0;
    double lf, ls, ld;
    if (normal_log_tails(std::sqrt(t) * w->scaled_x - w->nc, &lf, &ls, &ld) != 0) return 1;
    const double h = w->lower_integral ? lf : ls;
    const double l = std::log(t) * w->half_df_m1 - t - w->lgamma_half_df + h;
    if (l > iw->raised_exponent) {
        if (!(l >= -I32_LIMIT && l <= I32_LIMIT)) {
            iw->overflow = 1;
            return 1;
        }
        iw->raised_exponent = truncate_to_i32(l);
    }
    *value = exp_or_raise(l - iw->raised_exponent);
    return 0;
}

int tdist_density_integrand(double t, void* user, double* value) {
    auto* b = static_cast<TdistWork*>(user);
    IntegratorWork* iw = b->integrator;
    const double a = std::sqrt(t) * b->x - b->nc;
    double l = std::log(t) * b->half_df_m1 - t - b->lgamma_half_df - 0.5 * a * a;
    if (iw->scaling) {
        if (!(std::fabs(l) < I32_LIMIT)) {
            iw->overflow = 1;
            return 1;
        }
        int32_t e = truncate_to_i32(l);
        if (e > iw->raised_exponent) iw->raised_exponent = e;
        l -= iw->raised_exponent;
    }
    if (l > EXP_OVERFLOW) {
        iw->overflow = 1;
        return 1;
    }
    *value = exp_or_raise(l);
    return 0;
}

int tdist_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<TdistWork*>(s->user);
    w->x = s->x;
    return tdist_tail_log(w);
}

int tdist_initial_guess(QuantileSolverState* s) {
    auto* w = static_cast<TdistWork*>(s->user);
    const double e = -normal_quantile(w->p_upper);
    double start = cornish_fisher(e, w->nc, w->df);
    if (normal_cdf(w->nc) < w->p_upper) {
        if (start >= 0.0) start = -1.0;
    } else if (start <= 0.0) {
        start = 1.0;
    }
    w->grow = 1.5;
    w->shrink = 0.7;
    s->start = start;
    s->grow = 1.5;
    s->shrink = 0.7;
    return 0;
}

int tdist_compute(TdistWork* w) {
    const int32_t mode = w->mode;
    if (mode == 0 || (mode & ~0xF) != 0) return 1;
    if (!(w->tol >= TDIST_MIN_TOL)) w->tol = TDIST_MIN_TOL;
    if (!(w->abs_tol >= TDIST_MIN_SEARCH_TOL)) w->abs_tol = TDIST_MIN_SEARCH_TOL;
    if (!(w->rel_tol >= TDIST_MIN_SEARCH_TOL)) w->rel_tol = TDIST_MIN_SEARCH_TOL;

    int status;
    if (mode & TDIST_MODE_QUANTILE_UPPER) {
        status = upper_quantile(w);
    } else if (mode & TDIST_MODE_QUANTILE_LOWER) {
        status = lower_quantile(w);
    } else {
        if (mode & TDIST_MODE_TAILS) {
            if (tdist_tail_log(w) != 0) return 1;
        }
        if (mode & TDIST_MODE_DENSITY) return log_density(w);
        return 0;
    }
    w->mode = mode;
    return status;
}
