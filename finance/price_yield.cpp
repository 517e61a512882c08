#include "finance/price_yield.hpp"

#include <cmath>
#include <cstring>

#include "finance/calendar.hpp"
#include "finance/schedule.hpp"
#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

double frequency_of(const SecurityCalc* calc) {
    int32_t f = calc->basis->frequency;
    return static_cast<double>(f > 1 ? f : 1);
}

// How the routines read A at settlement.
enum class PeriodView {
    CLEAN,     // price and yield: A >= E, or a coupon date, starts a period
    DURATION,  // a coupon date has A = 0; the ratios are kept as they come
};

// The period quantities: N, and A and E of the coupon period that contains settlement.
int period_quantities(SecurityCalc* calc, PeriodView view) {
    // 1.
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);

    // 2.
    calc->coupon_count = count_coupons(calc->settlement, calc->maturity, calc->basis);
    if (is_missing(calc->coupon_count)) return CALC_FAILED;

    // 3. With the request for E, a coupon date's prev is a period back; on_date tells it.
    CouponLoc loc;
    std::memset(&loc, 0, sizeof loc);
    loc.date = calc->settlement;
    loc.maturity = calc->maturity;
    loc.basis = calc->basis;
    loc.request = COUPON_REQUEST_DAYS_FROM_PREV | COUPON_REQUEST_DAYS_TO_NEXT |
                  COUPON_REQUEST_DAYS_OF_PERIOD;
    if (locate_coupon(&loc) != 0) return CALC_FAILED;
    double a = loc.days_from_prev;
    const double e = loc.days_of_period;
    const bool coupon_date = loc.on_date != nullptr;

    calc->period_days = e;
    if (view == PeriodView::CLEAN) {
        // 4.
        double r = (e - a) / e;
        if (r <= 0 || coupon_date) {
            calc->accrued_days = 0;
            calc->remaining_days = e;
            calc->accrued_ratio = 0;
            calc->remaining_ratio = 1;
        } else {
            calc->accrued_days = a;
            calc->remaining_days = e - a;
            calc->accrued_ratio = a / e;
            calc->remaining_ratio = r;
        }
    } else {
        // 5.
        if (coupon_date) a = 0;
        calc->accrued_days = a;
        calc->remaining_days = e - a;
        calc->accrued_ratio = a / e;
        calc->remaining_ratio = (e - a) / e;
    }
    return 0;
}

// The duration with every weight taken relative to the last coupon's: v^(k-(n-1)) = u^(n-1-k)
// with u = 1/v < 1, times t_first + k/f. For yields near -frequency the weights v^k overflow
// long before their quotient does; the common factor v^(n-1) cancels.
double duration_from_last(double c, double n, double t_first, double f, double yield_per_period) {
    const double t_last = t_first + (n - 1) / f;
    double sum, timed;
    if (n > GEOMETRIC_TERMS_MIN) {
        // Sums of u^j and j·u^j, j = 0 .. n - 1, the times being t_last - j/f.
        double s0, s1;
        geometric_sums(log_one_plus(yield_per_period), n, &s0, &s1);
        sum = c * s0;
        timed = c * (t_last * s0 - s1 / f);
    } else {
        const double u = 1 + yield_per_period;
        double weight = 1;
        sum = c;
        timed = c * t_last;
        for (double j = 1; j < n; j += 1) {
            weight *= u;
            sum += c * weight;
            timed += c * weight * (t_last - j / f);
        }
    }
    return (100 * t_last + timed) / (100 + sum);
}

// e^x - 1 - x: by its series where the subtraction would cancel.
double exp_minus_one_less_x(double x) {
    if (std::fabs(x) > 0.5) return exp_minus_one(x) - x;
    double term = x * x / 2, sum = term;
    for (int m = 3; m < 40 && std::fabs(term) > 1e-18 * std::fabs(sum); ++m) {
        term *= x / m;
        sum += term;
    }
    return sum;
}

}  // namespace

void geometric_sums(double q, double k, double* s0, double* s1) {
    if (q == 0) {
        *s0 = k;
        *s1 = k * (k - 1) / 2;
        return;
    }
    const double one_less_vk = -exp_minus_one(k * q);
    const double one_less_v = -exp_minus_one(q);
    const double v = std::exp(q);
    *s0 = one_less_vk / one_less_v;
    *s1 = v * one_less_vk / (one_less_v * one_less_v) - k * std::exp(k * q) / one_less_v;
}

double settled_index_sum(double q, double k, double s1) {
    const double x = k * q;
    if (q == 0 || !(std::fabs(x) < 1)) return s1;
    // With a = v - 1 and E = v^k - 1: s1 = -((E - k a) + a E (1 - k)) / a^2, E - k a being
    // (e^(kq) - 1 - kq) - k (e^q - 1 - q), each from its series.
    double settled;
    if (std::fabs(x) < 1e-20) {
        settled = k * (k - 1) / 2;
    } else {
        const double a = exp_minus_one(q), big = exp_minus_one(x);
        settled = -((exp_minus_one_less_x(x) - k * exp_minus_one_less_x(q)) + a * big * (1 - k)) /
                  (a * a);
    }
    return std::isfinite(settled) ? settled : s1;
}

bool parts(double settled, double direct) {
    return std::isfinite(settled) && !(std::fabs(settled - direct) <= PARTING_BOUND * std::fabs(settled));
}

double discount_power(double v, double x, double q) {
    const double p = pow_or_raise(v, x);
    if (!(std::fabs(x) > UNIT_DISCOUNT_TERMS_MAX)) return p;
    const double settled = std::exp(x * q);
    return parts(settled, p) ? settled : p;
}

int calc_price(SecurityCalc* calc) {
    if (int s = period_quantities(calc, PeriodView::CLEAN)) return s;
    const double f = frequency_of(calc);
    const double y = calc->yield;
    const double n = calc->coupon_count;
    const double e = calc->remaining_ratio;
    const double a = calc->accrued_ratio;
    const double c = calc->rate / f * 100;

    // 1.
    if (1 + y / f < DEGENERATE_GROWTH) return CALC_DEGENERATE;
    const double v = 1 / (1 + y / f);
    // 2.
    if (-1 >= -(y / f) * v) return CALC_FAILED;

    if (n == 1) {
        // 3.
        calc->price = (calc->redemption + c) / (1 + (y / f) * e) - c * a;
    } else if (n > 1) {
        // 4.
        double sum = 0, term = 1;
        const double q = -log_one_plus(y / f);
        if (closed_form_sums(n, v)) {
            double s1;
            geometric_sums(q, n, &sum, &s1);
        } else {
            for (double terms = 0; terms < n; terms += 1) {
                sum += term;
                term *= v;
            }
        }
        const double ve = pow_or_raise(v, e);
        calc->price = ve * (calc->redemption * pow_or_raise(v, n - 1) + c * sum) - c * a;
        // The redemption's discount over a long life from the yield itself, where v's rounding,
        // n - 1 times over, moves the price by more than 2^-36.
        if (n > UNIT_DISCOUNT_TERMS_MAX) {
            const double settled = ve * (calc->redemption * std::exp((n - 1) * q) + c * sum) - c * a;
            if (parts(settled, calc->price)) calc->price = settled;
        }
    } else {
        // 5.
        calc->price = -c * a;
    }
    // 6.
    return 0;
}

int yield_price_fn(RateSolver* s) {
    SecurityCalc* calc = static_cast<SecurityCalc*>(s->context);
    const double f = frequency_of(calc);
    const double y = s->rate;
    const double n = calc->coupon_count;
    const double e = calc->remaining_ratio;
    const double a = calc->accrued_ratio;

    // 1.
    calc->yield = y;
    if (y / f + 1 < DEGENERATE_GROWTH) return CALC_DEGENERATE;

    // 2.
    const double v = 1 / (1 + y / f);
    const double c = calc->rate / f * 100;
    double t = pow_or_raise(v, e);

    // 3. Discount factors v^(e+j) and their derivatives -(e+j) v^(e+j+1) / f; at least one.
    double sum_t = 0, sum_d = 0, last_t = 0, last_d = 0;
    if (closed_form_sums(n, v)) {
        // Sums of v^(e+j) and of -(e+j)·v^(e+j+1)/f over the n coupons, in closed form.
        double s0, s1;
        const double q = -log_one_plus(y / f);
        geometric_sums(q, n, &s0, &s1);
        const double settled = settled_index_sum(q, n, s1);
        if (parts(settled, s1)) s1 = settled;
        sum_t = t * s0;
        sum_d = -(t * v / f) * (e * s0 + s1);
        last_t = std::exp((e + n - 1) * q);
        last_d = -(e + n - 1) * (last_t * v) / f;
        s->f_value = c * (sum_t - a) + calc->redemption * last_t - calc->price;
        s->f_derivative = c * sum_d + calc->redemption * last_d;
        return 0;
    }
    for (double j = 0;;) {
        double d = -(e + j) * (t * v) / f;
        sum_t += t;
        sum_d += d;
        last_t = t;
        last_d = d;
        j += 1;
        if (!(j < n)) break;
        t *= v;
    }

    // 4. to 6.
    s->f_value = c * (sum_t - a) + calc->redemption * last_t - calc->price;
    s->f_derivative = c * sum_d + calc->redemption * last_d;
    return 0;
}

int calc_yield(SecurityCalc* calc) {
    if (int s = period_quantities(calc, PeriodView::CLEAN)) return s;

    if (calc->coupon_count == 1) {
        // 1. Closed form with the frequency as given.
        const double frequency = calc->basis->frequency;
        const double a = calc->accrued_days;
        const double d = calc->remaining_days;
        const double e = calc->period_days;
        calc->yield = ((calc->redemption / 100 + calc->rate / frequency) /
                           (calc->price / 100 + (a / e) * calc->rate / frequency) -
                       1) *
                      frequency * e / d;
        return 0;
    }

    // 2.
    RateSolver solver;
    rate_solver_init(&solver, yield_price_fn, calc, 0.1);
    // The price falls as the yield rises, so where Newton's steps from 0.1 do not settle (a
    // long bond far above or below par) the root is bracketed and halved instead.
    if (solve_rate(&solver) != 0 && solve_rate_by_bisection(&solver) != 0) return CALC_FAILED;
    calc->yield = solver.rate;
    return 0;
}

int calc_duration(SecurityCalc* calc) {
    if (int s = period_quantities(calc, PeriodView::DURATION)) return s;
    const double f = frequency_of(calc);
    const double y = calc->yield;
    const double n = calc->coupon_count;
    const double e = calc->remaining_ratio;
    const double c = calc->rate / f * 100;

    // 1.
    if (1 + y / f < DEGENERATE_GROWTH) return CALC_DEGENERATE;
    const double v = 1 / (1 + y / f);
    if ((y / f) * v >= 1) return CALC_FAILED;

    // 2. Weights v^(e+k-1) scaled by e / v^e, which cancels in the quotient.
    double w = 1, t = 0;
    if (e != 0) {
        w = e;
        t = e / f;
    }
    const double t_first = t;
    // 3.
    double sum = c * w;
    double timed = c * w * t;
    // 4.
    if (closed_form_sums(n, v)) {
        // The same sums in closed form: weights w·v^k and times t + k/f, k = 0 .. n - 1. Where
        // n q is small the sum of k v^k is settled apart (the direct form cancels), and the
        // duration takes it if that moves it by more than 2^-36.
        double s0, s1;
        const double q = -log_one_plus(y / f);
        geometric_sums(q, n, &s0, &s1);
        const double settled = settled_index_sum(q, n, s1);
        sum = c * w * s0;
        timed = c * w * (t * s0 + s1 / f);
        const double timed_settled = c * w * (t * s0 + settled / f);
        w = w * std::exp((n - 1) * q);
        t = t + (n - 1) / f;
        const double direct = (100 * w * t + timed) / (100 * w + sum);
        if (v == 1 || parts((100 * w * t + timed_settled) / (100 * w + sum), direct))
            timed = timed_settled;
    } else {
        for (double counted = 1; counted < n; counted += 1) {
            w = w * v;
            t = t + 1 / f;
            sum += c * w;
            timed += c * w * t;
        }
    }
    // 5. The redemption of 100 comes with the last coupon.
    calc->duration = (100 * w * t + timed) / (100 * w + sum);
    if (!std::isfinite(calc->duration) && v > 1 && n >= 1) {
        calc->duration = duration_from_last(c, n, t_first, f, y / f);
    }
    return 0;
}
