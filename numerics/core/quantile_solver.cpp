/*
 * Finds the x where a caller-supplied monotone tail quantity reaches a target. quantile_solver
 * copies the target out of target_slot, lets init pick a start (and, for linear steps, the root's
 * sign from x = 0), brackets the root in bracket_root by repeated multiplication, then runs a
 * secant iteration on the logit of F in x or ln x. Every evaluation goes through evaluate_at,
 * which sets x, calls eval (which overwrites *target_slot), clamps the result and records value,
 * logit and convergence in the shared state record. quantile_solver_other_tail reruns a clamped
 * log-tail failure on the complementary tail.
 */
#include "numerics/core/quantile_solver.hpp"

#include <cmath>
#include <cstring>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

constexpr int32_t MAX_EXPANSIONS = 70;
constexpr int32_t MAX_SECANT_STEPS = 70;
// F is held within [PROB_FLOOR, PROB_CEILING] so that ln(F/(1-F)) stays finite.
constexpr double PROB_FLOOR = 1.110223024625157e-16;
constexpr double PROB_CEILING = 0.999999999;
// Log tails are held at or below this so that -expm1(v) stays positive and its log finite.
constexpr double LOG_CEILING = -2.220446049250314e-16;

// Outcome of one evaluation.
enum EvalOutcome { EVAL_GO_ON, EVAL_CONVERGED, EVAL_FAILED };

// ln(F/(1 - F)) from the quantity in the target slot.
double logit_of(int32_t kind, double v) {
    if (kind == SOLVE_TARGET_PROBABILITY) return std::log(v / (1.0 - v));
    // ln F - ln(1 - F) with 1 - F = -expm1(ln F); for v = ln 0.5 this gives ln 0.5 - ln 0.5 = 0.
    if (kind == SOLVE_TARGET_LOG_LOWER) return v - std::log(-exp_minus_one(v));
    return std::log(-exp_minus_one(v)) - v;
}

// True when the upper 16 bits of the double are all set; bracket_root rejects such a target as a
// bad start.
bool top_bits_missing(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 48) == 0xFFFF;
}

// Calls the evaluation callback at x, clamps the quantity into value, takes its logit and
// tests it against the target.
EvalOutcome evaluate_at(QuantileSolverState* s, double x) {
    s->x = x;
    if (s->eval(s) != 0) return EVAL_FAILED;
    double raw = *s->target_slot;
    bool converged;
    if (s->target_kind == SOLVE_TARGET_PROBABILITY) {
        double v = raw < PROB_FLOOR ? PROB_FLOOR : raw;
        if (v > PROB_CEILING) v = PROB_CEILING;
        s->value = v;
        // Tested on the clamped probability, relative to the target, so a target of 0 never passes
        // here; the logit is only needed when the solve goes on.
        converged = std::fabs(s->target_value) * s->tol > std::fabs(v - s->target_value);
        if (!converged) s->logit = std::log(v / (1.0 - v));
    } else {
        // A NaN fails every comparison, so it is kept as NaN and also sets clamped; callers detect
        // it through value.
        double v = raw < LOG_CEILING ? raw : LOG_CEILING;
        if (std::isnan(raw)) v = raw;
        if (!(raw < LOG_CEILING)) s->clamped = 1;
        s->value = v;
        s->logit = logit_of(s->target_kind, v);
        // The scale is at least 1, so a target logit near 0 (F near 0.5) is tested absolutely:
        // |logit - 0| < tol.
        double scale = std::fabs(s->target_logit) > 1.0 ? std::fabs(s->target_logit) : 1.0;
        converged = scale * s->tol > std::fabs(s->logit - s->target_logit);
    }
    if (converged) {
        s->converged = 1;
        return EVAL_CONVERGED;
    }
    return EVAL_GO_ON;
}

// The value rises with x for targets in F or ln F and falls for targets in ln S.
bool value_rises(const QuantileSolverState* s) {
    return s->target_kind != SOLVE_TARGET_LOG_UPPER;
}

// Repeated multiplication of x until the value crosses the target. Returns -1 when the
// bracket is found, else the solver's return value.
int bracket_root(QuantileSolverState* s) {
    // Either case sets SOLVE_BAD_START before any evaluation.
    if (top_bits_missing(*s->target_slot) || s->x_min > s->start) {
        s->status = SOLVE_BAD_START;
        return 1;
    }
    s->x_above = s->start;
    EvalOutcome e = evaluate_at(s, s->x_above);
    if (e == EVAL_FAILED) return 1;
    if (e == EVAL_CONVERGED) return 0;
    s->value_above = s->value;
    s->logit_above = s->logit;
    if (std::isnan(s->value)) {
        s->status = 1;  // an evaluation gave no number: nothing to bracket
        return 1;
    }

    // Too low: step the way the value rises. Each step the old above end becomes the below end.
    if (s->value < s->target_value) {
        double factor = value_rises(s) ? s->grow : s->shrink;
        for (int32_t n = 1;; ++n) {
            s->x_below = s->x_above;
            s->value_below = s->value;
            s->logit_below = s->logit;
            s->x_above *= factor;
            e = evaluate_at(s, s->x_above);
            if (e == EVAL_FAILED) return 1;
            if (e == EVAL_CONVERGED) return 0;
            s->value_above = s->value;
            s->logit_above = s->logit;
            // The limit is checked after the crossing is evaluated but before it is tested, so a
            // crossing found on the 70th expansion still fails.
            if (n >= MAX_EXPANSIONS) {
                s->status = 1;
                return 1;
            }
            if (!(s->value < s->target_value)) break;
        }
    } else if (s->value > s->target_value) {
        // Example for ln S of an exponential, target -5, start 1, grow 2: values -1, -2, -4 stay
        // above, at x = 8 the value -8 breaks out, leaving x_above = 4, x_below = 8.
        double factor = value_rises(s) ? s->shrink : s->grow;
        s->x_below = s->start;
        for (int32_t n = 1;; ++n) {
            s->x_above = s->x_below;
            s->value_above = s->value;
            s->logit_above = s->logit;
            s->x_below *= factor;
            e = evaluate_at(s, s->x_below);
            if (e == EVAL_FAILED) return 1;
            if (e == EVAL_CONVERGED) return 0;
            s->value_below = s->value;
            s->logit_below = s->logit;
            if (n >= MAX_EXPANSIONS) {
                s->status = 1;
                return 1;
            }
            if (!(s->value > s->target_value)) break;
        }
    }
    // Reachable when the target is 0 in probability mode, where the relative test cannot fire.
    if (s->value == s->target_value) {
        // Exact hit where the tolerance test could not fire: a bracket of width 0.
        s->x_below = s->x_above = s->x;
        s->value_below = s->value_above = s->value;
        s->logit_below = s->logit_above = s->logit;
    }
    return -1;
}

// A secant point taken without evaluation, or an exact hit, ends the solve.
int finish(QuantileSolverState* s, int32_t n) {
    // Success only before the last secant step; an accepted point at step 70 still reports
    // failure.
    if (n < MAX_SECANT_STEPS) {
        s->status = 0;
        return 0;
    }
    s->status = 1;
    return 1;
}

}  // namespace

// Order: validate the target, init, optional sign probe at 0, bracket (or given bracket), then
// secant. Every early 0 leaves the quantile in s->x.
int quantile_solver(QuantileSolverState* s) {
    // Entry.
    if (s->target_slot == nullptr) return 1;
    s->converged = 0;
    s->clamped = 0;
    s->target_value = *s->target_slot;
    if (s->target_kind < SOLVE_TARGET_PROBABILITY || s->target_kind > SOLVE_TARGET_LOG_UPPER)
        return 1;
    s->target_logit = logit_of(s->target_kind, s->target_value);
    // The negated test also replaces a NaN tolerance.
    if (!(s->tol >= SOLVE_MIN_TOL)) s->tol = SOLVE_MIN_TOL;

    if (s->init != nullptr) {
        if (s->init(s) != 0) return 1;
        if (s->step_kind == SOLVE_STEP_LINEAR) {
            // Decide the sign of the root from the value at 0.
            EvalOutcome e = evaluate_at(s, 0.0);
            if (e == EVAL_FAILED) return 1;
            if (e == EVAL_CONVERGED) return 0;
            double raw = *s->target_slot;
            // Example: logistic F with target 0.2; F(0) = 0.5 lies above it and F rises, so the
            // root is negative.
            bool root_negative = value_rises(s) ? raw > s->target_value : raw < s->target_value;
            bool root_positive = value_rises(s) ? raw < s->target_value : raw > s->target_value;
            if (root_negative) {
                // On negative x a factor above 1 moves x down, so grow and shrink are swapped to
                // keep their effect on the value.
                s->start = -std::fabs(s->start);
                double g = s->grow;
                s->grow = s->shrink;
                s->shrink = g;
            } else if (root_positive) {
                s->start = std::fabs(s->start);
            }
        }
    }

    if (s->bracket_given == 0) {
        int r = bracket_root(s);
        if (r >= 0) return r;
    } else {
        // With a given bracket the target comes from value, not from the slot, which is only read
        // for the check above.
        s->target_value = s->value;
        s->target_logit = logit_of(s->target_kind, s->target_value);
        EvalOutcome e = evaluate_at(s, s->x_below);
        if (e == EVAL_FAILED) return 1;
        if (e == EVAL_CONVERGED) return 0;
        s->value_below = s->value;
        s->logit_below = s->logit;
        e = evaluate_at(s, s->x_above);
        if (e == EVAL_FAILED) return 1;
        if (e == EVAL_CONVERGED) return 0;
        s->value_above = s->value;
        s->logit_above = s->logit;
    }

    // Secant phase.
    const double T = s->target_logit;
    // Unlike evaluate_at, this has no floor of 1, so for T = 0 the two checks below never pass.
    const double near = std::fabs(T) * s->tol;
    if (std::fabs(s->logit_below - T) < near) {
        s->x = s->x_below;
        return 0;
    }
    if (std::fabs(s->logit_above - T) < near) {
        s->x = s->x_above;
        return 0;
    }
    double xp = s->x_below, lp = s->logit_below;
    double xc = s->x_above, lc = s->logit_above;
    for (int32_t n = 0;; ++n) {
        if (lc == lp) {
            // Stalled.
            if (std::fabs(lc - T) < near) {
                s->status = 0;
                return 0;
            }
            s->status = 1;
            return 1;
        }
        // Fraction of the way from the previous point to the current one at which the line through
        // their logits meets T.
        double r = (T - lp) / (lc - lp);
        double d, x_new, accept_scale;
        if (s->step_kind == SOLVE_STEP_LINEAR) {
            d = (xc - xp) * r;
            x_new = xp + d;
            accept_scale = std::fabs(x_new);
        } else if (s->step_kind == SOLVE_STEP_GEOMETRIC) {
            // ln(xc/xp) needs positive points.
            if (xc <= 0.0) {
                s->status = 1;
                return 1;
            }
            d = std::log(xc / xp) * r;
            // The cap keeps any single step from multiplying x by more than e^5, so a clamped
            // logit cannot throw x arbitrarily far.
            if (d > 5.0) d = 5.0;
            x_new = xp * exp_or_raise(d);
            // d is a step in ln x: relative to x only up to x = 1.
            accept_scale = std::fabs(x_new) < 1.0 ? std::fabs(x_new) : 1.0;
        } else {
            s->status = 1;
            return 1;
        }
        double m = 0.0;
        // Taken from the bracket before this step updates it.
        if (s->midpoint_guard) m = (s->x_below + s->x_above) / 2.0;

        // Acceptance without evaluation.
        double big = std::fabs(T) > std::fabs(lc) ? std::fabs(T) : std::fabs(lc);
        // Accept unevaluated when the step is tiny against x or the current logit already lies
        // within logit_tol of T.
        if (accept_scale * s->tol > std::fabs(d) || big * s->logit_tol > std::fabs(T - lc)) {
            s->x = x_new;
            return finish(s, n);
        }

        // Shift and evaluate the secant point.
        xp = xc;
        lp = lc;
        xc = x_new;
        EvalOutcome e = evaluate_at(s, x_new);
        if (e == EVAL_FAILED) return 1;
        if (e == EVAL_CONVERGED) return 0;
        double v = s->value;
        double l = s->logit;

        if (s->midpoint_guard) {
            const double ls = l;
            const double vs = v;
            e = evaluate_at(s, m);
            if (e == EVAL_FAILED) return 1;
            if (e == EVAL_CONVERGED) return 0;
            // A midpoint with the very same logit lies on a flat stretch; halve toward the bracket
            // end on the other side, at most 10 times.
            for (int32_t i = 0; i < 10 && s->logit == ls; ++i) {
                double toward = ls == s->logit_above ? s->x_below : s->x_above;
                m = (m + toward) / 2.0;
                e = evaluate_at(s, m);
                if (e == EVAL_FAILED) return 1;
                if (e == EVAL_CONVERGED) return 0;
            }
            double lm = s->logit;
            // Take the midpoint when it is closer to T, or when the secant point repeated the
            // previous logit without being near.
            if (std::fabs(ls - T) > std::fabs(lm - T) || (ls == lp && std::fabs(ls - T) >= near)) {
                xc = m;
                v = s->value;
                l = lm;
            } else {
                // The midpoint evaluations overwrote value and logit; put the secant point's back.
                s->value = vs;
                s->logit = ls;
            }
        }

        // Bracket update.
        if (v < s->target_value) {
            s->x_below = xc;
            s->value_below = v;
            s->logit_below = l;
        } else if (v > s->target_value) {
            s->x_above = xc;
            s->value_above = v;
            s->logit_above = l;
        } else if (v == s->target_value) {
            s->x_below = s->x_above = s->x = xc;
            return finish(s, n);
        } else {
            s->status = 1;  // an evaluation gave no number
            return 1;
        }
        lc = l;
        if (n >= MAX_SECANT_STEPS) {
            s->status = 1;
            return 1;
        }
    }
}

int quantile_solver_other_tail(QuantileSolverState* s, double* other_slot) {
    // Only a solve that clamped a log tail is rerun; otherwise nothing is touched, not even
    // *other_slot.
    if (!s->clamped || other_slot == nullptr) return 1;
    if (s->target_kind != SOLVE_TARGET_LOG_LOWER && s->target_kind != SOLVE_TARGET_LOG_UPPER)
        return 1;
    // ln(1 - e^T): T within a few ulps of 0 is where 1 - e^T keeps all its digits
    const double other = std::log(-exp_minus_one(s->target_value));
    if (!std::isfinite(other)) return 1;
    // Zero-initialised, so bracket_given and midpoint_guard are 0 and init supplies the start
    // again.
    QuantileSolverState again{};
    again.target_kind = s->target_kind == SOLVE_TARGET_LOG_UPPER ? SOLVE_TARGET_LOG_LOWER
                                                                   : SOLVE_TARGET_LOG_UPPER;
    again.step_kind = s->step_kind;
    again.tol = s->tol;
    again.logit_tol = s->logit_tol;
    again.x_min = s->x_min;
    again.user = s->user;
    again.init = s->init;
    again.eval = s->eval;
    *other_slot = other;
    again.target_slot = other_slot;
    const int st = quantile_solver(&again);
    *s = again;
    return st;
}
