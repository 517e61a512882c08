#include "numerics/discrete/discrete_search_check.hpp"

#include <cmath>

#include "numerics/core/log1p_expm1.hpp"

namespace {

// A log tail at or below this is the log of zero, whichever marker the tails use for it.
constexpr double LOG_OF_ZERO = -1.3407807929943e154;

// The least step that moves a count: 1, or the spacing of the doubles beyond 2^53.
double least_step(double k) {
    const double spacing = std::nextafter(k, INFINITY) - k;
    return spacing > 1.0 ? spacing : 1.0;
}

// Evaluates the tails at k and decides whether k reaches p. 0, or 1 when the tails fail.
int decide(DiscreteQuantileCheck* c, double k, bool* reaches, double* log_sf) {
    if (c->evaluations >= DISCRETE_CHECK_MAX_EVALUATIONS) return 1;
    ++c->evaluations;
    double lf = 0.0, ls = 0.0;
    if (c->tails(c->user, k, &lf, &ls) != 0) return 1;
    if (lf != lf || ls != ls || lf > 0.0 || ls > 0.0) return 1;
    *reaches = discrete_check_reaches(c, lf, ls);
    *log_sf = ls;
    return 0;
}

}  // namespace

bool discrete_check_reaches(const DiscreteQuantileCheck* c, double log_cdf, double log_sf) {
    const double p = c->p_upper;
    const double tol = c->tolerance;
    if (p <= 0.5) {
        if (!(p > 0.0)) return log_sf <= LOG_OF_ZERO;
        const double lp = std::log(p);
        return log_sf <= lp || (tol > 0.0 && log_sf - lp < log_one_plus(tol));
    }
    // Above 1/2 the lower tail is the smaller one; 1 - p is exact there.
    const double lq = std::log(c->q_lower > 0.0 ? c->q_lower : 1.0 - p);
    return log_cdf >= lq || (tol > 0.0 && log_cdf - lq > log_one_plus(-tol));
}

namespace {

int strict_quantile(DiscreteQuantileCheck* c, double* k) {
    const double lo = c->support_lo;
    const double hi = c->support_hi;
    const double p = c->p_upper;
    if (!(p >= 0.0) || !(lo <= hi)) return 1;
    if (p >= 1.0 && !(c->q_lower > 0.0)) {
        *k = lo;
        return 0;
    }
    double x = *k;
    if (!std::isfinite(x)) x = lo;
    x = std::floor(x);
    if (x < lo) x = lo;
    if (x > hi) x = hi;

    bool ok = false;
    double ls = 0.0;
    if (decide(c, x, &ok, &ls) != 0) return 1;
    double yes, no, yes_ls;  // a count that reaches p and one below it that does not
    if (ok) {
        yes = x;
        yes_ls = ls;
        // Down in doubling steps until a count fails to reach p or the support ends.
        double step = least_step(yes);
        for (;;) {
            if (yes == lo) {
                *k = lo;
                c->log_sf = yes_ls;
                return 0;
            }
            const double b = std::fmax(lo, yes - step);
            if (decide(c, b, &ok, &ls) != 0) return 1;
            if (!ok) {
                no = b;
                break;
            }
            yes = b;
            yes_ls = ls;
            step *= 2.0;
        }
    } else {
        no = x;
        double step = least_step(no);
        for (;;) {
            if (no == hi) return 1;  // the support's top does not reach p
            const double b = std::fmin(hi, no + step);
            if (decide(c, b, &ok, &ls) != 0) return 1;
            if (ok) {
                yes = b;
                yes_ls = ls;
                break;
            }
            no = b;
            step *= 2.0;
        }
    }
    // Halving: no < answer <= yes.
    while (yes - no > 1.0) {
        const double m = std::floor(no + (yes - no) * 0.5);
        if (!(m > no && m < yes)) break;  // neighbouring doubles beyond 2^53
        if (decide(c, m, &ok, &ls) != 0) return 1;
        if (ok) {
            yes = m;
            yes_ls = ls;
        } else {
            no = m;
        }
    }
    *k = yes;
    c->log_sf = yes_ls;
    return 0;
}

}  // namespace

int discrete_check_quantile(DiscreteQuantileCheck* c, double* k) {
    // The least count that reaches p strictly, then the near-point rule for the count just
    // below it only: where one count moves the tail by less than the tolerance, a band of
    // near counts would otherwise pull the answer down by many counts.
    const double tol = c->tolerance;
    c->tolerance = 0.0;
    double x = *k;
    const int status = strict_quantile(c, &x);
    c->tolerance = tol;
    if (status != 0) return status;
    if (tol > 0.0 && x > c->support_lo) {
        const double below = std::fmax(c->support_lo, x - least_step(x));
        bool ok = false;
        double ls = 0.0;
        if (decide(c, below, &ok, &ls) != 0) return 1;
        if (ok) {
            x = below;
            c->log_sf = ls;
        }
    }
    *k = x;
    return 0;
}
