#include "numerics/discrete/discrete_search_check.hpp"

#include <cmath>

#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"

namespace {

// A log tail at or below this is the log of zero, whichever marker the tails use for it.
constexpr double LOG_OF_ZERO = -1.3407807929943e154;
constexpr double LOG_HALF = -0.6931471805599453;
// Points the check remembers, and how far it carries tails from a remembered count by masses.
constexpr int32_t HELD_POINTS = 16;
constexpr double MASS_REACH_DEFAULT = 8.0;

// The least step that moves a count: 1, or the spacing of the doubles beyond 2^53.
double least_step(double k) {
    const double spacing = std::nextafter(k, INFINITY) - k;
    return spacing > 1.0 ? spacing : 1.0;
}

// One run of the check: the caller's record, the comparisons' logarithms worked out once, and
// the tails met so far.
struct Run {
    DiscreteQuantileCheck* c;
    bool upper_side;   // p <= 1/2: decide on P(X > k), else on P(X <= k)
    double log_p;      // ln p (upper side) or ln(1 - p) (lower side)
    double log_near;   // tail rule: ln(1 + tolerance) (upper) or ln(1 - tolerance) (lower)
    DiscretePoint held[HELD_POINTS];
    int32_t n_held;
};

void hold(Run* r, const DiscretePoint& pt) {
    r->held[r->n_held % HELD_POINTS] = pt;
    ++r->n_held;
}

const DiscretePoint* held_nearest(const Run* r, double k) {
    const DiscretePoint* best = nullptr;
    const int32_t n = r->n_held < HELD_POINTS ? r->n_held : HELD_POINTS;
    for (int32_t i = 0; i < n; ++i) {
        const DiscretePoint* pt = &r->held[i];
        if (best == nullptr || std::fabs(pt->k - k) < std::fabs(best->k - k)) best = pt;
    }
    return best;
}

// ln(e^a - e^b) for b < a, when e^b is at most half of e^a (no digits lost); else false.
bool log_sub_safe(double a, double b, double* out) {
    if (b <= LOG_OF_ZERO) {
        *out = a;
        return true;
    }
    const double d = b - a;
    if (!(d <= LOG_HALF)) return false;
    *out = a + log_one_plus(-std::exp(d));
    return true;
}

// Tails at from.k ± 1 from those at from.k and one mass: the tail that gains the mass is a
// sum; the one that loses it a difference, taken only where it keeps its digits, else as the
// complement of the other where that one is the smaller. False: evaluate instead.
bool step_by_mass(Run* r, const DiscretePoint& from, double to, DiscretePoint* out) {
    DiscreteQuantileCheck* c = r->c;
    const bool down = to < from.k;
    double lm = 0.0;
    if (c->mass(c->user, down ? from.k : to, &lm) != 0 || lm != lm || lm > 0.0) return false;
    double lf, ls;
    if (down) {  // S(k - 1) = S(k) + P(k), F(k - 1) = F(k) - P(k)
        ls = log_add_exp(from.log_sf, lm);
        if (!log_sub_safe(from.log_cdf, lm, &lf)) {
            if (!(ls <= LOG_HALF)) return false;
            lf = log_complement(ls);
        }
    } else {  // F(k + 1) = F(k) + P(k + 1), S(k + 1) = S(k) - P(k + 1)
        lf = log_add_exp(from.log_cdf, lm);
        if (!log_sub_safe(from.log_sf, lm, &ls)) {
            if (!(lf <= LOG_HALF)) return false;
            ls = log_complement(lf);
        }
    }
    if (lf > 0.0) lf = 0.0;
    if (ls > 0.0) ls = 0.0;
    *out = DiscretePoint{to, lf, ls, true};
    return true;
}

// The tails at k: held, carried by masses from a held count near it, or evaluated. 0, or 1
// when they fail or the budget is spent.
int tails_at(Run* r, double k, DiscretePoint* out) {
    DiscreteQuantileCheck* c = r->c;
    const DiscretePoint* near = held_nearest(r, k);
    if (near != nullptr && near->k == k) {
        *out = *near;
        return 0;
    }
    const double reach = c->mass_reach > 0.0 ? c->mass_reach : MASS_REACH_DEFAULT;
    if (c->mass != nullptr && near != nullptr && std::fabs(near->k - k) <= reach &&
        k < 9007199254740992.0 && near->k < 9007199254740992.0) {
        DiscretePoint pt = *near;
        const double dir = k < pt.k ? -1.0 : 1.0;
        bool ok = true;
        while (pt.k != k) {
            DiscretePoint next;
            if (!step_by_mass(r, pt, pt.k + dir, &next)) {
                ok = false;
                break;
            }
            ++c->mass_steps;
            pt = next;
            hold(r, pt);
        }
        if (ok) {
            *out = pt;
            return 0;
        }
    }
    if (c->evaluations >= DISCRETE_CHECK_MAX_EVALUATIONS) return 1;
    ++c->evaluations;
    double lf = 0.0, ls = 0.0;
    if (c->tails(c->user, k, &lf, &ls) != 0) return 1;
    if (lf != lf || ls != ls || lf > 0.0 || ls > 0.0) return 1;
    *out = DiscretePoint{k, lf, ls, true};
    hold(r, *out);
    return 0;
}

bool reaches_strictly(const Run* r, const DiscretePoint& pt) {
    if (r->upper_side) {
        if (!(r->c->p_upper > 0.0)) return pt.log_sf <= LOG_OF_ZERO;
        return pt.log_sf <= r->log_p;
    }
    return pt.log_cdf >= r->log_p;
}

// The near-point rule for `below`, the count just below the strict answer `at`: within the
// tolerance of p on the smaller tail, and nearer to p than `at` is.
bool near(const Run* r, const DiscretePoint& below, const DiscretePoint& at) {
    const DiscreteQuantileCheck* c = r->c;
    if (!(c->tolerance > 0.0)) return false;
    if (r->upper_side && !(c->p_upper > 0.0)) return false;
    const double gap = r->upper_side ? below.log_sf - r->log_p : r->log_p - below.log_cdf;
    const double rise = r->upper_side ? below.log_sf - at.log_sf : at.log_cdf - below.log_cdf;
    const double within = r->upper_side ? r->log_near : -r->log_near;
    return gap < within && gap < 0.5 * rise;
}

// The logarithm of the smaller tail, on which the check decides.
double decided_log(const Run* r, const DiscretePoint& pt) {
    return r->upper_side ? pt.log_sf : pt.log_cdf;
}

// What the search knows: the least count seen that reaches p and the greatest that does not.
struct Bracket {
    DiscretePoint yes, no;
    bool have_yes = false, have_no = false;
};

void note(const Run* r, Bracket* b, const DiscretePoint& pt) {
    if (reaches_strictly(r, pt)) {
        if (!b->have_yes || pt.k < b->yes.k) b->yes = pt;
        b->have_yes = true;
    } else {
        if (!b->have_no || pt.k > b->no.k) b->no = pt;
        b->have_no = true;
    }
}

// Newton steps on the log of the smaller tail, its slope from the count below (one mass):
// where the tail is log-concave (a log-concave mass) they approach the answer from one side,
// exactly on a geometric tail; elsewhere each step still only narrows what the doubling and
// halving then finish. A step goes at most this factor beyond its count (and 64 counts), so
// that a flat slope far out cannot send it to the end of the support.
constexpr int32_t NEWTON_STEPS = 8;
constexpr double NEWTON_REACH = 64.0;

void newton_steps(Run* r, DiscretePoint pt, Bracket* b) {
    const DiscreteQuantileCheck* c = r->c;
    for (int32_t i = 0; i < NEWTON_STEPS; ++i) {
        if (b->have_yes && b->have_no && b->yes.k - b->no.k <= 1.0) return;
        if (!(pt.k < 4503599627370496.0)) return;
        // The slope from the count below, or above at the support's low end.
        const bool at_low_end = !(pt.k > c->support_lo);
        if (at_low_end && !(pt.k < c->support_hi)) return;
        DiscretePoint other;
        if (tails_at(r, at_low_end ? pt.k + 1.0 : pt.k - 1.0, &other) != 0) return;
        note(r, b, other);
        const DiscretePoint& below = at_low_end ? pt : other;
        const DiscretePoint& above = at_low_end ? other : pt;
        const double g1 = decided_log(r, above), g0 = decided_log(r, below);
        if (!(g0 > LOG_OF_ZERO && g1 > LOG_OF_ZERO)) return;
        const double slope = g1 - g0;  // negative on the upper tail, positive on the lower
        if (!(r->upper_side ? slope < 0.0 : slope > 0.0)) return;
        double x = std::ceil(above.k + (r->log_p - g1) / slope);
        const double reach = std::fmax(64.0, NEWTON_REACH * pt.k);
        x = std::fmin(std::fmax(x, pt.k - reach), pt.k + reach);
        if (b->have_no) x = std::fmax(x, b->no.k + 1.0);
        if (b->have_yes) x = std::fmin(x, b->yes.k);
        x = std::fmin(std::fmax(x, c->support_lo), c->support_hi);
        if (!std::isfinite(x) || x == above.k || x == below.k) return;
        DiscretePoint next;
        if (tails_at(r, x, &next) != 0) return;
        note(r, b, next);
        pt = next;
    }
}

int strict_quantile(Run* r, double* k, DiscretePoint* at, DiscretePoint* under) {
    DiscreteQuantileCheck* c = r->c;
    const double lo = c->support_lo;
    const double hi = c->support_hi;
    double x = *k;
    if (!std::isfinite(x)) x = lo;
    x = std::floor(x);
    if (x < lo) x = lo;
    if (x > hi) x = hi;

    DiscretePoint pt;
    if (tails_at(r, x, &pt) != 0) return 1;
    Bracket b;
    note(r, &b, pt);
    if (c->mass != nullptr) newton_steps(r, pt, &b);
    DiscretePoint yes = b.yes, no = b.no;  // a count that reaches p and one below it that does not
    if (!b.have_no) {
        // Down in doubling steps until a count fails to reach p or the support ends.
        double step = least_step(yes.k);
        for (;;) {
            if (yes.k == lo) {
                *k = lo;
                *at = yes;
                under->valid = false;
                return 0;
            }
            const double m = std::fmax(lo, yes.k - step);
            if (tails_at(r, m, &pt) != 0) return 1;
            if (!reaches_strictly(r, pt)) {
                no = pt;
                break;
            }
            yes = pt;
            step *= 2.0;
        }
    } else if (!b.have_yes) {
        double step = least_step(no.k);
        for (;;) {
            if (no.k == hi) return 1;  // the support's top does not reach p
            const double m = std::fmin(hi, no.k + step);
            if (tails_at(r, m, &pt) != 0) return 1;
            if (reaches_strictly(r, pt)) {
                yes = pt;
                break;
            }
            no = pt;
            step *= 2.0;
        }
    }
    // Halving: no < answer <= yes.
    while (yes.k - no.k > 1.0) {
        const double m = std::floor(no.k + (yes.k - no.k) * 0.5);
        if (!(m > no.k && m < yes.k)) break;  // neighbouring doubles beyond 2^53
        if (tails_at(r, m, &pt) != 0) return 1;
        if (reaches_strictly(r, pt)) yes = pt;
        else no = pt;
    }
    *k = yes.k;
    *at = yes;
    *under = no;
    return 0;
}

}  // namespace

int discrete_check_quantile(DiscreteQuantileCheck* c, double* k) {
    const double p = c->p_upper;
    if (!(p >= 0.0) || !(c->support_lo <= c->support_hi)) return 1;
    if (p >= 1.0 && !(c->q_lower > 0.0)) {
        *k = c->support_lo;
        return 0;
    }
    Run r{};
    r.c = c;
    r.upper_side = p <= 0.5;
    const double tol = c->tolerance;
    if (r.upper_side) {
        r.log_p = p > 0.0 ? std::log(p) : LOG_OF_ZERO;
        r.log_near = tol > 0.0 ? log_one_plus(tol) : 0.0;
    } else {
        // Above 1/2 the lower tail is the smaller one; 1 - p is exact there.
        r.log_p = std::log(c->q_lower > 0.0 ? c->q_lower : 1.0 - p);
        r.log_near = tol > 0.0 ? log_one_plus(-tol) : 0.0;
    }
    for (const DiscretePoint& pt : c->known)
        if (pt.valid) hold(&r, pt);

    // The least count that reaches p strictly, then the near-point rule for the count just
    // below it only: where one count moves the tail by less than the tolerance, a band of
    // near counts would otherwise pull the answer down by many counts. The strict search
    // ends holding the tails at that count.
    double x = *k;
    DiscretePoint at{}, under{};
    if (strict_quantile(&r, &x, &at, &under) != 0) return 1;
    if (under.valid && near(&r, under, at)) {
        at = under;
        under = DiscretePoint{};  // not evaluated: a later check finds it if it needs it
        x = at.k;
    }
    c->answer = at;
    c->below = under.valid && under.k < at.k ? under : DiscretePoint{};
    c->log_sf = at.log_sf;
    *k = x;
    return 0;
}

double discrete_snap(double x, double tolerance) {
    const double f = std::floor(x);
    if (f == 0.0 && x - f < tolerance) return 0.0;
    if (x - f < tolerance * x) return f;
    return std::ceil(x);
}
