#include "numerics/discrete/discrete_search.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

constexpr int32_t PHASE_CAP = 32;   // evaluations of a phase; completing on the last one fails
constexpr int32_t SECANT_CAP = 33;  // evaluations (passes) of the secant phases
constexpr double EXP_ARG_MAX = 709.782712893384;

bool top_bits_missing(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 48) == 0xFFFF;
}

// Logits beyond the infinite ones are the infinite ones, so that differences stay finite.
double clamp_logit(double l) {
    if (l > SEARCH_LOGIT_INFINITE) return SEARCH_LOGIT_INFINITE;
    if (l < -SEARCH_LOGIT_INFINITE) return -SEARCH_LOGIT_INFINITE;
    return l;
}

// ln(p/(1-p)) of a target probability; NaN for no number.
double logit_of_probability(double p) {
    if (p != p) return p;
    if (p <= 0.0) return -SEARCH_LOGIT_INFINITE;
    if (p >= 1.0) return SEARCH_LOGIT_INFINITE;
    return clamp_logit(std::log(p / (1.0 - p)));
}

// Logit of F from a log upper tail t (ln S) or a log lower tail (ln F); NaN when t is no
// log probability.
double logit_of_log_upper(double t) {
    if (!(t <= 0.0)) return std::numeric_limits<double>::quiet_NaN();
    if (t == 0.0) return -SEARCH_LOGIT_INFINITE;
    return clamp_logit(std::log(-exp_minus_one(t)) - t);
}
double logit_of_log_lower(double t) {
    if (!(t <= 0.0)) return std::numeric_limits<double>::quiet_NaN();
    if (t == 0.0) return SEARCH_LOGIT_INFINITE;
    return clamp_logit(t - std::log(-exp_minus_one(t)));
}

// 1/(1 + e^-x) without overflow.
double logistic(double x) {
    if (x >= 0.0) return 1.0 / (1.0 + exp_or_raise(-x));
    double e = exp_or_raise(x);
    return e / (1.0 + e);
}

// Whether a point of logit l lies within tolerance of the target probability. A target given
// as a probability is measured on F, as it was given. A target given as a log upper tail is
// measured on the smaller of its two tails: on F alone an upper tail of 1e-12 could not be
// told from one of 1e-11, every F near 1 passing the test.
bool near_target(const QuantileSearchState* s, double l) {
    const double lt = s->logit_target;
    if (l == lt) return true;
    const bool by_upper_tail =
        s->form == SEARCH_FORM_LOG_UPPER && s->bracket_given == 0 && lt > 0.0;
    const double side = by_upper_tail ? -1.0 : 1.0;
    const double ref = logistic(side * lt);
    return s->tolerance * ref > std::fabs(ref - logistic(side * l));
}

// A cap reached, or an evaluation that reported no number, ends the search with status 1.
int search_failed(QuantileSearchState* s) {
    s->status = 1;
    return 1;
}

// Reads the point just evaluated per form into value and logit. 0, or 1 for no number.
int read_point(QuantileSearchState* s) {
    double l;
    switch (s->form) {
        case SEARCH_FORM_PROBABILITY:
            if (s->eval_gives_logit == 1) {
                l = s->logit;
                break;
            } else {
                double f = s->value;
                if (f > SEARCH_PROB_CEILING) {
                    f = SEARCH_PROB_CEILING;
                    s->clamp_code = 1;
                } else if (f < SEARCH_PROB_FLOOR) {
                    f = SEARCH_PROB_FLOOR;
                    s->clamp_code = 2;
                } else {
                    s->clamp_code = 0;
                }
                s->value = f;
                l = std::log(f / (1.0 - f));
            }
            break;
        case SEARCH_FORM_LOG_UPPER:
            l = logit_of_log_upper(*s->target_slot);
            break;
        case SEARCH_FORM_LOG_LOWER:
            l = logit_of_log_lower(*s->target_slot);
            break;
        default:
            l = s->logit;
            break;
    }
    if (l != l) return search_failed(s);
    s->logit = clamp_logit(l);
    return 0;
}

// Evaluation step of the transformed driver: at floor(x) held inside [k_min, k_max].
int evaluate_at(QuantileSearchState* s, double x) {
    double k = std::floor(x);
    if (k < s->k_min) k = s->k_min;
    if (k > s->k_max) k = s->k_max;
    if (k != k) return search_failed(s);
    s->k = k;
    s->k_int = std::trunc(k);
    if (s->eval(s) != 0) return 1;
    return read_point(s);
}

// Evaluation step of the plain driver: at x as it is; F always clamped, whatever the form.
int evaluate_plain_at(QuantileSearchState* s, double x) {
    if (x != x) return search_failed(s);
    s->k = x;
    s->k_int = std::trunc(x);
    if (s->eval(s) != 0) return 1;
    double f = s->value;
    if (f > SEARCH_PROB_CEILING) {
        f = SEARCH_PROB_CEILING;
        s->clamp_code = 1;
    } else if (f < SEARCH_PROB_FLOOR) {
        f = SEARCH_PROB_FLOOR;
        s->clamp_code = 2;
    } else {
        s->clamp_code = 0;
    }
    s->value = f;
    double l = std::log(f / (1.0 - f));
    if (l != l) return search_failed(s);
    s->logit = l;
    return 0;
}

// Sign of the last point against the target: by F in form 0, by the logit otherwise.
int side_of_target(const QuantileSearchState* s) {
    if (s->form == SEARCH_FORM_PROBABILITY) {
        if (s->value < s->target) return -1;
        if (s->value > s->target) return 1;
        return 0;
    }
    if (s->logit < s->logit_target) return -1;
    if (s->logit > s->logit_target) return 1;
    return 0;
}

int side_of_target_by_logit(const QuantileSearchState* s) {
    if (s->logit < s->logit_target) return -1;
    if (s->logit > s->logit_target) return 1;
    return 0;
}

// The last point is the target to 1e-12 relative (F in form 0, the logit otherwise).
bool at_target(const QuantileSearchState* s) {
    if (s->form == SEARCH_FORM_PROBABILITY)
        return std::fabs(s->value - s->target) < 1e-12 * s->target;
    return std::fabs(s->logit - s->logit_target) < 1e-12 * std::fabs(s->logit_target);
}

// The point just evaluated becomes the low (high) end of the bracket, with its value and logit.
void take_as_lo(QuantileSearchState* s, double m) {
    s->lo = m;
    s->value_lo = s->value;
    s->logit_lo = s->logit;
}

void take_as_hi(QuantileSearchState* s, double m) {
    s->hi = m;
    s->value_hi = s->value;
    s->logit_hi = s->logit;
}

void collapse_onto(QuantileSearchState* s, double m) {
    s->lo = s->hi = m;
    s->value_lo = s->value_hi = s->value;
    s->logit_lo = s->logit_hi = s->logit;
}

void set_default_k_transforms(QuantileSearchState* s) {
    if (s->k_transform == nullptr || s->k_untransform == nullptr) {
        s->k_transform = search_gumbel_scale;
        s->k_untransform = search_gumbel_unscale;
    }
}

// A secant point that is no number (an end on which g is undefined, equal end values) falls
// back to the midpoint of the bracket.
double held_in_bracket(const QuantileSearchState* s, double x) {
    if (x != x) return std::trunc((s->lo + s->hi) * 0.5);
    if (x > s->hi) x = s->hi;
    if (x < s->lo) x = s->lo;
    return x;
}

// Factors that cannot widen the bracket: growth must exceed 1 and shrink lie below 1 (a
// shrink of 1 would "reach k_min twice" at the start and report it as the answer).
bool bad_factors(const QuantileSearchState* s) {
    return !(s->growth > 1.0) || !(s->shrink < 1.0);
}

// Method 2 of the plain driver: secant of the logit against k.
int plain_logit_secant(QuantileSearchState* s) {
    const double lt = s->logit_target;
    const double tol = s->tolerance;
    double a = s->lo, la = s->logit_lo;
    double b = s->hi, lb = s->logit_hi;
    double x = b;
    int32_t n = 0;
    for (;;) {
        if (lb == la) {
            if (s->value == SEARCH_PROB_CEILING) {
                a = s->lo;
                la = s->logit_lo;
            } else if (s->value == SEARCH_PROB_FLOOR) {
                a = s->hi;
                la = s->logit_hi;
            } else {
                s->status = tol * std::fabs(lt) <= std::fabs(lb - lt) ? 1 : 0;
                return s->status;
            }
        }
        if (tol * lt > std::fabs(lb - la)) {
            x = b;
            break;
        }
        double d = (b - a) * (lt - la) / (lb - la);
        if (d != d) {
            s->status = 1;  // degenerate secant
            return 1;
        }
        x = a + d;
        if (x > s->k_max) x = s->k_max;
        if (x < s->k_min) x = s->k_min;
        a = b;
        la = lb;
        b = x;
        s->k = x;
        if (tol * x > std::fabs(d)) break;
        if (evaluate_plain_at(s, x) != 0) return 1;
        ++n;
        if (s->value < s->target) {
            take_as_lo(s, x);
        } else if (s->value > s->target) {
            take_as_hi(s, x);
        } else {
            collapse_onto(s, x);
            return 0;
        }
        lb = s->logit;
        if (tol * std::fabs(lt) > std::fabs(lb - lt)) break;
        if (n >= SECANT_CAP) {
            s->status = 1;
            return 1;
        }
    }
    if (n < PHASE_CAP) {
        s->status = 0;
        s->lo = std::trunc(x);
        s->hi = s->lo + 1.0;
        return 0;
    }
    s->status = 1;
    return 1;
}

// Integer bisection by the plain evaluation (fractional ends widened to integers) until
// hi - lo <= 1.
int plain_bisection(QuantileSearchState* s) {
    if (s->hi != std::floor(s->hi)) s->hi = std::ceil(s->hi);
    if (s->lo != std::floor(s->lo)) s->lo = std::floor(s->lo);
    int32_t n = 0;
    do {
        double m = std::trunc((s->lo + s->hi) * 0.5);
        if (evaluate_plain_at(s, m) != 0) return 1;
        ++n;
        if (s->value < s->target) {
            take_as_lo(s, m);
        } else if (s->value > s->target) {
            take_as_hi(s, m);
        } else {
            collapse_onto(s, m);
            return 0;
        }
    } while (s->hi - s->lo > 1.0 && n < PHASE_CAP);
    if (n >= PHASE_CAP) return search_failed(s);
    s->status = 0;
    return 0;
}

// The plain secant phase's way out when the end logits are equal.
int plain_phase_bisection(QuantileSearchState* s) {
    if (s->hi - s->lo <= 1.0 && s->value_lo < s->target && s->target <= s->value_hi) {
        if (evaluate_at(s, s->hi) != 0) return 1;
        return 0;
    }
    return plain_bisection(s);
}

// Transformed bisection (method 1). The ends are taken at the integers evaluated there.
int transformed_bisection(QuantileSearchState* s) {
    s->lo = std::floor(s->lo);
    s->hi = std::floor(s->hi);
    int32_t n = 0;
    do {
        double m = std::trunc((s->lo + s->hi) * 0.5);
        if (evaluate_at(s, m) != 0) return 1;
        ++n;
        if (at_target(s)) {
            collapse_onto(s, m);
            return 0;
        }
        int c = side_of_target(s);
        if (c < 0) {
            take_as_lo(s, m);
        } else if (c > 0) {
            take_as_hi(s, m);
        } else {
            collapse_onto(s, m);
            return 0;
        }
    } while (s->hi - s->lo > 1.0 && n < PHASE_CAP);
    if (n >= PHASE_CAP) {
        s->status = 1;
        return 1;
    }
    s->status = 0;
    return 0;
}

// Unit steps from the point k whose logit is l.
int unit_steps_from(QuantileSearchState* s, double k, double l) {
    s->k = k;
    s->logit = l;
    return quantile_search_unit_step_phase(s);
}

// Integer-scale secant on g(k) against the logit, finished by unit steps.
int integer_scale_secant(QuantileSearchState* s) {
    set_default_k_transforms(s);
    const SearchTransform g = s->k_transform;
    const SearchTransform g_inv = s->k_untransform;
    const double lt = s->logit_target;
    const double eps = s->tolerance * std::fabs(lt);
    if (eps >= std::fabs(s->logit_lo - lt)) return unit_steps_from(s, s->lo, s->logit_lo);
    if (eps >= std::fabs(s->logit_hi - lt)) return unit_steps_from(s, s->hi, s->logit_hi);
    double a = s->lo, la = s->logit_lo;
    double b = s->hi, lb = s->logit_hi;
    for (int32_t n = 1;; ++n) {
        double ga = g(a, s);
        double u = ga + (lt - la) * (g(b, s) - ga) / (lb - la);
        double x = held_in_bracket(s, g_inv(u, s));
        a = b;
        la = lb;
        // The secant repeats the last integer: unit steps from there, with its own logit.
        if (std::trunc(x) == std::trunc(a)) return unit_steps_from(s, x, la);
        b = std::floor(x);
        if (evaluate_at(s, b) != 0) return 1;
        lb = s->logit;
        if (eps >= std::fabs(lb - lt)) return unit_steps_from(s, b, lb);
        if (lt > lb) {
            s->lo = b;
            s->logit_lo = lb;
        } else {
            s->hi = b;
            s->logit_hi = lb;
        }
        if (n >= SECANT_CAP) {
            s->status = 1;
            s->lo = std::trunc(b);
            s->hi = s->lo + 1.0;
            s->k = b;
            s->k_int = std::trunc(b);
            return 1;
        }
    }
}

// Infinite ends: halves until both ends have finite logits, with a count of its own (the
// secant has nothing to interpolate at an end with an infinite logit). Also after a bracketing
// that used up its count; without an infinite end such a bracketing fails. -1 to go on.
int halve_past_infinite_ends(QuantileSearchState* s, bool bracketing_exhausted) {
    if (!(s->logit_lo <= -SEARCH_LOGIT_INFINITE || s->logit_hi >= SEARCH_LOGIT_INFINITE)) {
        if (bracketing_exhausted) return search_failed(s);
        return -1;
    }
    int32_t h = 0;
    do {
        double m = std::trunc((s->lo + s->hi) * 0.5);
        if (evaluate_at(s, m) != 0) return 1;
        ++h;
        int c = side_of_target_by_logit(s);
        if (c < 0) {
            s->lo = m;
            s->logit_lo = s->logit;
        } else if (c > 0) {
            s->hi = m;
            s->logit_hi = s->logit;
        } else {
            s->lo = s->hi = m;
            s->logit_lo = s->logit_hi = s->logit;
            break;
        }
    } while (!(s->hi - s->lo <= 1.0 ||
               (s->logit_lo > -SEARCH_LOGIT_INFINITE && s->logit_lo < SEARCH_LOGIT_INFINITE &&
                s->logit_hi > -SEARCH_LOGIT_INFINITE && s->logit_hi < SEARCH_LOGIT_INFINITE)) &&
             h < PHASE_CAP);
    if (h >= PHASE_CAP) return search_failed(s);
    s->status = 0;
    return -1;
}

// Bracketing of the transformed driver. Returns -1 when the driver goes on to narrowing,
// else the driver's return value.
int bracket_transformed(QuantileSearchState* s) {
    if (s->bracket_given != 0) {
        s->target = s->value;
        s->logit_target = logit_of_probability(s->target);
        if (s->logit_target != s->logit_target) {
            s->status = SOLVE_BAD_START;
            return 1;
        }
        if (evaluate_at(s, s->lo) != 0) return 1;
        s->value_lo = s->value;
        s->logit_lo = s->logit;
        if (evaluate_at(s, s->hi) != 0) return 1;
        s->value_hi = s->value;
        s->logit_hi = s->logit;
        return halve_past_infinite_ends(s, false);
    }
    if (s->form == SEARCH_FORM_LOG_UPPER) {
        if (top_bits_missing(s->value)) {
            s->status = SOLVE_BAD_START;
            return 1;
        }
        s->target = *s->target_slot;
        s->logit_target = logit_of_log_upper(s->target);
    } else if (s->form == SEARCH_FORM_PROBABILITY) {
        if (top_bits_missing(s->value)) {
            s->status = SOLVE_BAD_START;
            return 1;
        }
        s->target = s->value;
        s->logit_target = logit_of_probability(s->target);
    } else {
        return 1;
    }
    if (s->logit_target != s->logit_target) {
        s->status = SOLVE_BAD_START;
        return 1;
    }
    if (bad_factors(s)) {
        s->status = 1;
        return 1;
    }

    // Form 0 compares F with the target, form 1 the logits.
    auto side = [s]() {
        return s->form == SEARCH_FORM_PROBABILITY ? side_of_target(s) : side_of_target_by_logit(s);
    };
    s->hi = s->start;
    if (evaluate_at(s, s->start) != 0) return 1;
    s->value_hi = s->value;
    s->logit_hi = s->logit;
    const int start_side = side();
    int32_t n = 0;
    bool collapsed = false;
    if (start_side < 0) {
        do {
            s->value_lo = s->value_hi;
            s->logit_lo = s->logit_hi;
            s->lo = s->hi;
            double next = std::ceil(s->growth * s->hi);
            s->hi = next < s->k_max ? next : s->k_max;
            if (evaluate_at(s, s->hi) != 0) return 1;
            ++n;
            s->value_hi = s->value;
            s->logit_hi = s->logit;
        } while (side() < 0 && n < PHASE_CAP);
    } else if (start_side > 0) {
        s->lo = s->hi;
        s->value_lo = s->value_hi;
        s->logit_lo = s->logit_hi;
        do {
            s->hi = s->lo;
            s->value_hi = s->value_lo;
            s->logit_hi = s->logit_lo;
            double next = std::floor(s->shrink * s->lo);
            s->lo = next > s->k_min ? next : s->k_min;
            if (evaluate_at(s, s->lo) != 0) return 1;
            ++n;
            if (s->lo == s->hi) {
                collapsed = true;  // k_min reached twice
                break;
            }
            s->value_lo = s->value;
            s->logit_lo = s->logit;
        } while (side() > 0 && n < PHASE_CAP);
    } else {
        // F hits the target at start: the bracket collapses onto the integer evaluated there.
        s->lo = s->hi = s->k;
    }

    const bool exhausted = n >= PHASE_CAP;
    if (exhausted && !collapsed && side() == start_side) {
        s->status = 1;  // the target lies beyond every point the bracketing could reach
        return 1;
    }

    return halve_past_infinite_ends(s, exhausted);
}

}  // namespace

double search_logit(double x, QuantileSearchState*) { return std::log(x / (1.0 - x)); }

double search_gumbel_scale(double k, QuantileSearchState* s) {
    double r = (k + 1.0 - s->k_min) / s->k_max;
    if (r == 0.0) return -std::numeric_limits<double>::infinity();
    if (r == 1.0) return std::numeric_limits<double>::infinity();
    if (!(r > 0.0 && r < 1.0)) return std::numeric_limits<double>::quiet_NaN();
    return -std::log(-std::log(r));
}

double search_gumbel_unscale(double u, QuantileSearchState* s) {
    double t = -u > EXP_ARG_MAX ? 0.0 : exp_or_raise(-exp_or_raise(-u));
    return t * s->k_max + (s->k_min - 1.0);
}

int quantile_search_unit_step_phase(QuantileSearchState* s) {
    double k = std::floor(s->k);
    const double lt = s->logit_target;
    double l = s->logit;
    const double e = std::fabs(1e-12 * lt);
    if (std::fabs(l - lt) <= e) {
        s->k = s->lo = s->hi = k;
        return 0;
    }
    int32_t n = 0;
    if (l > lt + e) {
        // Step down to the first point at or below the target.
        do {
            s->hi = k;
            s->logit_hi = l;
            k -= 1.0;
            if (evaluate_at(s, k) != 0) return 1;
            ++n;
            s->lo = k;
            s->logit_lo = l = s->logit;
        } while (!(l <= lt) && n < PHASE_CAP);
        if (n >= PHASE_CAP) {
            s->status = 1;
            return 1;
        }
        if (near_target(s, l)) {
            // The first point below reaches the target within tolerance: it is the answer.
            s->hi = s->k = k;
            s->logit_hi = l;
            return 0;
        }
        s->logit = s->logit_hi;
        return 0;
    }
    // Step up to the first point at or above the target.
    bool near = false;
    do {
        s->lo = k;
        near = near || near_target(s, l);
        s->logit_lo = l;
        k += 1.0;
        if (evaluate_at(s, k) != 0) return 1;
        ++n;
        s->hi = k;
        s->logit_hi = l = s->logit;
    } while (!(l >= lt) && n < PHASE_CAP);
    if (n >= PHASE_CAP) {
        s->status = 1;
        return 1;
    }
    if (near) {
        // The last point below reaches the target within tolerance.
        k = s->hi - 1.0;
        if (evaluate_at(s, k) != 0) return 1;
        s->lo = s->hi = s->k = k;
        s->k_int = std::trunc(k);
        s->logit_hi = s->logit;
    }
    return 0;
}

int quantile_search_probability_secant_phase(QuantileSearchState* s) {
    if (s->form != SEARCH_FORM_PROBABILITY) {
        s->status = 1;  // compares probabilities: the target must be one
        return 1;
    }
    if (s->p_transform == nullptr) s->p_transform = search_logit;
    set_default_k_transforms(s);
    const SearchTransform h = s->p_transform;
    const SearchTransform g = s->k_transform;
    const SearchTransform g_inv = s->k_untransform;
    const double T = s->target;
    const double tol = s->tolerance;
    const double ht = h(T, s);
    double a = s->lo, ha = h(s->value_lo, s);
    double b = s->hi, hb = h(s->value_hi, s);
    double x = s->hi;
    int32_t pass = 0;
    for (; pass < SECANT_CAP; ++pass) {
        double ga = g(a, s);
        double u = ga + (ht - ha) * (g(b, s) - ga) / (hb - ha);
        x = held_in_bracket(s, g_inv(u, s));
        a = b;
        ha = hb;
        if (std::trunc(x) == std::trunc(a)) {
            // The secant repeats the last integer.
            if (ht > ha) {
                x = std::trunc(a) + 1.0;
                if (evaluate_at(s, x) != 0) return 1;
                if (h(s->value, s) >= ht) break;
                if (evaluate_at(s, x) != 0) return 1;
            } else {
                if (evaluate_at(s, std::floor(x - 1.0)) != 0) return 1;
                if (h(s->value, s) - ht < tol * ht) break;
                x -= 1.0;
                if (evaluate_at(s, x) != 0) return 1;
            }
        } else {
            if (evaluate_at(s, x) != 0) return 1;
        }
        double f = s->value;
        if (tol * T >= std::fabs(f - T)) {
            // Near the target: unit steps to the crossing.
            int32_t n = 0;
            if (f > T) {
                while (f > T) {
                    if (++n > PHASE_CAP) return search_failed(s);
                    x -= 1.0;
                    if (evaluate_at(s, x) != 0) return 1;
                    f = s->value;
                }
                if (std::fabs(f - T) > tol * T) x += 1.0;
            } else if (f < T) {
                while (f < T) {
                    if (++n > PHASE_CAP) return search_failed(s);
                    x += 1.0;
                    if (evaluate_at(s, x) != 0) return 1;
                    f = s->value;
                }
                if (std::fabs(f - T) > tol * T) {
                    x -= 1.0;
                    if (evaluate_at(s, x) != 0) return 1;
                    f = s->value;
                }
            }
            s->value_lo = s->value_hi = f;
            s->logit_lo = s->logit_hi = h(f, s);
            break;
        }
        if (f < T) {
            s->lo = x;
            s->value_lo = f;
            s->logit_lo = h(f, s);
        } else {
            s->hi = x;
            s->value_hi = f;
            s->logit_hi = h(f, s);
        }
        if (s->clamp_code != 0) {
            if (s->clamp_code == 1 && s->k_int < s->hi) s->hi = s->k_int;
            if (s->clamp_code == 2 && s->k_int > s->lo) s->lo = s->k_int;
            a = s->lo;
            ha = h(s->value_lo, s);
            b = s->hi;
            hb = h(s->value_hi, s);
        } else {
            b = x;
            hb = h(f, s);
        }
    }
    s->lo = std::trunc(x);
    s->hi = s->lo + 1.0;
    s->k = x;
    s->k_int = std::trunc(x);
    if (pass >= PHASE_CAP) {
        s->status = 1;
        return 1;
    }
    return s->status;
}

int quantile_search_plain_secant_phase(QuantileSearchState* s) {
    if (s->form != SEARCH_FORM_PROBABILITY) {
        s->status = 1;  // compares probabilities: the target must be one
        return 1;
    }
    const double lt = s->logit_target;
    double a = s->lo, la = s->logit_lo;
    double b = s->hi, lb = s->logit_hi;
    int32_t n = 0;
    for (;;) {
        if (s->logit_lo == s->logit_hi) return plain_phase_bisection(s);
        if (n >= PHASE_CAP) break;
        double x = a + (b - a) * (lt - la) / (lb - la);
        x = held_in_bracket(s, x);
        if (x > s->k_max) x = s->k_max;
        if (x < s->k_min) x = s->k_min;
        const double old_lo = s->lo;
        const double old_hi = s->hi;
        if (evaluate_at(s, x) != 0) return 1;
        ++n;
        a = b;
        la = lb;
        b = s->k;
        lb = s->logit;
        const double m = s->k_int;
        if (std::fabs(s->value - s->target) < 1e-12 * s->target) {
            collapse_onto(s, m);
            return 0;
        }
        if (s->value < s->target) {
            take_as_lo(s, m);
            if (m == old_lo) break;  // no progress at the low end
        } else if (s->value > s->target) {
            take_as_hi(s, m);
            if (m == old_hi) break;
        } else {
            collapse_onto(s, m);
            return 0;
        }
    }
    if (n >= PHASE_CAP) {
        s->status = 1;
        return 1;
    }
    // The secant stalls on an end: refine on the logit, or settle the bracket by bisection.
    if (s->refine == 1) return plain_logit_secant(s);
    return plain_phase_bisection(s);
}

int quantile_search_transformed(QuantileSearchState* s) {
    if (s->eval == nullptr) return 1;
    if ((s->form == SEARCH_FORM_LOG_UPPER || s->form == SEARCH_FORM_LOG_LOWER) &&
        s->target_slot == nullptr) {
        s->status = SOLVE_BAD_START;
        return 1;
    }
    if (!(s->tolerance >= SEARCH_MIN_TOL)) s->tolerance = SEARCH_MIN_TOL;
    if (!(s->start >= s->k_min)) {
        s->status = SOLVE_BAD_START;
        return 1;
    }
    if (!(s->start <= s->k_max)) {
        s->k = s->k_max;
        return SEARCH_START_ABOVE_MAX;
    }
    int r = bracket_transformed(s);
    if (r >= 0) return r;

    if (s->lo == s->hi) return 0;
    if (s->method == SEARCH_BISECTION) return transformed_bisection(s);
    if (s->method == SEARCH_SECANT) {
        if (s->transformed_secant != 1) return quantile_search_plain_secant_phase(s);
        if (s->eval_gives_logit != 1) return quantile_search_probability_secant_phase(s);
        return integer_scale_secant(s);
    }
    return 1;
}

int quantile_search_bracket(QuantileSearchState* s) {
    if (top_bits_missing(s->value) || !(s->start >= s->k_min)) {
        s->status = SOLVE_BAD_START;
        return SOLVE_BAD_START;
    }
    s->target = s->value;
    s->logit_target = logit_of_probability(s->target);
    if (s->logit_target != s->logit_target) {
        s->status = SOLVE_BAD_START;
        return SOLVE_BAD_START;
    }
    if (bad_factors(s)) {
        s->status = 1;
        return 1;
    }
    s->hi = s->start;
    if (evaluate_plain_at(s, s->start) != 0) return 1;
    s->value_hi = s->value;
    s->logit_hi = s->logit;
    int32_t n = 0;
    if (s->value < s->target) {
        do {
            s->value_lo = s->value_hi;
            s->logit_lo = s->logit_hi;
            s->lo = s->hi;
            double next = std::ceil(s->growth * s->hi);
            s->hi = next < s->k_max ? next : s->k_max;
            if (evaluate_plain_at(s, s->hi) != 0) return 1;
            ++n;
            s->value_hi = s->value;
            s->logit_hi = s->logit;
        } while (s->value < s->target && n < PHASE_CAP);
    } else if (s->value > s->target) {
        s->lo = s->hi;
        s->value_lo = s->value_hi;
        s->logit_lo = s->logit_hi;
        do {
            s->hi = s->lo;
            s->value_hi = s->value_lo;
            s->logit_hi = s->logit_lo;
            double next = std::floor(s->shrink * s->lo);
            s->lo = next > s->k_min ? next : s->k_min;
            if (evaluate_plain_at(s, s->lo) != 0) return 1;
            ++n;
            if (s->lo == s->hi) break;  // k_min reached twice
            s->value_lo = s->value;
            s->logit_lo = s->logit;
        } while (s->value > s->target && n < PHASE_CAP);
    } else {
        s->lo = s->hi;
        return 0;
    }
    if (n >= PHASE_CAP) {
        s->status = 1;
        return 1;
    }
    return 0;
}

int quantile_search(QuantileSearchState* s) {
    if (s->use_transformed_driver == 1) return quantile_search_transformed(s);
    if (s->eval == nullptr) return 1;

    // Plain driver: k as a real number, F read from value in every form.
    if (!(s->tolerance >= SEARCH_MIN_TOL)) s->tolerance = SEARCH_MIN_TOL;
    if (!(s->start >= s->k_min)) {
        s->status = SOLVE_BAD_START;
        return 1;
    }
    if (!(s->start <= s->k_max)) {
        s->k = s->k_max;
        return SEARCH_START_ABOVE_MAX;
    }
    if (s->bracket_given == 0) {
        if (quantile_search_bracket(s) != 0) return 1;
    } else {
        s->target = s->value;
        s->logit_target = std::log(s->target / (1.0 - s->target));
        if (s->logit_target != s->logit_target) {
            s->status = SOLVE_BAD_START;
            return 1;
        }
        if (evaluate_plain_at(s, s->lo) != 0) return 1;
        s->value_lo = s->value;
        s->logit_lo = s->logit;
        if (evaluate_plain_at(s, s->hi) != 0) return 1;
        s->value_hi = s->value;
        s->logit_hi = s->logit;
    }
    if (s->lo == s->hi) return 0;

    if (s->method == SEARCH_BISECTION) return plain_bisection(s);
    if (s->method == SEARCH_SECANT) return plain_logit_secant(s);
    return 1;
}
