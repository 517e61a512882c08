#include "numerics/discrete/binomial.hpp"

#include <cmath>

#include "frame/host_records.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/discrete_search_check.hpp"
#include "platform/truncate.hpp"

namespace {

// Tolerance of the continued fraction at every evaluation of the inversion.
constexpr double EVAL_TOL = 1e-10;
// A real quantile this close to an integer (relatively; absolutely at 0) is that integer.
constexpr double SNAP_TOL = 1e-12;
// Steps of the bracketed search that takes over from a failed secant, and of the geometric
// widening of the negative binomial's bracket (by 16 each: counts to 1e300 and beyond).
constexpr int32_t BRACKET_STEPS = 200;
constexpr int32_t WIDEN_STEPS = 250;
// Tails the final check may take to gallop from the inversion's answer (and twice that in
// all): enough for a count 2^60 off.
constexpr int32_t SETTLE_STEPS = 64;
// Tolerance of the beta kernel for the final check.
constexpr double CHECK_TOL = 1e-15;

// One evaluation of the inversion: the logit of P(X <= k) for real k, and P(X <= k) itself.
// The binomial evaluates at whichever of theta and 1 - theta is exact in doubles: below 1/2,
// 1 - theta carries the rounding of theta's low bits, which for small theta moves the
// distribution by relatively 1e-16/theta (and for theta below 1.1e-16 leaves x = 1, where the
// beta tails do not exist).
struct Evaluation {
    double logit;
    double lower;     // P(X <= k)
    double ln_lower;  // ln P(X <= k)
    double ln_upper;  // ln P(X > k)
};

bool evaluate(const BetaDiscreteWork* w, double k, Evaluation* out, double tol = EVAL_TOL) {
    BetaWork b{};
    b.tol = tol;
    bool logit_from_upper = false;  // the beta upper tail is P(X <= k)
    if (w->family == BETA_DISCRETE_NEGBINOMIAL) {
        b.x = w->prob;
        b.a = w->n;
        b.b = k + 1.0;
    } else if (w->prob >= 0.5) {
        b.x = 1.0 - w->prob;
        b.a = w->n - k;
        b.b = k + 1.0;
    } else {
        b.x = w->prob;
        b.a = k + 1.0;
        b.b = w->n - k;
        logit_from_upper = true;
    }
    if (beta_compute(&b) != 0) return false;
    const double ln_lower = logit_from_upper ? b.log_upper : b.log_lower;
    const double ln_upper = logit_from_upper ? b.log_lower : b.log_upper;
    out->logit = ln_lower - ln_upper;
    if (std::isnan(out->logit)) return false;
    out->ln_lower = ln_lower;
    out->ln_upper = ln_upper;
    out->lower = std::exp(ln_lower);
    return true;
}

// ln((1 - p)/p); for a subnormal p, whose ratio overflows, ln(1 - p) - ln p.
double upper_target_logit(double p) {
    const double ratio = (1.0 - p) / p;
    if (std::isinf(ratio) && p > 0.0) return log_one_plus(-p) - std::log(p);
    return std::log(ratio);
}

// Secant on (k, logit) from (v, u) and (h, r) toward t. The binomial keeps k in [0, n - 1],
// the negative binomial in [0, inf). Returns 0 with the solution in *x (and P(X <= x) in
// *lower), 1 on failure.
// A binomial measures its steps against the nearer end, max(min(m, n - m), 1)·tol: near n
// the spread is that of the n - k failures, and a tolerance relative to m itself would span
// many of them. A short step ends the search only when the step before it was short too:
// a step taken along the chord to a far point (the start at k = 1, say) is short because the
// chord is flat, not because m is near the root, and may stop whole units short of it. The
// step after it runs along the chord of two near points, so it measures the distance left.
int secant(const BetaDiscreteWork* w, double t, double v, double u, double h, double r,
           bool binomial, double* x, double* lower) {
    const double top = w->n - 1.0;
    bool short_before = false;
    double lower_v = 0.0;  // P(X <= v)
    for (int32_t step = 0; step < BETA_DISCRETE_MAX_STEPS; ++step) {
        const double a = (t - u) / (r - u) * (h - v);
        // Equal abscissae or ordinates, or an infinite target, leave no usable step; after a
        // short step that means the two points agree to rounding, and v is the answer.
        if (h == v || !std::isfinite(a)) {
            if (!short_before) return 1;
            *x = v;
            *lower = lower_v;
            return 0;
        }
        double m = std::fmax(v + a, 0.0);
        if (binomial) m = std::fmin(top, m);
        Evaluation e;
        if (!evaluate(w, m, &e)) return 1;
        const double scale = binomial ? std::fmin(m, w->n - m) : m;
        const bool short_step = std::fmax(scale, 1.0) * w->tol > std::fabs(a);
        if (short_step && short_before) {
            *x = m;
            *lower = e.lower;
            return 0;
        }
        short_before = short_step;
        h = v;
        r = u;
        v = m;
        u = e.logit;
        lower_v = e.lower;
    }
    return 1;
}

// Regula falsi with the Illinois rule on (v(k), L(k)) over a bracket lo < root <= hi with
// L(lo) < t <= L(hi); v is k itself, or ln(1 + k) for the negative binomial, whose logit grows
// like ln k and whose bracket may span many decades. Stops once the bracket is within
// max(hi·tol, 1/2) counts and returns hi; the caller's final check settles the count.
int bracketed_root(const BetaDiscreteWork* w, double t, double lo, double l_lo, double hi,
                   double l_hi, bool log_scale, double* x) {
    auto to_v = [log_scale](double k) { return log_scale ? std::log1p(k) : k; };
    auto from_v = [log_scale](double v) { return log_scale ? std::expm1(v) : v; };
    double v_lo = to_v(lo), v_hi = to_v(hi);
    double f_lo = l_lo - t, f_hi = l_hi - t;  // f_lo < 0 <= f_hi
    int side = 0;
    for (int32_t step = 0; step < BRACKET_STEPS; ++step) {
        if (hi - lo <= std::fmax(hi * w->tol, 0.5)) {
            *x = hi;
            return 0;
        }
        double v = v_lo + (v_hi - v_lo) * (f_lo / (f_lo - f_hi));
        // Keep the trial strictly inside; every fourth step bisects, which bounds the count.
        if (!(v > v_lo && v < v_hi) || step % 4 == 3) v = 0.5 * (v_lo + v_hi);
        double k = from_v(v);
        if (!(k > lo && k < hi)) k = 0.5 * (lo + hi);
        Evaluation e;
        if (!evaluate(w, k, &e)) return 1;
        const double f = e.logit - t;
        if (f < 0.0) {
            lo = k;
            v_lo = to_v(k);
            f_lo = f;
            if (side == -1) f_hi *= 0.5;
            side = -1;
        } else {
            hi = k;
            v_hi = to_v(k);
            f_hi = f;
            if (side == 1) f_lo *= 0.5;
            side = 1;
        }
    }
    return 1;
}

int invert_binomial(BetaDiscreteWork* w, double t) {
    const double n = w->n;
    Evaluation e0, top;
    if (!evaluate(w, 0.0, &e0) || !evaluate(w, n - 1.0, &top)) return 1;
    // The tie t = L(0) belongs to 0 and t = L(n - 1) to n - 1, so these come before n = 2.
    if (t <= e0.logit) {
        w->x = 0.0;
        return 0;
    }
    if (t > top.logit) {
        w->x = n;
        return 0;
    }
    if (n == 2.0) {  // L(0) < t <= L(1)
        w->x = 1.0;
        return 0;
    }
    Evaluation e1;
    if (!evaluate(w, 1.0, &e1)) return 1;
    double x = 0.0, lower = 0.0;
    if (secant(w, t, 1.0, e1.logit, n - 1.0, top.logit, true, &x, &lower) != 0) {
        // The secant from the two ends may not reach a root deep inside many trials within its
        // steps: the bracket [0, n - 1] holds it.
        if (bracketed_root(w, t, 0.0, e0.logit, n - 1.0, top.logit, false, &x) != 0) return 1;
        Evaluation ex;
        if (!evaluate(w, x, &ex)) return 1;
        lower = ex.lower;
    }
    w->p_lower = lower;
    w->x = x;
    return 0;
}

int invert_negbinomial(BetaDiscreteWork* w, double t) {
    Evaluation e0;
    if (!evaluate(w, 0.0, &e0)) return 1;
    if (t <= e0.logit) {
        w->x = 0.0;
        return 0;
    }
    Evaluation e1, eg;
    const double g = w->n + 1.0 == 1.0 ? 2.0 : w->n + 1.0;
    if (!evaluate(w, 1.0, &e1) || !evaluate(w, g, &eg)) return 1;
    double x = 0.0, lower = 0.0;
    if (secant(w, t, 1.0, e1.logit, g, eg.logit, false, &x, &lower) != 0) {
        // A tiny size spreads the distribution over many decades, where the secant in k
        // chases a logit that grows like ln k: widen a bracket geometrically, then search in
        // ln(1 + k).
        double lo = 0.0, l_lo = e0.logit, hi = g, l_hi = eg.logit;
        if (eg.logit < t) {
            int32_t widen = 0;
            while (l_hi < t) {
                if (++widen > WIDEN_STEPS) return 1;
                lo = hi;
                l_lo = l_hi;
                hi = hi * 16.0 + 16.0;
                Evaluation e;
                if (!evaluate(w, hi, &e)) return 1;
                l_hi = e.logit;
            }
        }
        if (bracketed_root(w, t, lo, l_lo, hi, l_hi, true, &x) != 0) return 1;
    }
    w->x = x;
    return 0;
}

// Whether count k meets the definition of the quantile: P(X > k) <= p_upper (side 1) or
// P(X <= k) >= p_lower (side 0). The binomial's top count n always does.
int meets_definition(const BetaDiscreteWork* w, double k, bool* ok) {
    if (w->family == BETA_DISCRETE_BINOMIAL && k >= w->n) {
        *ok = true;
        return 0;
    }
    Evaluation e;
    if (!evaluate(w, k, &e, CHECK_TOL)) return 1;
    if (w->side == BETA_DISCRETE_SIDE_UPPER) *ok = e.ln_upper <= std::log(w->p_upper);
    else *ok = e.ln_lower >= std::log(w->p_lower_copy);  // p_lower may hold P at the root
    return 0;
}

}  // namespace

int beta_discrete_settle(const BetaDiscreteWork* w, double* k) {
    double c = *k;
    if (!(c >= 0.0)) return 1;
    // Counts beyond 2^52 are not all doubles; the inversion's answer stands.
    if (c >= 4503599627370496.0) return 0;
    bool ok = false;
    if (meets_definition(w, c, &ok) != 0) return 1;
    // Gallop away from c by doubling steps until the definition flips, then bisect: a count
    // one off costs one more tail, one far off (an inversion that stopped at its relative
    // tolerance among huge counts) a few dozen.
    double lo, hi;  // lo fails the definition (or is -1), hi meets it
    double step = 1.0;
    int32_t steps = 0;
    if (ok) {
        hi = c;
        for (;;) {
            lo = hi - step;
            if (lo < 0.0) {
                lo = -1.0;
                break;
            }
            bool below = false;
            if (++steps > SETTLE_STEPS || meets_definition(w, lo, &below) != 0) return 1;
            if (!below) break;
            hi = lo;
            step *= 2.0;
        }
    } else {
        lo = c;
        for (;;) {
            hi = lo + step;
            if (w->family == BETA_DISCRETE_BINOMIAL && hi >= w->n) {
                hi = w->n;
                break;
            }
            bool above = false;
            if (++steps > SETTLE_STEPS || meets_definition(w, hi, &above) != 0) return 1;
            if (above) break;
            lo = hi;
            step *= 2.0;
        }
    }
    while (hi - lo > 1.0) {
        const double mid = lo + std::floor((hi - lo) / 2.0);
        bool mid_ok = false;
        if (++steps > 2 * SETTLE_STEPS || meets_definition(w, mid, &mid_ok) != 0) return 1;
        if (mid_ok) hi = mid;
        else lo = mid;
    }
    *k = hi;
    return 0;
}

int beta_discrete_quantile(BetaDiscreteWork* w) {
    if (w->check_code != BETA_DISCRETE_CHECK_CODE) return 1;
    if (w->family != BETA_DISCRETE_BINOMIAL && w->family != BETA_DISCRETE_NEGBINOMIAL) return 1;
    if (!(w->tol >= BETA_DISCRETE_MIN_TOL)) w->tol = BETA_DISCRETE_MIN_TOL;
    const double theta = w->prob;
    double t = 0.0;
    if (w->family == BETA_DISCRETE_BINOMIAL) {
        // theta = 0 answers 0 whatever the probability; a tiny positive theta is inverted like
        // any other (evaluated at theta itself), since P(X > 0) ~ n·theta can still exceed a
        // small p_upper.
        if (w->side == BETA_DISCRETE_SIDE_UPPER) {
            if (theta == 1.0) {
                w->x = w->n;
                return 0;
            }
            if (theta <= 0.0 || w->p_upper == 1.0) {
                w->x = 0.0;
                return 0;
            }
            if (w->p_upper == 0.0) {
                w->x = w->n;
                return 0;
            }
            t = upper_target_logit(w->p_upper);
        } else if (w->side == BETA_DISCRETE_SIDE_LOWER) {
            w->p_lower_copy = w->p_lower;
            if (theta == 1.0) {
                w->x = w->n;
                return 0;
            }
            if (theta <= 0.0 || w->p_lower == 0.0) {
                w->x = 0.0;
                return 0;
            }
            if (w->p_lower == 1.0) {
                w->x = w->n;
                return 0;
            }
            t = std::log(w->p_lower / (1.0 - w->p_lower));
        } else {
            return 1;
        }
        return invert_binomial(w, t);
    }
    if (w->side == BETA_DISCRETE_SIDE_UPPER) {
        if (w->p_upper == 1.0) {
            w->x = 0.0;
            return 0;
        }
        t = upper_target_logit(w->p_upper);
    } else if (w->side != BETA_DISCRETE_SIDE_LOWER) {
        return 1;
    } else {
        w->p_lower_copy = w->p_lower;
        if (w->p_lower == 0.0) {
            w->x = 0.0;
            return 0;
        }
        t = std::log(w->p_lower / (1.0 - w->p_lower));
    }
    return invert_negbinomial(w, t);
}

namespace {

constexpr double LOG_2PI = 1.8378770664093454836;
constexpr double LOG_SQRT_2PI = 0.91893853320467274178;
// The direct log mass stands while its terms' magnitudes add up to at most this many times
// the mass's (or 1): their rounding then stays below some 1e-12 of it. Beyond, terms like
// n ln n cancel to a small log mass and the saddle-point form takes over.
constexpr double DIRECT_MASS_CANCELLATION = 512.0;

bool direct_mass_cancels(double size, double v) {
    return size > DIRECT_MASS_CANCELLATION * std::fmax(1.0, std::fabs(v));
}

}  // namespace

// ln n! - ((n + 1/2) ln n - n + ln sqrt(2 pi)), n >= 1.
double stirling_error(double n) {
    if (n < 15.0) return log_gamma(n + 1.0) - (n + 0.5) * std::log(n) + n - LOG_SQRT_2PI;
    return stirling_correction(n);
}

// x ln(x/m) + m - x without cancellation near x = m.
double deviance_term(double x, double m) {
    if (std::fabs(x - m) < 0.1 * (x + m)) {
        double v = (x - m) / (x + m);
        double s = (x - m) * v;
        double e = 2.0 * x * v;
        v *= v;
        for (int j = 1; j < 1000; ++j) {
            e *= v;
            const double s1 = s + e / (2 * j + 1);
            if (s1 == s) return s1;
            s = s1;
        }
        return s;
    }
    return x * std::log(x / m) + m - x;
}

// ln(C(n, x) p^x q^(n - x)) in saddle-point form, 0 <= x <= n.
double log_binomial_mass(double x, double n, double p, double q) {
    if (x == 0.0) {
        if (n == 0.0) return 0.0;
        return p < 0.1 ? -deviance_term(n, n * q) - n * p : n * std::log(q);
    }
    if (x == n) return q < 0.1 ? -deviance_term(n, n * p) - n * q : n * std::log(p);
    const double lc = stirling_error(n) - stirling_error(x) - stirling_error(n - x) -
                      deviance_term(x, n * p) - deviance_term(n - x, n * q);
    // ln(1 - x/n) from n - x itself where x/n rounds within 1e-13 of it (n = 7e8, x = n - 1
    // lost 2e-8 of the log mass).
    const double d = n - x;
    const double lr = d < n * (1.0 / 1024.0) ? std::log(d / n) : log_one_plus(-x / n);
    const double lf = LOG_2PI + std::log(x) + lr;
    return lc - 0.5 * lf;
}

int binomial_log_mass(int32_t n, int32_t k, double theta, double* out) {
    double coef = 0.0;
    const int status = log_binomial_coef(n, k, &coef);
    if (status != 0) return status;
    const double kd = k, nd = n;
    const double a = kd * std::log(theta);
    const double b = (nd - kd) * log_one_plus(-theta);
    const double v = coef + a + b;
    const double size = std::fabs(coef) + std::fabs(a) + std::fabs(b);
    if (!direct_mass_cancels(size, v)) {
        *out = v;
    } else if (2 * int64_t{k} <= n) {
        *out = log_binomial_mass(kd, nd, theta, 1.0 - theta);
    } else {
        // From the failures' side, so that ln(x (n - x)/n) is formed from the smaller count
        // (1 - x/n would round where k is close to n).
        *out = log_binomial_mass(nd - kd, nd, 1.0 - theta, theta);
    }
    return 0;
}

double negbinomial_log_mass(double k, double r, double theta) {
    const double a = r * std::log(theta);
    const double b = k * log_one_plus(-theta);
    const double lk = std::log(k);
    const double lb = log_beta(k, r);
    const double v = a + b - lk - lb;
    const double size = std::fabs(a) + std::fabs(b) + std::fabs(lk) + std::fabs(lb);
    if (!direct_mass_cancels(size, v)) return v;
    // r/(r + k) times b(r; r + k, theta), with k itself where b's form has n - x.
    const double total = r + k;
    const double lc = stirling_error(total) - stirling_error(r) - stirling_error(k) -
                      deviance_term(r, total * theta) - deviance_term(k, total * (1.0 - theta));
    const double lf = LOG_2PI + std::log(r) + lk - std::log(total);
    return std::log(r / total) + lc - 0.5 * lf;
}

namespace {

int binomial_tails(BinomialWork* w) {
    const int32_t n = w->n, k = w->k;
    if (k < 0 || n < 0 || k > n) return 1;
    if (n == 0 || w->prob == 0.0 || k == n) {
        w->log_cdf = 0.0;
        w->log_sf = NUMERIC_LOG_ZERO;
        return 0;
    }
    if (w->prob == 1.0) {
        w->log_cdf = NUMERIC_LOG_ZERO;
        w->log_sf = 0.0;
        return 0;
    }
    BetaWork b{};
    b.x = w->prob;
    b.a = static_cast<double>(k) + 1.0;
    b.b = static_cast<double>(n) - static_cast<double>(k);
    b.tol = w->tol;
    const int status = beta_compute(&b);
    if (status != 0) {
        w->log_cdf = MISSING_VALUE;
        w->log_sf = MISSING_VALUE;
        return status;
    }
    w->log_cdf = b.log_upper;
    w->log_sf = b.log_lower;
    return 0;
}

int binomial_mass(BinomialWork* w) {
    const int32_t n = w->n, k = w->k;
    if (n < 0) {  // no distribution; the closed cases below would answer as if there were one
        w->log_pmf = MISSING_VALUE;
        return 1;
    }
    if (w->prob == 0.0) {
        w->log_pmf = k == 0 ? 0.0 : NUMERIC_LOG_ZERO;
        return 0;
    }
    if (w->prob == 1.0) {
        w->log_pmf = k == n ? 0.0 : NUMERIC_LOG_ZERO;
        return 0;
    }
    const int status = binomial_log_mass(n, k, w->prob, &w->log_pmf);
    if (status != 0) w->log_pmf = MISSING_VALUE;
    return status;
}

int binomial_quantile(BinomialWork* w) {
    const bool upper = w->mode == BINOMIAL_MODE_QUANTILE_UPPER;
    const double p = upper ? w->p_upper : w->p_lower;
    const int32_t n = w->n;
    if (n < 0 || !(p >= 0.0 && p <= 1.0)) {
        w->k = -1;
        return 1;
    }
    if (w->prob == 1.0) {
        const bool edge = upper ? p == 1.0 : p == 0.0;
        w->k = edge ? (n > 0 ? n - 1 : 0) : n;
        return 0;
    }
    // No trials: X is 0 (the beta evaluations of the inversion have no shapes at n = 0).
    if (w->prob == 0.0 || n == 0) {
        w->k = 0;
        return 0;
    }
    w->k = -1;
    BetaDiscreteWork d{};
    d.family = BETA_DISCRETE_BINOMIAL;
    d.check_code = BETA_DISCRETE_CHECK_CODE;
    d.n = n;
    d.prob = w->prob;
    d.tol = w->inv_tol;
    if (upper) {
        d.side = BETA_DISCRETE_SIDE_UPPER;
        d.p_upper = p;
        d.p_lower = MISSING_VALUE;
    } else {
        d.side = BETA_DISCRETE_SIDE_LOWER;
        d.p_lower = p;
        d.p_upper = MISSING_VALUE;
    }
    const int status = beta_discrete_quantile(&d);
    if (status != 0) return status;

    const double snapped = discrete_snap(d.x, SNAP_TOL);
    // The count the definition names, from the snapped one: a root pulled down by the
    // snapping, or an inversion that stopped a little short, is one count off at a jump.
    double k = std::fmin(snapped, static_cast<double>(n));
    if (beta_discrete_settle(&d, &k) != 0) return 1;
    w->k = truncate_to_i32(k);
    return 0;
}

}  // namespace

int binomial_compute(BinomialWork* w) {
    if (!(w->prob >= 0.0 && w->prob <= 1.0)) return 1;
    if (!(w->tol >= BINOMIAL_MIN_TOL)) w->tol = BINOMIAL_MIN_TOL;
    if (!(w->inv_tol >= BINOMIAL_MIN_INV_TOL)) w->inv_tol = BINOMIAL_MIN_INV_TOL;
    switch (w->mode) {
        case BINOMIAL_MODE_TAILS: return binomial_tails(w);
        case BINOMIAL_MODE_MASS: return binomial_mass(w);
        case BINOMIAL_MODE_QUANTILE_LOWER:
        case BINOMIAL_MODE_QUANTILE_UPPER: return binomial_quantile(w);
        default: return 1;
    }
}
