#include "numerics/core/normalmix.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"

namespace {

constexpr int32_t SEARCH_STEPS = 40;
constexpr double SEARCH_TOL = 1e-5;
constexpr int32_t MODEL_STEPS = 30;
constexpr double MODEL_TOL = 1e-7;
constexpr double BRACKET_TOL = 1e-6;

// A point of the search with the value and slope its state reads.
struct SearchPoint {
    double x;
    double value;
    double slope;
};

// Evaluates the mixture at x and reads the state's value and slope: ln F and ln f on the left,
// ln F and f/F (the derivative of ln F) between two means, ln S and ln f on the right.
int search_eval(NormalmixWork* w, double x, SearchPoint* p) {
    w->x = x;
    if (normalmix_log_tails(w) != 0) return 1;
    p->x = x;
    if (w->state == NORMALMIX_STATE_RIGHT) {
        p->value = w->log_sf;
        p->slope = w->log_density;
    } else if (w->state == NORMALMIX_STATE_LEFT) {
        p->value = w->log_cdf;
        p->slope = w->log_density;
    } else {
        p->value = w->log_cdf;
        p->slope = exp_or_raise(w->log_density - w->log_cdf);
    }
    return 0;
}

// Cubic Hermite model of ln F on [a, b] from the ends' values and slopes, with t = (x - a)/h.
struct HermiteModel {
    double a, h;
    double fa, fb;
    double ga, gb;  // slopes scaled by h
};

double model_value(const HermiteModel& m, double t) {
    double t2 = t * t;
    double t3 = t2 * t;
    return m.fa * (2.0 * t3 - 3.0 * t2 + 1.0) + m.ga * (t3 - 2.0 * t2 + t) +
           m.fb * (3.0 * t2 - 2.0 * t3) + m.gb * (t3 - t2);
}

// d model / dt
double model_slope(const HermiteModel& m, double t) {
    double t2 = t * t;
    return m.fa * (6.0 * t2 - 6.0 * t) + m.ga * (3.0 * t2 - 4.0 * t + 1.0) +
           m.fb * (6.0 * t - 6.0 * t2) + m.gb * (3.0 * t2 - 2.0 * t);
}

// Solves model(x) = L on [a, b] by Newton's method. Starts at a unless the model turns twice
// and its first turning point stays at or below L, where the root from a would be the wrong
// one (then at b). An iterate that leaves the bracket restarts once from the other end; a
// second exit fails. At most MODEL_STEPS steps from each start.
int model_root(const SearchPoint& a, const SearchPoint& b, double L, double* root) {
    HermiteModel m;
    m.a = a.x;
    m.h = b.x - a.x;
    m.fa = a.value;
    m.fb = b.value;
    m.ga = m.h * a.slope;
    m.gb = m.h * b.slope;

    // dm/dt = qa t^2 + qb t + qc
    double delta = m.fb - m.fa;
    double qa = 3.0 * (m.ga + m.gb - 2.0 * delta);
    double qb = 6.0 * delta - 2.0 * (2.0 * m.ga + m.gb);
    double qc = m.ga;
    bool from_a = true;
    double disc = qb * qb - 4.0 * qa * qc;
    if (qa != 0.0 && disc > 0.0) {
        double r = std::sqrt(disc);
        double t1 = (-qb - r) / (2.0 * qa);
        double t2 = (-qb + r) / (2.0 * qa);
        double first = t1 < t2 ? t1 : t2;
        if (!(model_value(m, first) > L)) from_a = false;
    }

    // The stop is relative to x, but never wider than a small part of the bracket: narrow
    // components far from 0 have a bracket far below 1e-7·|x|.
    const double bracket_stop = BRACKET_TOL * m.h;
    for (int start = 0; start < 2; ++start) {
        double x = from_a ? a.x : b.x;
        bool left = false;
        for (int step = 0; step < MODEL_STEPS; ++step) {
            double t = (x - m.a) / m.h;
            double dx = -(model_value(m, t) - L) * m.h / model_slope(m, t);
            x = x + dx;
            if (!(x >= a.x && x <= b.x)) {
                left = true;
                break;
            }
            if (std::fabs(dx) < std::fmin(MODEL_TOL * std::fmax(std::fabs(x), 0.001), bracket_stop))
                break;
        }
        if (!left) {
            *root = x < a.x ? a.x : (x > b.x ? b.x : x);
            return 0;
        }
        from_a = !from_a;
    }
    return 1;
}

// Sign test of the bracket update: a difference of 0 counts as positive.
bool same_side(double u, double v) { return (u >= 0.0) == (v >= 0.0); }

}  // namespace

int normalmix_compute(NormalmixWork* w) {
    const int32_t k = w->count;
    if (k < 0 || k > NORMALMIX_MAX_COUNT) return 1;
    double* wt = w->weights;
    double* mu = w->means;
    double* sd = w->sds;
    const bool quantile = (w->mode & NORMALMIX_MODE_QUANTILE_BITS) != 0;

    if ((w->flags & NORMALMIX_FLAG_READY) == 0 && k > 0) {
        double largest = -1.0;
        for (int32_t i = 0; i < k; ++i) {
            if (wt[i] < 0.0) return k + i;
            if (wt[i] > largest) largest = wt[i];
        }
        if (largest <= 0.0) return 10 * k;

        // Weights near the top of the range are scaled by the largest so their sum stays finite.
        double scale = largest >= DBL_MAX_VALUE / k ? largest : 1.0;
        double sum = 0.0;
        for (int32_t i = 0; i < k; ++i) {
            wt[i] = wt[i] / scale;
            if (sd[i] < 0.0) return 2 * k + i;
            sum += wt[i];
        }
        if (sum <= 0.0) return 10 * k;
        for (int32_t i = 0; i < k; ++i) wt[i] = wt[i] / sum;

        if (quantile && k > 1) {
            // Shell sort by mean, moving the three arrays together.
            for (int32_t gap = k / 2; gap > 0; gap /= 2) {
                for (int32_t j = gap; j < k; ++j) {
                    for (int32_t i = j; i >= gap && mu[i] <= mu[i - gap]; i -= gap) {
                        double t = mu[i];
                        mu[i] = mu[i - gap];
                        mu[i - gap] = t;
                        t = wt[i];
                        wt[i] = wt[i - gap];
                        wt[i - gap] = t;
                        t = sd[i];
                        sd[i] = sd[i - gap];
                        sd[i - gap] = t;
                    }
                }
            }
        }
    }

    w->flags |= NORMALMIX_FLAG_READY;
    if (quantile) {
        if (k == 0) return 1;  // no component to search from
        return normalmix_quantile(w);
    }
    return normalmix_log_tails(w);
}

int normalmix_log_tails(NormalmixWork* w) {
    w->log_cdf = NORMALMIX_LOG_ZERO;
    w->log_sf = NORMALMIX_LOG_ZERO;
    w->log_density = NORMALMIX_LOG_ZERO;
    const double x = w->x;
    bool first = true;
    for (int32_t i = 0; i < w->count; ++i) {
        double wi = w->weights[i];
        if (!(wi > 0.0)) continue;
        double s = std::fmax(w->sds[i], NORMALMIX_MIN_SD);
        double z = (x - w->means[i]) / s;
        // The smaller tail from the Mills ratio beyond 5, Cody's erfc within, the other by
        // ln(1 - e^t): exactly the standard normal's log tails at z.
        double lower, upper, log_phi;
        if (normal_log_tails(z, &lower, &upper, &log_phi) != 0) {
            w->log_cdf = MISSING_VALUE;
            w->log_sf = MISSING_VALUE;
            w->log_density = MISSING_VALUE;
            return 1;
        }
        double lw = std::log(wi);
        if (first) {
            // Taken as it is: a sum started from the log of zero, -2^53, would stay there
            // for terms below it (a log density of -2e16 at 2e8 standard deviations).
            first = false;
            w->log_cdf = lw + lower;
            w->log_sf = lw + upper;
            w->log_density = lw + log_phi - std::log(s);
        } else {
            w->log_cdf = log_add_exp(w->log_cdf, lw + lower);
            w->log_sf = log_add_exp(w->log_sf, lw + upper);
            w->log_density = log_add_exp(w->log_density, lw + log_phi - std::log(s));
        }
        if (w->log_cdf > 0.0) w->log_cdf = 0.0;
        if (w->log_sf > 0.0) w->log_sf = 0.0;
    }
    // A log beyond the doubles (every term's) is the log of zero, as the sums had it; the
    // searches read it so. A log density asked for itself stays below the doubles there
    // (-infinity: no log to give, a density of 0), where -2^53 would be a value far above it.
    if (!(w->log_cdf >= -DBL_MAX_VALUE)) w->log_cdf = NORMALMIX_LOG_ZERO;
    if (!(w->log_sf >= -DBL_MAX_VALUE)) w->log_sf = NORMALMIX_LOG_ZERO;
    if (!(w->log_density >= -DBL_MAX_VALUE))
        w->log_density =
            (w->mode & NORMALMIX_MODE_QUANTILE_BITS) != 0 ? NORMALMIX_LOG_ZERO : -HUGE_VAL;
    return 0;
}

namespace {

// A search result whose smaller tail lies within this share of the target's log (its
// rounding), or that lies within 1e-12 of x of the root by the tail's slope, stands.
constexpr double SMALLER_TAIL_TOL = 4e-14;
constexpr double SMALLER_TAIL_X_TOL = 1e-12;
// Steps of the bracketed solve.
constexpr int32_t BRACKET_STEPS = 400;

// The smaller tail the quantile for q in mode asks for, and its log target: the upper tail
// for the upper quantile of q <= 1/2 and for the lower quantile of q > 1/2, else the lower.
struct SmallerTail {
    bool upper;
    double log_target;
    double target;  // the tail itself (q or 1 - q, exact), subnormal where q is
};

SmallerTail smaller_tail(int32_t mode, double q) {
    const bool upper_request = mode == NORMALMIX_MODE_QUANTILE_UPPER;
    SmallerTail t;
    if (q <= 0.5) {
        t.upper = upper_request;
        t.log_target = std::log(q);
        t.target = q;
    } else {
        t.upper = !upper_request;
        t.log_target = log_one_plus(-q);
        t.target = 1.0 - q;
    }
    return t;
}

// ln(tail at x) - target, which falls as x grows for the upper tail and rises for the lower;
// the slope of the tail's log into *slope.
int tail_gap(NormalmixWork* w, const SmallerTail& t, double x, double* gap, double* slope) {
    w->x = x;
    if (normalmix_log_tails(w) != 0) return 1;
    const double v = t.upper ? w->log_sf : w->log_cdf;
    *gap = v - t.log_target;
    const double d = exp_or_raise(w->log_density - v);
    *slope = t.upper ? -d : d;
    return 0;
}

// Doubles in order as integers (-0 and +0 alike), so that halving a bracket between two of
// them takes at most 64 steps whatever binades it spans.
int64_t order_key(double x) {
    int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits >= 0 ? bits : INT64_MIN - bits;
}
double from_order_key(int64_t key) {
    const int64_t bits = key >= 0 ? key : INT64_MIN - key;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
// The double halfway between a and b in that order.
double split_between(double a, double b) {
    const int64_t ka = order_key(a), kb = order_key(b);
    return from_order_key((ka >> 1) + (kb >> 1) + (ka & kb & 1));
}
// How many doubles lie between a and b, as a double (it only has to halve).
double keys_between(double a, double b) {
    return std::fabs(static_cast<double>(order_key(b)) - static_cast<double>(order_key(a)));
}

// The root of the smaller tail's log on a bracket that holds it for certain: every component
// tail is at most the target's at m + s·z on the far side of all components (z the standard
// normal point of the target), so the mixture's is too, and the other tail is at most it at
// the near side. Newton steps from the last point while they stay inside the bracket and
// halve it (counted in doubles), halving it in doubles otherwise, until the bracket is a neighbouring pair of doubles or the
// gap is below the rounding of the log.
int bracketed_quantile(NormalmixWork* w, const SmallerTail& t) {
    const int32_t k = w->count;
    // From the tail itself: e^(ln q) is 0 below e^-708.4, whose point (37.64) would leave a
    // subnormal target outside the bracket.
    const double z = -normal_quantile(t.target);
    double lo = DBL_MAX_VALUE, hi = -DBL_MAX_VALUE;
    for (int32_t i = 0; i < k; ++i) {
        if (!(w->weights[i] > 0.0)) continue;
        const double sd = std::fmax(w->sds[i], NORMALMIX_MIN_SD);
        lo = std::fmin(lo, w->means[i] - sd * z);
        hi = std::fmax(hi, w->means[i] + sd * z);
    }
    if (!(lo >= -DBL_MAX_VALUE && hi <= DBL_MAX_VALUE && lo <= hi)) return 1;
    // a: the tail at or above the target (gap >= 0), b: below it.
    double a = t.upper ? lo : hi, b = t.upper ? hi : lo;
    double ga, gb, slope;
    if (tail_gap(w, t, a, &ga, &slope) != 0 || tail_gap(w, t, b, &gb, &slope) != 0) return 1;
    double x = b, gx = gb, sx = slope;
    if (ga < 0.0) {
        x = a;  // no root within: the bracket's end is the nearest point
    } else if (gb <= 0.0) {
        for (int32_t step = 0; step < BRACKET_STEPS; ++step) {
            const double width = keys_between(a, b);
            double next = x - gx / sx;
            if (!((next - a) * (next - b) < 0.0)) next = split_between(a, b);
            if (next == a || next == b) break;
            double gn, sn;
            if (tail_gap(w, t, next, &gn, &sn) != 0) return 1;
            if (gn >= 0.0) {
                a = next;
                ga = gn;
            } else {
                b = next;
                gb = gn;
            }
            x = next;
            gx = gn;
            sx = sn;
            if (std::fabs(gn) <= 4e-16 * std::fmax(1.0, std::fabs(t.log_target))) break;
            if (keys_between(a, b) > 0.5 * width) {
                // A Newton step that did not halve the bracket: halve it once.
                const double mid = split_between(a, b);
                if (mid == a || mid == b) break;
                if (tail_gap(w, t, mid, &gn, &sn) != 0) return 1;
                if (gn >= 0.0) {
                    a = mid;
                    ga = gn;
                } else {
                    b = mid;
                    gb = gn;
                }
                x = mid;
                gx = gn;
                sx = sn;
            }
            if (step + 1 == BRACKET_STEPS) return 1;
        }
        // Of the two ends, the one nearer the target (where the doubles cannot meet it).
        x = std::fabs(ga) <= std::fabs(gb) ? a : b;
    }
    w->x = x;
    return 0;
}

// The search between, left or right of the means.
int search_quantile(NormalmixWork* w);

}  // namespace

int normalmix_quantile(NormalmixWork* w) {
    // The search decides on ln F between two means and stops at 1e-5 in the log of the tail
    // it works on and in x: an upper tail of 1e-200 there is not told from 0, nor a component
    // of sd 1e-7 resolved; and it gives up where its cubic model leaves the bracket. Its
    // result stands where the smaller tail meets the target to the rounding of its log or to
    // 1e-12 of x; otherwise the quantile comes from the smaller tail itself, on a bracket
    // that must hold it.
    const int32_t mode = w->mode;
    if (mode != NORMALMIX_MODE_QUANTILE_UPPER && mode != NORMALMIX_MODE_QUANTILE_LOWER) return 1;
    if (w->count <= 0) return 1;
    const int status = search_quantile(w);
    const double q = mode == NORMALMIX_MODE_QUANTILE_UPPER ? w->p_upper : w->p_lower;
    if (!(q > 0.0 && q < 1.0)) return status;
    const SmallerTail t = smaller_tail(mode, q);
    const int32_t state = w->state;
    const double target = w->target;
    if (status == 0) {
        const double x = w->x;
        double gap, slope;
        if (tail_gap(w, t, x, &gap, &slope) != 0) return 1;
        w->x = x;
        // The search's stops in x and in the log are absolute (1e-5): they leave whole standard
        // deviations of a component of sd 1e-6 or less (the tail was accepted 1e-4 off), and
        // up to 1e-10 of x at ordinary ones.
        const double settled =
            std::fmax(SMALLER_TAIL_TOL * std::fmax(1.0, std::fabs(t.log_target)),
                      SMALLER_TAIL_X_TOL * std::fabs(x * slope));
        if (std::fabs(gap) <= settled) return 0;
    }
    const int s = bracketed_quantile(w, t);
    w->state = state;
    w->target = target;
    if (s != 0) return 1;
    const double x = w->x;
    return normalmix_log_tails(w) != 0 ? 1 : (w->x = x, 0);
}

namespace {

int search_quantile(NormalmixWork* w) {
    const int32_t k = w->count;
    double q, L, U, sign;
    if (w->mode == NORMALMIX_MODE_QUANTILE_UPPER) {
        q = w->p_upper;
        L = log_one_plus(-q);
        U = std::log(q);
        sign = -1.0;
    } else if (w->mode == NORMALMIX_MODE_QUANTILE_LOWER) {
        q = w->p_lower;
        L = std::log(q);
        U = log_one_plus(-q);
        sign = 1.0;
    } else {
        return 1;
    }
    if (k <= 0) return 1;
    const double* mu = w->means;
    const double* sd = w->sds;

    // Locate the quantile among the means, ascending.
    w->state = NORMALMIX_STATE_BETWEEN;
    SearchPoint before{}, at{};
    int32_t found = -1;
    for (int32_t i = 0; i < k; ++i) {
        before = at;
        if (search_eval(w, mu[i], &at) != 0) return 1;
        if (L < at.value) {
            found = i;
            break;
        }
    }

    if (found == 0 || found < 0) {
        // Newton steps on one tail from the outer component's own quantile, never crossing its
        // mean.
        const bool left = found == 0;
        const int32_t c = left ? 0 : k - 1;
        w->state = left ? NORMALMIX_STATE_LEFT : NORMALMIX_STATE_RIGHT;
        const double target = left ? L : U;
        w->target = target;
        const double bound = mu[c];
        SearchPoint cur;
        if (search_eval(w, mu[c] + sign * sd[c] * normal_quantile(q), &cur) != 0) return 1;
        double prev = DBL_MAX_VALUE;
        for (int32_t step = 0; step < SEARCH_STEPS; ++step) {
            double move = exp_or_raise(cur.value - cur.slope) * (target - cur.value);
            double next;
            if (left) {
                next = cur.x + move;
                if (next > bound) next = bound;
            } else {
                next = cur.x - move;
                if (next < bound) next = bound;
            }
            SearchPoint p;
            if (search_eval(w, next, &p) != 0) return 1;
            if (std::fabs(target - p.value) < SEARCH_TOL && std::fabs(next - prev) < SEARCH_TOL) {
                w->x = next;
                return 0;
            }
            prev = next;
            cur = p;
        }
        return 1;
    }

    // Between the means of components found - 1 and found: narrow the bracket by the points
    // five standard deviations inside each end, then solve a cubic model of ln F on it.
    w->target = L;
    SearchPoint a = before, b = at;
    double inner = a.x + 5.0 * sd[found - 1];
    if (inner < b.x) {
        SearchPoint p;
        if (search_eval(w, inner, &p) != 0) return 1;
        if (p.value <= L) a = p; else b = p;
    }
    inner = b.x - 5.0 * sd[found];
    if (inner > a.x) {
        SearchPoint p;
        if (search_eval(w, inner, &p) != 0) return 1;
        if (p.value <= L) a = p; else b = p;
    }

    double prev = DBL_MAX_VALUE;
    for (int32_t step = 0; step < SEARCH_STEPS; ++step) {
        double next;
        if (model_root(a, b, L, &next) != 0) return 1;
        SearchPoint p;
        if (search_eval(w, next, &p) != 0) return 1;
        if (std::fabs(L - p.value) < SEARCH_TOL && std::fabs(next - prev) < SEARCH_TOL) {
            w->x = next;
            return 0;
        }
        if (same_side(L - a.value, L - p.value)) a = p; else b = p;
        prev = next;
    }
    return 1;
}

}  // namespace
