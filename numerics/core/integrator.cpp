/*
 * Integrates by the trapezoid rule in a transformed variable s. integrate_trapezoid maps the
 * caller's centre into that variable, takes the centre term, and runs first_pass_side to the right
 * and then to the left until the terms are negligible. It then repeats refine_side on both sides,
 * halving the spacing each time, until the change in the estimate meets the stop rule. take_point
 * is the one place where the integrand is called off the centre: it applies the Jacobian, rescales
 * the sums when the integrand has raised the shared exponent, and detects ends. All state lives in
 * IntegratorWork.
 */
#include "numerics/core/integrator.hpp"

#include <cmath>
#include <cstring>

#include "frame/elementary_math.hpp"
#include "platform/truncate.hpp"

namespace {

// Each side of the first pass takes at most this many points plus one.
constexpr int32_t FIRST_PASS_POINTS = 10000;
constexpr int32_t MIN_POINT_CAP = 32767;
constexpr double CENTRE_NEAR_END = 1.053671212772351e-8;
constexpr double EXP_UNDERFLOW = -708.3964185;
constexpr double EXP_OVERFLOW = 709.782712893384;

// All sixteen top bits set means an all-ones exponent with a non-zero mantissa, so the value is a
// NaN. These NaNs are the values treated as missing.
bool top_bits_missing(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 48) == 0xFFFF;
}

// Magnitudes of the two terms before the current one, for the first pass's stopping test.
struct TermHistory {
    double older;
    double newer;
};

// What a point gave.
enum PointOutcome { POINT_TERM, POINT_AT_END, POINT_FAILED };

// Inverts the change of variable. For an interval, t = 0 gives a, t = 1 gives the midpoint, and a
// large t approaches b; with a = 0, b = 1 and t = 1 the point is 0.5.
double point_x(const IntegratorWork* w, double t) {
    if (w->kind == INTEGRATE_HALF_LINE) return w->a + t;
    return (w->a + w->b * t) / (1.0 + t);
}

// Brings the sums to the exponent the integrand has raised.
bool follow_raised_exponent(IntegratorWork* w, TermHistory* h) {
    // The factor is scale_base^-(raised - exponent), which re-expresses the sums relative to the
    // new exponent. With base e, a raise from 10 to 15 gives a factor of e^-5. A first raise from
    // INTEGRATE_EXPONENT_UNSET underflows to a factor of 0 and so discards the earlier sums.
    if (!w->scaling || w->raised_exponent == w->exponent) return true;
    double e = -(static_cast<double>(w->raised_exponent) - static_cast<double>(w->exponent)) *
               w->log_base;
    if (e > EXP_OVERFLOW) return false;
    double factor = e < EXP_UNDERFLOW ? 0.0 : exp_or_raise(e);
    w->sum *= factor;
    w->estimate *= factor;
    if (h != nullptr) {
        h->older *= factor;
        h->newer *= factor;
    }
    w->exponent = w->raised_exponent;
    return true;
}

// One point of a pass: t is the transformed variable (kinds 2 and 3) or the point x itself
// (kind 1). Forms the term, follows a raised exponent and checks the sum's range.
PointOutcome take_point(IntegratorWork* w, double t, TermHistory* h, double* term) {
    double x;
    // On the whole line the point is x itself, so only its magnitude is bounded.
    if (w->kind == INTEGRATE_WHOLE_LINE) {
        if (std::fabs(t) > INTEGRATE_LIMIT) return POINT_FAILED;
        x = t;
    } else {
        if (t > INTEGRATE_LIMIT) return POINT_FAILED;
        x = point_x(w, t);
        // The end has been reached when a + t rounds to a, or when the interval's x rounds to b.
        if (x == w->a || (w->kind == INTEGRATE_INTERVAL && x == w->b)) {
            // t has underflowed or overflowed against an end of the interval.
            w->end_reached = 1;
            w->end_x = x;
            w->end_term = w->last_term;
            if (w->end_fail && std::fabs(w->last_term) > std::fabs(w->ref) * w->tol)
                return POINT_FAILED;
            *term = 0.0;
            return POINT_AT_END;
        }
    }
    double value = 0.0;
    if (w->integrand(x, w->user, &value) != 0 || w->overflow) return POINT_FAILED;
    // A missing value away from the centre cannot be summed.
    if (top_bits_missing(value)) return POINT_FAILED;
    double f = value;
    // These are the Jacobians dx/ds: t on the half line, and t/(1+t)^2 on the interval. The
    // interval's factor (b - a) is applied to each pass's total instead.
    if (w->kind == INTEGRATE_HALF_LINE) {
        f = t * value;
    } else if (w->kind == INTEGRATE_INTERVAL) {
        f = t / ((1.0 + t) * (1.0 + t)) * value;
    }
    w->last_term = f;
    // The term is already relative to the raised exponent, so the sums must be rescaled before the
    // term is added.
    if (!follow_raised_exponent(w, h)) return POINT_FAILED;
    w->sum += f;
    if (std::fabs(w->sum) > INTEGRATE_LIMIT) {
        w->overflow = 1;
        return POINT_FAILED;
    }
    *term = f;
    return POINT_TERM;
}

// First pass on one side: outward from the centre by spacing h until the last three terms
// are below tail_tol of the sum. direction is +1 (right) or -1 (left). Returns the number of
// points taken, or -1 on failure.
int32_t first_pass_side(IntegratorWork* w, double centre, double h, int direction,
                        int32_t limit) {
    // Starting the history at the limit keeps the stopping test from passing until three real
    // terms exist. Each side therefore takes at least three points.
    TermHistory hist{INTEGRATE_LIMIT, INTEGRATE_LIMIT};
    bool linear = w->kind == INTEGRATE_WHOLE_LINE;
    // For kinds 2 and 3 a step of h in s multiplies t by e^(±h).
    double factor = linear ? 0.0 : exp_or_raise(direction * h);
    double t = centre;
    int32_t k_linear = 0;
    for (int32_t k = 1; k <= limit + 1; ++k) {
        double term = 0.0;
        double point;
        if (linear) {
            ++k_linear;
            point = centre + direction * (k_linear * h);
        } else {
            point = t * factor;
        }
        PointOutcome o = take_point(w, point, &hist, &term);
        if (o == POINT_FAILED) return -1;
        if (o == POINT_TERM && !linear) t = point;  // an end point does not advance t
        double mag = std::fabs(term);
        // The test asks whether the current term and the two before it together fall within
        // tail_tol of the sum.
        if (std::fabs(w->tail_tol * w->sum) >= mag + hist.newer + hist.older) return k;
        hist.older = hist.newer;
        hist.newer = mag;
    }
    // After limit + 1 points without meeting the test, the side reports limit.
    return limit;
}

// A refinement pass on one side: the midpoints at offset (2k - 1)·offset, k = 1 … n.
bool refine_side(IntegratorWork* w, double centre, double spacing, double offset,
                 int direction, int64_t n) {
    bool linear = w->kind == INTEGRATE_WHOLE_LINE;
    // The first midpoint lies at offset from the centre in s. Later midpoints are a full spacing
    // apart.
    double t = linear ? 0.0 : centre * exp_or_raise(direction * offset);
    double factor = linear ? 0.0 : exp_or_raise(direction * spacing);
    for (int64_t k = 1; k <= n; ++k) {
        double term = 0.0;
        double point;
        if (linear) {
            point = centre + direction * (static_cast<double>(2 * k - 1) * offset);
        } else {
            point = t;
        }
        PointOutcome o = take_point(w, point, nullptr, &term);
        if (o == POINT_FAILED) return false;
        // Past an end of the range t stays where it is: every later point of the side is
        // that end again, which adds nothing and changes nothing.
        if (o == POINT_AT_END) break;
        if (!linear) t *= factor;
    }
    return true;
}

// When scaling, the quantity compared is log base scale_base of the integral, which is the
// mantissa's log plus the exponent. Convergence is then judged on that logarithm.
double compared_value(const IntegratorWork* w, double estimate) {
    if (!w->scaling) return estimate;
    return std::log(std::fabs(estimate)) * w->inv_log_base + w->raised_exponent;
}

}  // namespace

IntegratorWork integrator_scaled(int32_t kind, double a, double tol, int32_t max_halvings,
                                 int (*integrand)(double x, void* user, double* value),
                                 void* user) {
    IntegratorWork iw{};
    iw.kind = kind;
    iw.a = a;
    iw.tol = tol;
    iw.max_halvings = max_halvings;
    iw.stop_rule = 1;
    iw.scale_base = 2.718281828459045;
    iw.scaling = 1;
    iw.exponent = INTEGRATE_EXPONENT_UNSET;
    iw.raised_exponent = INTEGRATE_EXPONENT_UNSET;
    iw.end_fail = 1;
    iw.user = user;
    iw.integrand = integrand;
    return iw;
}

int integrator_relative_value(IntegratorWork* iw, double l, int32_t lift, double* value) {
    // l != l holds only for NaN.
    if (l != l) {
        iw->overflow = 1;
        return 1;
    }
    if (!iw->scaling) {
        *value = exp_or_raise(l);
        return 0;
    }
    // After a raise the value lies in (e^-lift, e^(1-lift)]. For example, l = 10.7 with lift 0
    // sets the exponent to 10 and gives e^0.7.
    if (l > iw->raised_exponent) {
        // This bound keeps trunc(l) + lift inside int32.
        if (std::fabs(l) > 2147483647.0 - lift) {
            iw->overflow = 1;
            return 1;
        }
        iw->raised_exponent = truncate_to_i32(l) + lift;
    }
    *value = exp_or_raise(l - iw->raised_exponent);
    return 0;
}

int integrate_trapezoid(IntegratorWork* w, double* result) {
    // Set-up.
    double s_tol = std::sqrt(w->tol);
    // s_tol * sqrt(s_tol) equals tol^(3/4). For tol = 1e-8 that is 1e-6 in place of 1e-4.
    if (w->option == INTEGRATE_TOL_THREE_QUARTERS) s_tol = s_tol * std::sqrt(s_tol);
    const int64_t cap = w->point_cap > MIN_POINT_CAP ? w->point_cap : MIN_POINT_CAP;
    w->estimate = 0.0;
    w->count_left = FIRST_PASS_POINTS;
    w->count_right = FIRST_PASS_POINTS;
    w->tail_tol = 0.33333333333333 * w->tol;
    if (w->scaling) {
        w->log_base = std::log(w->scale_base);
        w->inv_log_base = 1.0 / w->log_base;
    }
    const double h = w->step;
    w->pass_spacing = h;
    w->pass_offset = h;
    if (w->kind != INTEGRATE_WHOLE_LINE && w->kind != INTEGRATE_HALF_LINE &&
        w->kind != INTEGRATE_INTERVAL)
        return 1;
    if (w->kind == INTEGRATE_HALF_LINE) {
        // A centre at or below a falls back to t = step.
        double t0 = w->centre - w->a;
        w->centre = t0 > 0.0 ? t0 : w->step;
    } else if (w->kind == INTEGRATE_INTERVAL) {
        w->width = w->b - w->a;
        // This inverts point_x. A centre outside [a, b], or one within a relative 1e-8-scale
        // distance of b, takes t = 1, which is the midpoint.
        double t0 = (w->centre - w->a) / (w->b - w->centre);
        if (t0 < 0.0 || std::fabs(w->centre - w->b) < std::fabs(w->b) * CENTRE_NEAR_END) t0 = 1.0;
        w->centre = t0;
    }
    const double c = w->centre;

    // Centre term.
    double centre_term = 0.0;
    if (w->kind == INTEGRATE_WHOLE_LINE) {
        if (c + 1.0 > INTEGRATE_LIMIT) return 1;
        double value = 0.0;
        if (w->integrand(c, w->user, &value) != 0) return 1;
        centre_term = value;
    } else {
        if (c > INTEGRATE_LIMIT) return 1;
        double x = point_x(w, c);
        if (x == w->a || (w->kind == INTEGRATE_INTERVAL && x == w->b)) {
            w->end_reached = 1;
            w->end_x = x;
            w->end_term = w->last_term;
        } else {
            double value = 0.0;
            if (w->integrand(x, w->user, &value) != 0) return 1;
            // A missing or overflowed value is kept raw so that the check after this block rejects
            // it.
            if (!w->overflow && !top_bits_missing(value)) {
                centre_term = w->kind == INTEGRATE_HALF_LINE
                                  ? c * value
                                  : c / ((1.0 + c) * (1.0 + c)) * value;
            } else {
                centre_term = value;
            }
        }
    }
    w->last_term = centre_term;
    w->estimate = centre_term;
    // A centre term too small to survive division by tol times the largest double fails, and zero
    // falls in this case. Failure is also reported as missing or overflowed.
    if (top_bits_missing(centre_term) ||
        std::fabs(centre_term) < 1.0 / (w->tol * 1.7976931348623157e308) || w->overflow)
        return 1;
    // The sums start at the exponent that the centre's integrand call left behind.
    if (w->scaling) w->exponent = w->raised_exponent;
    w->sum = 0.0;
    // ref is the magnitude that take_point compares an end point's last term against, scaled by
    // tol.
    w->ref = w->scaling ? static_cast<double>(w->raised_exponent) + 1.0 : 1.0;

    // First pass at spacing h: right side, then left.
    int32_t right = first_pass_side(w, c, h, +1, w->count_right);
    if (right < 0) return 1;
    w->count_right = right;
    w->ref = w->sum + (w->scaling ? static_cast<double>(w->raised_exponent) : 0.0);
    if (w->overflow) return 1;
    int32_t left = first_pass_side(w, c, h, -1, w->count_left);
    if (left < 0) return 1;
    w->count_left = left;

    // The centre term is counted once, and the two sides' sums are added to it.
    double estimate = (w->sum + w->estimate) * h;
    w->ref = estimate + (w->scaling ? static_cast<double>(w->raised_exponent) : 0.0);
    if (w->kind == INTEGRATE_INTERVAL) estimate *= w->width;
    w->estimate = estimate;
    double p_prev = compared_value(w, estimate);

    // Refinement passes.
    w->pass_offset = h / 2.0;
    w->halvings = 0;
    int64_t n_left = w->count_left;
    int64_t n_right = w->count_right;
    for (;;) {
        w->halvings += 1;
        if (w->halvings > w->max_halvings) return 1;
        const double spacing = w->pass_spacing;
        const double offset = w->pass_offset;
        w->sum = 0.0;
        // One midpoint more than the side's points covers the gap beyond the outermost point.
        if (!refine_side(w, c, spacing, offset, +1, n_right + 1)) return 1;
        if (!refine_side(w, c, spacing, offset, -1, n_left + 1)) return 1;
        double s = w->sum * spacing;
        if (w->kind == INTEGRATE_INTERVAL) s *= w->width;
        // Halving the spacing gives T(h/2) = (T(h) + h·Σ midpoints)/2. So the old estimate and the
        // new midpoints' total s are averaged.
        double est = (s + w->estimate) / 2.0;
        w->estimate = est;
        double p = compared_value(w, est);

        w->pass_spacing = spacing / 2.0;
        w->pass_offset = spacing / 4.0;
        // The cap is checked before doubling. The int64 totals catch any overflow of the int32
        // counts.
        if (w->count_left > cap || w->count_right > cap) return 1;
        // Each pass doubles the number of midpoints per side. For example, 3 first-pass points
        // give 4 midpoints, then 8, then 16.
        n_left *= 2;
        n_right *= 2;
        int64_t total_left = w->count_left + n_left;
        int64_t total_right = w->count_right + n_right;
        if (total_left > INT32_MAX || total_right > INT32_MAX) return 1;
        w->count_left = static_cast<int32_t>(total_left);
        w->count_right = static_cast<int32_t>(total_right);

        double change = std::fabs(p_prev - p);
        w->rel_change = p == 0.0 ? INTEGRATE_LIMIT : change / std::fabs(p);
        p_prev = p;

        bool done = false;
        // Rule 0 accepts a change below the larger of s_tol·|p| and tol. Rule 1 uses only the
        // relative bound. Any other rule never accepts, so only max_halvings ends the loop.
        if (w->stop_rule == 0) {
            double floor = std::fabs(s_tol * p);
            done = change < (floor > w->tol ? floor : w->tol);
        } else if (w->stop_rule == 1) {
            done = change < std::fabs(s_tol * p);
            if (w->scaling && w->accept_small_log && std::fabs(p) < w->tol) done = true;
        }
        if (done) {
            *result = w->estimate;
            return 0;
        }
    }
}
