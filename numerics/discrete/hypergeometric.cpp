#include "numerics/discrete/hypergeometric.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/special.hpp"

namespace {

constexpr double TERM_EPS = 1.110223024625157e-16;
constexpr double LOG_UNDERFLOW = -708.3964185;

// Counts floored and checked; L and U of the support. False for counts no population has.
bool hyper_floor_counts(double* pop, double* marked, double* sample, double* x, double* lo,
                        double* hi) {
    *pop = std::floor(*pop);
    *marked = std::floor(*marked);
    *sample = std::floor(*sample);
    *x = std::floor(*x);
    const double n_pop = *pop, k = *marked, n = *sample;
    if (!(n_pop > 0.0) || n_pop > 2147483647.0 || !(k >= 0.0) || !(n >= 0.0) || k > n_pop ||
        n > n_pop)
        return false;
    *lo = std::fmax(0.0, n + k - n_pop);
    *hi = std::fmin(n, k);
    return true;
}

// Weighted sum of the extended form relative to its mode. When complement_allowed and x lies
// above the mode, P(X <= x) comes from the complementary variable Y = U - X instead, which has
// the same population, parameters U and N - M and odds 1/omega; that evaluation sums
// directly whatever its own mode estimate says, so the flip happens at most once.
double hyper_extended_sum(double pop, double marked, double sample, double x, double odds,
                          double lo, double hi, bool complement_allowed) {
    // Mode estimate: the root of the quadratic that equates neighbouring terms.
    const double big = std::fmax(marked, sample), small = std::fmin(marked, sample);
    const double tau = odds - 1.0;
    double u;
    if (std::fabs(tau) < 0.1) {
        u = (small + 1.0) * (big + 1.0) / (pop + 2.0);
    } else {
        const double v = -tau * (small + big) - 2.0 - pop;
        const double w = v * v - 4.0 * odds * (small + 1.0) * (big + 1.0) * tau;
        if (w < 0.0) {
            u = big;
        } else {
            u = -(v + std::sqrt(w)) / (2.0 * tau);
        }
        // For odds so large that v*v overflows the root is lost; every term then grows
        // toward U, which is the mode.
        if (std::isnan(u)) u = tau > 0.0 ? hi : lo;
    }
    double mode = std::floor(u);
    if (!(mode >= lo)) mode = lo;
    if (mode > hi) mode = hi;

    if (complement_allowed && x > mode) {
        const double y = small - 1.0 - x;
        double y_lo = 0.0, y_hi = 0.0;
        double n_pop = pop, k = small, n = pop - big, yy = y;
        hyper_floor_counts(&n_pop, &k, &n, &yy, &y_lo, &y_hi);
        return 1.0 - hyper_extended_sum(n_pop, k, n, yy, 1.0 / odds, y_lo, y_hi, false);
    }

    // Ratio of the term of j to the term of j - 1.
    const double n_unmarked = pop - marked - sample;
    auto ratio = [&](double j) {
        return odds * (marked - j + 1.0) * (sample - j + 1.0) / (j * (n_unmarked + j));
    };
    const double x_edge = x + 0.1;
    double below = 0.0;  // R: terms of j <= x
    double above = 0.0;  // G: terms of j > x

    // Upward from the mode, at most up to U.
    double term = 1.0;
    for (double j = mode + 1.0; j <= hi; j += 1.0) {
        term *= ratio(j);
        if (j <= x_edge) {
            below += term;
        } else {
            above += term;
        }
        if (term < TERM_EPS * above) break;
    }
    // Downward from the mode, with the mode term, at most down to L.
    term = 1.0;
    for (double j = mode;; j -= 1.0) {
        if (j <= x_edge) {
            below += term;
        } else {
            above += term;
        }
        if (!(term > TERM_EPS * below) || term == 0.0 || j <= lo) break;
        term /= ratio(j);
    }
    return below / (below + above);
}

}  // namespace

int hyper_cdf(double pop, double marked, double sample, double x, double* out) {
    double lo = 0.0, hi = 0.0;
    if (!hyper_floor_counts(&pop, &marked, &sample, &x, &lo, &hi) || !(x >= lo) || x > hi) {
        *out = MISSING_VALUE;
        return 1;
    }
    if (x == hi) {
        *out = 1.0;
        return 0;
    }
    // Reductions onto the short side of the mode; each one complements.
    const double n_pop = pop;
    double k = marked, n = sample;
    bool complement = false;
    if (k > n_pop / 2.0) {
        complement = true;
        k = n_pop - k;
        x = n - 1.0 - x;
    }
    if (n > n_pop / 2.0) {
        complement = !complement;
        x = k - 1.0 - x;
        n = n_pop - n;
    }
    if (x > (k + 1.0) * (n + 1.0) / (n_pop + 2.0)) {
        k = n_pop - k;
        complement = !complement;
        x = n - 1.0 - x;
    }
    const double log_term = log_gamma(n + 1.0) + log_gamma(k + 1.0) - log_gamma(k - x + 1.0) -
                            log_gamma(n - x + 1.0) - log_gamma(x + 1.0) -
                            log_gamma(n_pop + 1.0) + log_gamma(n_pop - n + 1.0) +
                            log_gamma(n_pop - k + 1.0) - log_gamma(n_pop - n - k + x + 1.0);
    if (log_term < LOG_UNDERFLOW) {
        *out = complement ? 1.0 : 0.0;
        return 0;
    }
    // Downward from x; the factor x·(N - n - K + x) vanishes at L, so the sum ends there.
    double t = exp_or_raise(log_term);
    double s = t;
    const double rest = n_pop - n - k;
    while (t > TERM_EPS * s && x > 0.0) {
        t = t * x * (rest + x) / ((k - x + 1.0) * (n - x + 1.0));
        x -= 1.0;
        s += t;
    }
    *out = complement ? 1.0 - s : s;
    return 0;
}

int hyper_extended_cdf(double pop, double marked, double sample, double x, double odds,
                       double* out) {
    double lo = 0.0, hi = 0.0;
    if (!hyper_floor_counts(&pop, &marked, &sample, &x, &lo, &hi) || !(x >= lo) || x > hi ||
        !(odds > 0.0)) {
        *out = MISSING_VALUE;
        return 1;
    }
    if (x == hi) {
        *out = 1.0;
        return 0;
    }
    *out = hyper_extended_sum(pop, marked, sample, x, odds, lo, hi, true);
    return 0;
}

namespace {

int hyper_evaluate(const HyperWork* w, double k, double* f) {
    if (w->kind == HYPER_KIND_EXTENDED)
        return hyper_extended_cdf(w->pop, w->marked, w->sample, k, w->odds, f);
    return hyper_cdf(w->pop, w->marked, w->sample, k, f);
}

}  // namespace

int hyper_quantile(HyperWork* w) {
    // 1. Counts.
    if (!(w->sample > 0.0) || !(w->pop > 0.0) || w->sample > w->pop || w->marked > w->pop)
        return 1;
    // 2. Form and support.
    if (w->kind == HYPER_KIND_EXTENDED && w->odds == 1.0) w->kind = HYPER_KIND_CENTRAL;
    const double lo_end = std::fmax(0.0, w->sample + w->marked - w->pop);
    const double hi_end = std::fmin(w->sample, w->marked);
    w->support_hi = hi_end;
    w->support_lo = lo_end;
    // 3. Targets at the ends.
    const double p = w->target;
    if (p <= 0.0) {
        w->result = lo_end;
        return 0;
    }
    if (p >= 1.0) {
        w->result = hi_end;
        return 0;
    }
    // 4. Tolerance.
    if (w->tol <= 0.0) w->tol = HYPER_DEFAULT_TOL;
    const double tol = w->tol;
    auto reaches = [&](double f) { return tol * p > std::fabs(f - p); };
    // 5. Start near the mean.
    double h = (1.0 + w->sample) * (1.0 + w->marked) / (2.0 + w->pop);
    if (w->kind == HYPER_KIND_EXTENDED) h *= w->odds;
    if (!(h >= lo_end)) h = lo_end;
    if (h > hi_end) h = hi_end;
    const double k0 = std::trunc(h);
    double f0 = 0.0;
    // 6.
    if (hyper_evaluate(w, k0, &f0) != 0) return 1;
    if (reaches(f0)) {
        w->result = k0;
        return 0;
    }
    if (k0 == 0.0 && f0 > p) {
        w->result = 0.0;
        return 0;
    }
    double lo = 0.0, hi = 0.0, f_lo = 0.0;
    if (f0 > p) {
        // 7. The answer lies at or below k0: try L.
        double g = lo_end, fg = 0.0;
        int32_t retries = 0;
        while (hyper_evaluate(w, g, &fg) != 0) {
            if (++retries > HYPER_MAX_END_RETRIES) return 1;
            g = std::trunc((g + k0) * 0.5);
        }
        if (reaches(fg) || fg > p) {
            w->result = lo_end;
            return 0;
        }
        lo = g;
        f_lo = fg;
        hi = k0;
    } else {
        // 8. The answer lies above k0: try U.
        double g = hi_end, fg = 0.0;
        int32_t retries = 0;
        while (hyper_evaluate(w, g, &fg) != 0) {
            if (++retries > HYPER_MAX_END_RETRIES) return 1;
            g = std::trunc((g + k0) * 0.5);
        }
        if (reaches(fg)) {
            w->result = hi_end;
            return 0;
        }
        lo = k0;
        f_lo = f0;
        hi = g;
    }
    // 9. Integer bisection: F(lo) < p < F(hi).
    int32_t evals = 0;
    while (hi - lo > 1.0) {
        if (evals + 1 >= HYPER_MAX_BISECTION_EVALS) {
            w->result = f_lo > p ? lo : hi;
            return 1;
        }
        const double m = std::trunc((lo + hi) * 0.5);
        double fm = 0.0;
        ++evals;
        if (hyper_evaluate(w, m, &fm) != 0) return 1;
        if (reaches(fm)) {
            w->result = m;
            return 0;
        }
        if (fm < p) {
            lo = m;
            f_lo = fm;
        } else if (fm > p) {
            hi = m;
        } else {
            lo = hi = m;
            f_lo = fm;
        }
    }
    w->result = f_lo > p ? lo : hi;
    return 0;
}
