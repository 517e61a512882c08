#include "finance/rate_solver.hpp"

#include <cmath>

#include "numerics/core/log1p_expm1.hpp"

namespace {

// Half the natural logarithm of the largest double: a larger step in ln(1 + r) would take
// the rate beyond any representable value within two passes.
constexpr double MAX_LOG_STEP = 354.891356446692;
// Floor of the rate: keeps 1 + rate positive.
constexpr double RATE_FLOOR = -0.9999999;
// Two successive rates this close to 0 are taken as the root 0.
constexpr double SNAP_TO_ZERO = 1.053671212772351e-8;
// Residual accepted at the cap, relative to the caller's scale.
constexpr double RESIDUAL_FACTOR = 1.110223024625157e-15;

}  // namespace

void rate_solver_init(RateSolver* s, RateSolverCallback callback, void* context, double start) {
    *s = RateSolver{};
    s->tolerance = RATE_SOLVER_TOLERANCE;
    s->max_iterations = RATE_SOLVER_MAX_ITERATIONS;
    s->callback = callback;
    s->context = context;
    s->start = start;
}

int solve_rate(RateSolver* s) {
    // 1. Start.
    s->rate = s->start;
    int32_t k = 0;
    for (;;) {
        // 2. Evaluate.
        if (s->callback(s) != 0) return CALC_FAILED;
        double rate = s->rate;
        // 3. Newton step in u = ln(1 + r): du/dr = 1 / (1 + r).
        double step = -s->f_value / ((rate + 1.0) * s->f_derivative);
        // 4. Overlarge step (a step that is not a number passes here).
        if (step > MAX_LOG_STEP) return CALC_FAILED;
        // 5. New rate (1 + rate)·e^step − 1, held above -1.
        double e = exp_minus_one(step);
        double next = (e + rate) + e * rate;
        bool clamped = false;
        if (!(next >= RATE_FLOOR)) {
            next = RATE_FLOOR;
            clamped = true;
        }
        // A rate that left the doubles cannot be the root.
        if (!std::isfinite(next)) return CALC_FAILED;
        // 6. Snap to zero.
        if (std::fabs(rate) < SNAP_TO_ZERO && std::fabs(next) < SNAP_TO_ZERO) {
            s->rate = 0.0;
            break;
        }
        // 7. Convergence; a pass that had to be held at the floor has not converged, however
        // small its change.
        s->rate = next;
        double change = std::fabs(rate - next);
        if (!clamped && (change <= s->tolerance * std::fmax(std::fabs(next), 1.0) || std::isnan(change)))
            break;
        // 8. Next pass.
        if (k < s->max_iterations) {
            ++k;
            continue;
        }
        ++k;
        break;
    }
    // 9. Finish: converged before the cap, or the last residual is negligible.
    if (k < s->max_iterations) return 0;
    if (std::fabs(s->f_value) < RESIDUAL_FACTOR * s->residual_scale) return 0;
    return CALC_FAILED;
}

int solve_rate_by_bisection(RateSolver* s) {
    // The function at the floor must be positive (zero: the floor is the root).
    s->rate = RATE_FLOOR;
    if (s->callback(s) != 0 || std::isnan(s->f_value)) return CALC_FAILED;
    if (s->f_value <= 0) return s->f_value == 0 ? 0 : CALC_FAILED;
    double low = log_one_plus(RATE_FLOOR);
    // An upper end where it is negative, up to 1e15: beyond it 1 + r no longer carries r's
    // digits (r / (1 + r) rounds to 1), and a price there cannot be told from its neighbours.
    double high_rate = 0.1;
    for (int32_t decade = 0;; ++decade) {
        s->rate = high_rate;
        if (s->callback(s) != 0 || std::isnan(s->f_value)) return CALC_FAILED;
        if (s->f_value == 0) return 0;
        if (s->f_value < 0) break;
        if (decade == 16) return CALC_FAILED;
        high_rate *= 10;
    }
    double high = log_one_plus(high_rate);
    // Halve [low, high] in u until it is narrower than 1e-17 (a rate within 1e-17·(1 + r)) or
    // its midpoint is one of its ends: some 70 halvings. A root below 1e-5 goes on to 2^-40 of
    // itself (1e-17 would leave little of a root of 1e-17), one at 0 to where halving ends.
    for (;;) {
        const double middle = low + (high - low) / 2;
        if (middle <= low || middle >= high) break;
        const double width = high - low;
        if (width <= 1e-17 && width <= 0x1p-40 * std::fmin(std::fabs(low), std::fabs(high))) break;
        s->rate = exp_minus_one(middle);
        if (s->callback(s) != 0 || std::isnan(s->f_value)) return CALC_FAILED;
        if (s->f_value == 0) return 0;
        if (s->f_value > 0) low = middle;
        else high = middle;
    }
    s->rate = exp_minus_one(low + (high - low) / 2);
    return 0;
}

int solve_rate_near(RateSolver* s, double rate, double width) {
    if (!(rate > -1.0) || !std::isfinite(rate)) return CALC_FAILED;
    const double u = log_one_plus(rate);
    double ends[2] = {u - width, u + width};
    int32_t signs[2];
    for (int32_t i = 0; i < 2; ++i) {
        s->rate = exp_minus_one(ends[i]);
        if (s->callback(s) != 0 || std::isnan(s->f_value)) return CALC_FAILED;
        if (s->f_value == 0) return 0;
        signs[i] = s->f_value > 0 ? 1 : -1;
    }
    if (signs[0] == signs[1]) return CALC_FAILED;
    // Halve [low, high] in u, keeping the sign of f at `low` on the low side.
    double low = ends[0], high = ends[1];
    for (;;) {
        const double middle = low + (high - low) / 2;
        if (middle <= low || middle >= high) break;
        s->rate = exp_minus_one(middle);
        if (s->callback(s) != 0 || std::isnan(s->f_value)) return CALC_FAILED;
        if (s->f_value == 0) return 0;
        if ((s->f_value > 0 ? 1 : -1) == signs[0]) low = middle;
        else high = middle;
    }
    s->rate = exp_minus_one(low + (high - low) / 2);
    return 0;
}
