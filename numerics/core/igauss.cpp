#include "numerics/core/igauss.hpp"

#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"

namespace {

constexpr double EPS = 2.220446049250314e-16;
// The Levy start replaces a start more than this factor above it.
constexpr double LEVY_SWITCH = 1e-6;

// Where the two terms of S below agree to three digits or more, a small shape takes S from
// its own series: with m = x r = sqrt(lambda x) and the Mills ratio M(t) = (1 - Phi(t))/phi(t),
// e^(2 lambda) phi((x + 1) r) = phi((x - 1) r), so S = phi(m - r)·(M(m - r) - M(m + r)) and
// the difference is -2·sum over odd k of M^(k)(m) r^k/k!, by M' = tM - 1 and
// M^(k+1) = k M^(k-1) + t M^(k). Tiny r·m = lambda makes the terms fall fast.
constexpr double SERIES_MAX_LAMBDA = 0.01;
constexpr double SERIES_MAX_R = 0.1;
constexpr double CANCEL_SWITCH = 1e-3;
constexpr double LN_2 = 0.6931471805599453;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
// From this shape on the law is narrower than 1e-5 of its mean, and the solver's tolerance
// (1e-7 of x on its steps) spans a good part of a standard deviation, up to many of them:
// the quantile is solved in t = (x - 1) sqrt(lambda) instead, with steps in t.
constexpr double NARROW_MIN_LAMBDA = 1e10;

// Settling the solver's point: Newton steps where the first moves ln x by more than twice the
// solver's tolerance and the logit's gap exceeds its rounding this many times; done once a
// step is below a thousandth of the first.
constexpr double SETTLE_TRIGGER = 2e-7;
constexpr double SETTLE_NOISE = 8.0;
constexpr double SETTLE_SHRINK = 1e-3;
constexpr int32_t SETTLE_STEPS = 20;

int small_shape_log_upper(double x, double r, double* lS) {
    const double m = x * r;
    const double u = m - r;
    double m0;
    if (mills_ratio(m, &m0) != 0) return 1;
    double prev2 = m0, prev = m * m0 - 1.0;  // M(m), M'(m)
    double sum = prev * r;
    double rk = r, factorial = 1.0;
    for (int32_t k = 1; k < 41; k += 2) {
        const double next = k * prev2 + m * prev;         // M^(k+1)
        const double next2 = (k + 1) * prev + m * next;   // M^(k+2)
        rk *= r * r;
        factorial *= (k + 1.0) * (k + 2.0);
        const double term = next2 * rk / factorial;
        sum += term;
        prev2 = next;
        prev = next2;
        if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
    }
    if (!(sum < 0.0)) return 1;
    *lS = LN_2 - 0.5 * u * u - LN_SQRT_2PI + std::log(-sum);
    return 0;
}

// ln F and ln S at x > 0, and a bound on the rounding error of ln S. S is the difference of
// Phi(-(x - 1) r) and e^(2 lambda) Phi(-(x + 1) r); for a small shape and a large x the two
// agree to many digits and S keeps only what their logs' rounding leaves. Status 1 when a
// normal tail fails or the second term is not below the first.
int log_tails(double lambda, double x, double* lF, double* lS, double* noise,
              double* noise_lower) {
    double r = std::sqrt(lambda) / std::sqrt(x);
    double a_lower, a_upper, a_density;
    if (normal_log_tails((x - 1.0) * r, &a_lower, &a_upper, &a_density) != 0) return 1;
    double b_lower, b_upper, b_density;
    if (normal_log_tails(-(1.0 + x) * r, &b_lower, &b_upper, &b_density) != 0) return 1;
    double b = b_lower + 2.0 * lambda;  // ln(e^(2 lambda) Phi(-(x + 1) r))
    double b_rounding = std::fabs(b_lower) + 2.0 * lambda;
    if (lambda >= NARROW_MIN_LAMBDA) {
        // The sum keeps only the absolute rounding of 2 lambda. By e^(2 lambda) phi((x + 1) r)
        // = phi((x - 1) r) the term is phi((x - 1) r)·M((x + 1) r) instead, M the Mills ratio.
        double m;
        if (mills_ratio((1.0 + x) * r, &m) != 0) return 1;
        b = a_density + std::log(m);
        b_rounding = std::fabs(b);
    }

    *lF = log_add_exp(a_lower, b);
    double v = 0.0;
    if (lambda <= SERIES_MAX_LAMBDA && r <= SERIES_MAX_R &&
        !(b < a_upper && exp_or_raise(b - a_upper) < 1.0 - CANCEL_SWITCH)) {
        // Nearly all digits of the difference would cancel: take S from the series.
        if (small_shape_log_upper(x, r, lS) != 0) return 1;
        *lF = log_one_plus(-exp_or_raise(*lS));
        *noise = EPS * (10.0 + x * r * x * r);
        *noise_lower = *noise * exp_or_raise(*lS - *lF);
        return 0;
    }
    if (b < a_upper) {
        v = -exp_or_raise(b - a_upper);
        *lS = v <= -1.0 ? NUMERIC_LOG_ZERO : a_upper + log_one_plus(v);
    } else if (b == a_upper) {
        *lS = NUMERIC_LOG_ZERO;
        v = -1.0;
    } else {
        return 1;
    }
    // Rounding of the two logs, relative to the share 1 - e^(b - A_S) of the first term; that
    // of the second (whose log carries the absolute rounding of 2 lambda) counts by its weight
    // e^(b - A_S), which for a large shape below the mean is tiny.
    *noise = EPS * (std::fabs(a_upper) - v * b_rounding) / (1.0 + v);
    // ln F sums two positive terms: each log's rounding counts by the term's share of F.
    *noise_lower = EPS * (std::fabs(a_lower) * exp_or_raise(a_lower - *lF) +
                          b_rounding * exp_or_raise(b - *lF));
    return 0;
}

// Solves on the log upper tail (lower_target false) or on the log lower tail ln(1 - p_upper),
// from the start init sets.
int solve(IgaussWork* w, bool lower_target, int (*init)(QuantileSolverState*) = igauss_initial_guess) {
    QuantileSolverState s{};
    s.target_kind = lower_target ? SOLVE_TARGET_LOG_LOWER : SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = 1e-7;
    s.logit_tol = 1e-13;
    s.x_min = 0.0;
    s.user = w;
    s.init = init;
    s.eval = igauss_solver_eval;
    if (lower_target) {
        w->log_cdf = log_one_plus(-w->p_upper);
        s.target_slot = &w->log_cdf;
    } else {
        w->log_sf = std::log(w->p_upper);
        s.target_slot = &w->log_sf;
    }
    int status = quantile_solver(&s);
    if (status == 0) {
        // The solver takes the upper tail as exact. Where the two terms of S cancel so far that
        // their rounding exceeds its tolerance on the logit, the point it settled on is noise.
        double lF, lS, noise = 0.0, noise_lower = 0.0;
        if (s.x > 0.0) {
            if (log_tails(w->lambda, s.x, &lF, &lS, &noise, &noise_lower) != 0) {
                status = 1;
            } else {
                double logit = std::fabs(lF - lS);
                if (lower_target) noise = noise_lower;
                if (!(noise <= s.tol * (logit > 1.0 ? logit : 1.0))) status = 1;
            }
        }
    }
    w->x = status == 0 ? s.x : MISSING_VALUE;
    return status;
}

// The narrow law's quantile in t = (x - 1) sqrt(lambda), about the normal point: the solver's
// tolerances then bear on t, of the size of the normal quantile.
struct NarrowSolve {
    IgaussWork* w;
    double sqrt_lambda;
};

int narrow_eval(QuantileSolverState* s) {
    const NarrowSolve* n = static_cast<const NarrowSolve*>(s->user);
    IgaussWork* w = n->w;
    const double x = 1.0 + s->x / n->sqrt_lambda;
    w->x = x;
    if (!(x > 0.0)) {
        w->log_cdf = NUMERIC_LOG_ZERO;
        w->log_sf = 0.0;
    } else {
        double noise, noise_lower;
        if (log_tails(w->lambda, x, &w->log_cdf, &w->log_sf, &noise, &noise_lower) != 0) return 1;
    }
    s->value = w->log_sf;
    return 0;
}

int narrow_start(QuantileSolverState* s) {
    const NarrowSolve* n = static_cast<const NarrowSolve*>(s->user);
    // x = 1 + z/sqrt(lambda) + z²/(2 lambda) + ...: the normal point with its skew term
    const double z = -normal_quantile(n->w->p_upper);
    s->start = z + 0.5 * z * z / n->sqrt_lambda;
    if (s->start == 0.0) s->start = 1.0 / n->sqrt_lambda;
    s->grow = 1.5;
    s->shrink = 0.7;
    return 0;
}

int narrow_quantile(IgaussWork* w) {
    NarrowSolve n{w, std::sqrt(w->lambda)};
    QuantileSolverState s{};
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_LINEAR;
    s.tol = 1e-7;
    s.logit_tol = 1e-13;
    s.x_min = -n.sqrt_lambda;
    s.user = &n;
    s.init = narrow_start;
    s.eval = narrow_eval;
    w->log_sf = std::log(w->p_upper);
    s.target_slot = &w->log_sf;
    int status = quantile_solver(&s);
    double x = 1.0 + s.x / n.sqrt_lambda;
    if (status != 0 && x > 0.0) {
        // From lambda near 1e17 the doubles about 1 are coarser than the tolerance on t and
        // the secant stalls: where the target lies between the logits of the last point's two
        // neighbours, the nearest of the three is the quantile to the last bit.
        const double T = s.target_logit;
        double best = x, best_gap = 0.0, lo = 0.0, hi = 0.0;
        bool ok = true;
        for (int32_t k = -1; k <= 1 && ok; ++k) {
            const double c = k == 0 ? x : std::nextafter(x, k < 0 ? 0.0 : 2.0);
            double lF, lS, noise, noise_lower;
            ok = log_tails(w->lambda, c, &lF, &lS, &noise, &noise_lower) == 0;
            const double gap = std::fabs(lF - lS - T);
            if (k == -1) lo = lF - lS;
            if (k == 1) hi = lF - lS;
            if (k == -1 || gap < best_gap) best = c, best_gap = gap;
        }
        if (ok && lo <= T && T <= hi) {
            x = best;
            status = 0;
        }
    }
    w->x = status == 0 ? x : MISSING_VALUE;
    w->log_sf = std::log(w->p_upper);
    return status;
}

// Newton on the logit L = ln F - ln S in ln x, dL/d(ln x) = x f/(F S), f the density of the
// unit-mean law. The solver stops on the size of its steps (1e-7 of x), which can lag the
// distance left by a few times that: where the first step moves ln x by more than twice the
// solver's tolerance, and the tails' rounding leaves the step its meaning, Newton steps settle
// the point; elsewhere the solver's point stands.
void settle(IgaussWork* w) {
    const double lambda = w->lambda;
    const double target = log_one_plus(-w->p_upper) - std::log(w->p_upper);
    double x = w->x, first = 0.0;
    for (int32_t i = 0; i < SETTLE_STEPS; ++i) {
        double lF, lS, noise, noise_lower;
        if (!(x > 0.0) || log_tails(lambda, x, &lF, &lS, &noise, &noise_lower) != 0) return;
        const double logit = lF - lS;
        // Rounding of the logit, from both tails' own.
        const double rounding = noise + noise_lower + EPS * std::fabs(logit);
        const double gap = target - logit;
        if (!(std::fabs(gap) > SETTLE_NOISE * rounding)) {
            if (i > 0) w->x = x;
            return;
        }
        const double log_f = 0.5 * std::log(lambda) - LN_SQRT_2PI - 1.5 * std::log(x) -
                             0.5 * lambda * (x - 1.0) * ((x - 1.0) / x);
        const double u = gap * std::exp(lF + lS - log_f - std::log(x));
        if (!std::isfinite(u)) return;
        if (i == 0 && !(std::fabs(u) > SETTLE_TRIGGER)) return;  // the solver's point stands
        if (i == 0) first = std::fabs(u);
        const double next = x * std::exp(u);
        if (!(next > 0.0) || !std::isfinite(next)) return;
        if (i > 0 && std::fabs(u) <= SETTLE_SHRINK * first) {
            w->x = next;
            return;
        }
        x = next;
    }
}

// The start from the Levy limit of a small shape, S(x) = erf(sqrt(lambda/(2x))), always:
// x = lambda/(2 erfinv(p)²), below p = 1e-8 as 2 lambda/(pi p²) (erfinv(p) = sqrt(pi) p/2 to
// the last digit there, where the normal quantile of (1 - p)/2 keeps only the rounding of
// 1 - p and of its own form about 1/2).
int levy_start(QuantileSolverState* s) {
    const IgaussWork* w = static_cast<const IgaussWork*>(s->user);
    const double p = w->p_upper;
    double start;
    if (p < 1e-8) {
        start = 2.0 * w->lambda / (3.141592653589793 * p) / p;
    } else {
        const double z = normal_quantile(0.5 * (1.0 - p));
        start = w->lambda / (z * z);
    }
    s->start = start;
    s->grow = 1.5;
    s->shrink = 0.7;
    return 0;
}

int upper_quantile(IgaussWork* w) {
    if (w->lambda >= NARROW_MIN_LAMBDA) return narrow_quantile(w);
    int status = solve(w, false);
    // A small shape's start compares the Levy quantile with the general one, and for tail
    // probabilities from 1e-17 to 1e-16 the Levy quantile it forms is noise: failed there,
    // the solve from the Levy limit itself.
    if (status != 0 && w->lambda < 1.0) status = solve(w, false, levy_start);
    // Below the median of a large shape the solver's steps reach points whose upper tail rounds
    // to 1, where ln S no longer tells them apart (it stalls); ln F = ln(1 - p) still does.
    if (status != 0 && w->p_upper > 0.5) {
        status = solve(w, true);
        w->log_sf = std::log(w->p_upper);
    }
    if (status == 0) settle(w);
    return status;
}

}  // namespace

int igauss_compute(IgaussWork* w) {
    if (w->mode & IGAUSS_MODE_QUANTILE_UPPER) return upper_quantile(w);
    if ((w->mode & IGAUSS_MODE_KNOWN_BITS) == 0) return IGAUSS_BAD_MODE;
    w->x = MISSING_VALUE;
    return 1;
}

int igauss_initial_guess(QuantileSolverState* s) {
    const IgaussWork* w = static_cast<const IgaussWork*>(s->user);
    const double lambda = w->lambda;
    const double p = w->p_upper;

    double d = normal_quantile(exp_or_raise(-2.0 * lambda * lambda) * p) / lambda;
    double cap = d > 2.0 ? (d + std::sqrt(d * d - 4.0)) / 2.0 : 1.3407807929943e154;

    // The root of x - 1/x = g. For a large negative g the sum g + sqrt(4 + g^2) cancels to
    // nothing (a start of 0, from which no bracket can grow), so there the root is taken in the
    // form 2/(sqrt(4 + g^2) - g).
    double g = -normal_quantile(p) / lambda;
    double root = std::sqrt(4.0 + g * g);
    double start = g < -1e4 ? 2.0 / (root - g) : (g + root) / 2.0;

    start = start < cap ? start : cap;
    if (lambda < 1.0) {
        // For a small shape the law is nearly Levy's, S(x) = erf(sqrt(lambda/(2x))), whose
        // quantile is lambda/z((1 - p)/2)^2. Where the start above lies decades beyond it the
        // contractions could not reach the quantile: start from the limit law.
        const double z = normal_quantile(0.5 * (1.0 - p));
        const double levy = lambda / (z * z);
        if (levy < start * LEVY_SWITCH) start = levy;
    }
    s->start = start;
    s->grow = 1.5;
    s->shrink = 0.7;
    return 0;
}

int igauss_solver_eval(QuantileSolverState* s) {
    IgaussWork* w = static_cast<IgaussWork*>(s->user);
    const double x = s->x;
    w->x = x;
    const double lambda = w->lambda;
    if (lambda <= IGAUSS_MIN_LAMBDA) return 1;

    if (x <= 0.0) {
        w->log_cdf = NUMERIC_LOG_ZERO;
        w->log_sf = 0.0;
    } else {
        double noise, noise_lower;
        if (log_tails(lambda, x, &w->log_cdf, &w->log_sf, &noise, &noise_lower) != 0) return 1;
    }
    s->value = w->log_sf;
    return 0;
}
