#pragma once
// The trapezoid rule on a grid fitted to a peaked integrand given by its logarithm: for an
// integrand smooth in a strip about the real line and falling fast on both sides, the sum at a
// fraction of the peak's width converges geometrically, so the sum at the step and at twice
// the step agreeing shows the finer one correct to about the square of their difference.
#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"

constexpr double GRID_SUM_DROP = 42.0;        // terms below e^-42 of the largest end a side
constexpr double GRID_SUM_AGREEMENT = 1e-8;   // relative difference of the two step sums
constexpr double GRID_SUM_NOISE = 16.0;       // ... or this many roundings of the anchor
constexpr int32_t GRID_SUM_HALVINGS = 2;

// The trapezoid sum of e^(term(z) - anchor) on the grid z0 + k step, anchor = term(z0), into
// *fine_out (the sum times the step): each side walked out until its terms fall GRID_SUM_DROP
// below the largest, then checked against the sum at twice the step. Where the two differ by
// more than GRID_SUM_AGREEMENT (the integrand as narrow as the step) the midpoints of the same
// range halve the step, at most GRID_SUM_HALVINGS times. Log terms of the size of the anchor
// carry its rounding into every term: the two sums need agree only to that (a relative error
// of the integral that is no error of its logarithm). False when a term fails or overflows,
// the point budget runs out or the sums do not settle.
template <class Term>
bool grid_sum(Term term, double z0, double step, double anchor, int32_t max_points,
              double* fine_out) {
    double top = anchor;
    double sum_all = 1.0, sum_even = 1.0;  // the anchor is an even point
    int32_t points = 1;
    int32_t ends[2] = {0, 0};  // the last k on the right and on the left
    for (int32_t side = 0; side < 2; ++side) {
        const double dir = side == 0 ? 1.0 : -1.0;
        for (int32_t k = 1;; ++k) {
            if (++points > max_points) return false;
            double t;
            if (!term(z0 + dir * k * step, &t)) return false;
            if (t > top) top = t;
            const double e = exp_or_raise(t - anchor);
            if (!std::isfinite(e)) return false;
            sum_all += e;
            if (k % 2 == 0) sum_even += e;
            if (t < top - GRID_SUM_DROP && k >= 3) {
                ends[side] = k;
                break;
            }
        }
    }
    double fine = sum_all * step, coarse = sum_even * 2.0 * step;
    double h = step;
    const double agreement =
        std::fmax(GRID_SUM_AGREEMENT, GRID_SUM_NOISE * std::fabs(anchor) * 1.110223024625157e-16);
    for (int32_t level = 0; !(std::fabs(fine - coarse) <= agreement * fine); ++level) {
        if (level == GRID_SUM_HALVINGS) return false;
        double sum_mid = 0.0;
        const int32_t n = (ends[0] + ends[1]) << level;  // midpoints of the current grid
        const double first = z0 - ends[1] * step + 0.5 * h;
        for (int32_t i = 0; i < n; ++i) {
            if (++points > max_points) return false;
            double t;
            if (!term(first + i * h, &t)) return false;
            const double e = exp_or_raise(t - anchor);
            if (!std::isfinite(e)) return false;
            sum_mid += e;
        }
        coarse = fine;
        fine = 0.5 * (fine + sum_mid * h);
        h *= 0.5;
    }
    *fine_out = fine;
    return true;
}
