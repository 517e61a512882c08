#include "numerics/discrete/log_tail_sum.hpp"

#include <cmath>

#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"

namespace {

constexpr double ONE_SIDED_DROP = 36.7368005696771;  // 53 ln 2: a term of 2^-53 of the sum
constexpr double LOG_OF_ZERO = -1.3407807929943e154;
constexpr double HALF_PI = 1.5707963267948966;

// Gregory's coefficients: the sum over k >= a of f(k) is the integral of f from a on plus
// sum_j GREGORY[j]·(Delta^j f)(a), Delta the forward difference of step 1 (the series of
// x/ln(1 + x)).
constexpr int32_t GREGORY_TERMS = 11;
constexpr double GREGORY[GREGORY_TERMS] = {
    0.5,
    -0.08333333333333333,     // -1/12
    0.041666666666666664,     // 1/24
    -0.02638888888888889,     // -19/720
    0.01875,                  // 3/160
    -0.014269179894179895,    // -863/60480
    0.011367394179894179,     // 275/24192
    -0.009356536596119929,    // -33953/3628800
    0.007892554012345679,     // 8183/1036800
    -0.006785849984634707,    // -3250433/479001600
    0.005924056412337662,     // 4671/788480
};
// The end corrections stop at a term below this share of the rest: 2^-60.
constexpr double CORRECTION_SHARE = 8.673617379884035e-19;

// Double-exponential rule for the integral over [0, inf): u = sigma·exp(pi/2·sinh t) on
// t in [DE_T_LO, DE_T_HI] (beyond, the nodes sit at u/sigma below 1e-30 or above 1e83, where
// even a tail like u^(-3/2) leaves nothing), first step DE_H0, halved until two levels agree to
// DE_AGREE: the error of the finer one is then about the square of that (the rule converges
// double-exponentially), far below the rounding of the sum.
constexpr double DE_T_LO = -4.5;
constexpr double DE_T_HI = 5.5;
constexpr double DE_H0 = 0.5;
constexpr int32_t DE_LEVELS = 8;
constexpr double DE_AGREE = 9.313225746154785e-10;  // 2^-30
constexpr double DE_NEGLIGIBLE = 5.421010862427522e-20;  // 2^-64 of the sum so far

struct Rest {
    LogTailSum* w;
    double a;       // first count of the rest
    double g_a;     // g(a)
    double sigma;   // length scale of the fall at a
    double noise;   // relative rounding of e^(g(x) - g(a))
};

double eval(LogTailSum* w, double x) {
    ++w->evaluations;
    return w->log_term(w->user, x);
}

// e^(g(a + u) - g(a)) at the node of parameter t, times du/dt.
double de_term(Rest* r, double t) {
    const double e = HALF_PI * std::sinh(t);
    const double u = r->sigma * std::exp(e);
    const double x = r->a + u;
    if (!(x < 1.0e300)) return 0.0;
    const double g = eval(r->w, x);
    if (g != g) return g;
    if (g <= LOG_OF_ZERO) return 0.0;
    return std::exp(g - r->g_a) * u * HALF_PI * std::cosh(t);
}

// Level 0: the rule's terms at t = m·step from t0 outward (dir 1 up, -1 down) within the
// range, ended once a term is negligible beside the sum after a term that was not (the terms
// rise to one peak and fall). *end: the last t used. NaN when g gives none.
double de_sweep(Rest* r, double t0, double step, double dir, double t_end, double* end) {
    double sum = 0.0;
    bool seen = false;
    double t = t0;
    for (; dir > 0.0 ? t <= t_end : t >= t_end; t += dir * step) {
        const double v = de_term(r, t);
        if (v != v) return v;
        sum += v;
        const bool negligible = v <= DE_NEGLIGIBLE * sum;
        if (negligible && seen) break;
        if (!negligible) seen = true;
    }
    *end = t;
    return sum;
}

// The integral of e^(g(a + u) - g(a)) over u in [0, inf) into *out: level 0 finds the window
// of t that holds the integral, each halving adds the nodes between within it. 0, or 1 when the
// levels do not agree or g gives no number.
int integral(Rest* r, double* out) {
    double h = DE_H0;
    double t_hi = 0.0, t_lo = 0.0;
    const double up = de_sweep(r, 0.0, h, 1.0, DE_T_HI, &t_hi);
    const double down = de_sweep(r, -h, h, -1.0, DE_T_LO, &t_lo);
    double total = up + down;
    if (!(total > 0.0)) return 1;
    double previous = h * total;
    for (int32_t level = 1; level <= DE_LEVELS; ++level) {
        const double step = h;
        h *= 0.5;
        double add = 0.0;
        for (double t = t_lo + h; t < t_hi; t += step) {
            const double v = de_term(r, t);
            if (v != v) return 1;
            add += v;
        }
        total += add;
        const double current = h * total;
        r->w->integral_levels = level;
        // Agreement to the rule's share, or to the rounding of the integrand itself (a g formed
        // from large terms that cancel), beyond which no level can agree better.
        const double agree = std::fmax(DE_AGREE, 8.0 * r->noise);
        if (level >= 2 && std::fabs(current - previous) <= agree * current) {
            *out = current;
            return 0;
        }
        previous = current;
    }
    return 1;
}

// The rest from a on, relative to e^g(a): the integral plus Gregory's end corrections, into
// *out. 0; 1 when the integral fails, or the corrections do not fall below their share of the
// rest (or the rounding of the differences, which carry that of g) within the coefficients at
// hand: the terms still vary too unevenly, and the caller sums on one by one.
int rest_by_gregory(Rest* r, double* out) {
    double d[GREGORY_TERMS];
    for (int32_t i = 0; i < GREGORY_TERMS; ++i) {
        const double g = i == 0 ? r->g_a : eval(r->w, r->a + i);
        if (g != g) return 1;
        d[i] = g <= LOG_OF_ZERO ? 0.0 : std::exp(g - r->g_a);
    }
    double area = 0.0;
    if (integral(r, &area) != 0) return 1;
    // The j-th difference carries 2^j times the rounding of each d.
    double noise = r->noise;
    double corrections = 0.0;
    bool settled = false;
    // d[0 .. GREGORY_TERMS - 1 - j] holds the j-th forward differences.
    for (int32_t j = 0; j < GREGORY_TERMS; ++j) {
        const double term = GREGORY[j] * d[0];
        corrections += term;
        const double bound = std::fmax(CORRECTION_SHARE * (area + corrections),
                                       std::fabs(GREGORY[j]) * noise);
        if (j >= 2 && std::fabs(term) <= bound) {
            settled = true;
            break;
        }
        for (int32_t i = 0; i + 1 < GREGORY_TERMS - j; ++i) d[i] = d[i + 1] - d[i];
        noise *= 2.0;
    }
    if (!settled) return 1;
    const double rest = area + corrections;
    if (!(rest > 0.0)) return 1;
    *out = rest;
    return 0;
}

}  // namespace

int log_tail_sum(LogTailSum* w) {
    const int32_t cap = w->direct_cap > 0 ? w->direct_cap : LOG_TAIL_DIRECT_CAP;
    w->terms = 0;
    w->evaluations = 0;
    w->integral_levels = 0;
    double s = eval(w, w->k0);
    if (s != s) return 1;
    w->terms = 1;
    double previous = s;
    // The end corrections are first tried after a few terms (so that the ratio shows the trend),
    // and after a failed try again only once the count has doubled.
    int32_t next_try = 4;
    for (int32_t j = 1; j < cap; ++j) {
        const double k = w->k0 + j;
        const double t = eval(w, k);
        if (t != t) return 1;
        if (t <= LOG_OF_ZERO) break;  // no terms beyond the support
        const double ell = t - previous;
        // A geometric bound on t and all after it, from the largest ratio still to come.
        const double r = w->ratios_rise ? std::fmax(ell, w->log_ratio_limit) : ell;
        const double bound = r < 0.0 ? t - log_one_plus(-std::exp(r)) : INFINITY;
        if (t <= s - ONE_SIDED_DROP && bound <= s - ONE_SIDED_DROP) break;
        if (j >= next_try && ell < 0.0 && ell >= -LOG_TAIL_SLOW) {
            // The length scale of the fall: 1/|ratio|, or the curvature's where that is
            // shorter (a concave g past its top).
            double sigma = -1.0 / ell;
            const double bend = std::fabs(eval(w, k + 2.0) - 2.0 * eval(w, k + 1.0) + t);
            if (bend * sigma * sigma > 1.0) sigma = 1.0 / std::sqrt(bend);
            // Each e^(g(x) - g(a)) carries about 2 ulp of 1 + |g| (its difference of logs) and
            // twice the caller's rounding of g.
            const double noise = 4.440892098500626e-16 * (1.0 + std::fabs(t)) + 2.0 * w->rounding;
            Rest rest{w, k, t, sigma, noise};
            double share = 0.0;
            if (rest_by_gregory(&rest, &share) == 0) {
                w->log_sum = log_add_exp(s, t + std::log(share));
                return 0;
            }
            next_try = 2 * j;
        }
        s = log_add_exp(s, t);
        previous = t;
        ++w->terms;
    }
    if (w->terms >= cap) return 1;
    w->log_sum = s;
    return 0;
}
