#include "finance/dated_cashflow.hpp"

#include <cfloat>
#include <cmath>

#include "finance/arguments.hpp"
#include "finance/calendar.hpp"
#include "finance/security_frame.hpp"
#include "frame/call_support.hpp"
#include "frame/elementary_math.hpp"
#include "frame/host_services.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

constexpr double DAYS_PER_YEAR = 365.0;
constexpr double XIRR_SECOND_START = -0.9;  // a rate near -1, below most roots
// Flows below this magnitude do not anchor the third start.
constexpr double XIRR_NEGLIGIBLE_FLOW = 1.053671212772351e-8;
// ln of the largest double: a larger exponent leaves no finite start.
constexpr double XIRR_MAX_EXPONENT = 709.782712893384;

constexpr int32_t MESSAGE_SET = 744;
constexpr int32_t MESSAGE_NO_RATE = 321;
constexpr int32_t MESSAGE_DEGENERATE = 322;
constexpr int32_t MESSAGE_SUPPRESSED = 323;
constexpr int32_t MESSAGES_PER_SITE = 5;

// Years from the first flow's day to flow i's; the difference is taken in 64 bits.
double years_from_first(const DatedFlows* f, int32_t i) {
    return static_cast<double>(f->days[i] - f->days[0]) / DAYS_PER_YEAR;
}

void give_back_arrays(DatedFlows* f) {
    if (f->values != nullptr) work_pool_free(f->values);
    if (f->days != nullptr) work_pool_free(f->days);
    f->values = nullptr;
    f->days = nullptr;
}

// Both arrays are asked for, even when the first is refused.
int take_arrays(DatedFlows* f, int32_t m) {
    f->count = m;
    f->values = static_cast<double*>(work_pool_allocate(8 * int64_t{m}));
    f->days = static_cast<int64_t*>(work_pool_allocate(8 * int64_t{m}));
    if (f->values == nullptr || f->days == nullptr) {
        give_back_arrays(f);
        return STATUS_NO_MEMORY;
    }
    return 0;
}

// Value i is argument first + i, its date argument first + m + i; value before date. A date
// is a whole host day number (null, missing, above 2147483647 or off a whole number by more
// than 1e-12 of itself is rejected), kept as its Julian day.
int read_pairs(const FinanceArgs& in, DatedFlows* f, int32_t first) {
    const int32_t m = f->count;
    for (int32_t i = 0; i < m; ++i) {
        if (int s = in.number(first + i, &f->values[i])) return s;
        int32_t host_day = 0;
        if (int s = in.whole(first + m + i, INT32_MIN, &host_day)) return s;
        f->days[i] = int64_t{host_day} + JDN_HOST_DAY_ZERO;
    }
    return 0;
}

// XIRR: a rate is a root only where the discounted sum there is small against its terms. The
// solver's convergence alone does not show it: a derivative that overflows makes a step of 0.
constexpr double XIRR_ROOT_FACTOR = 1e-10;
// The last way: a walk in u = ln(1 + r) away from the first start, in steps of 1e-3 near it and
// of 1% of the distance beyond 0.1, up to 60 either side, until the sum changes sign.
constexpr double XIRR_SCAN_STEP = 1e-3;
constexpr double XIRR_SCAN_RELATIVE_STEP = 0.01;
constexpr double XIRR_SCAN_REACH = 60.0;

struct ScaledSum {
    double value;  // sum of v_i e^(-u t_i), times e^(-shift)
    double size;   // sum of |v_i| e^(-u t_i), times the same
};

// The discounted sum at u with its largest exponent factored out, so that neither overflows.
ScaledSum xirr_scaled_sum(const DatedFlows* f, double u) {
    double shift = -HUGE_VAL;
    for (int32_t i = 0; i < f->count; ++i)
        if (f->values[i] != 0) shift = std::fmax(shift, -u * years_from_first(f, i));
    ScaledSum sum{0.0, 0.0};
    if (!(shift > -HUGE_VAL)) return sum;
    for (int32_t i = 0; i < f->count; ++i) {
        if (f->values[i] == 0) continue;
        const double e = std::exp(-u * years_from_first(f, i) - shift);
        sum.value += f->values[i] * e;
        sum.size += std::fabs(f->values[i]) * e;
    }
    return sum;
}

int32_t xirr_sign(const DatedFlows* f, double u) {
    const double v = xirr_scaled_sum(f, u).value;
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Near -1 the doubles are too coarse in 1 + r for the sum to come near 0 at any of them: there
// the nearest double to the root is its answer, shown by a sign change between its neighbours.
bool xirr_is_root(const DatedFlows* f, double rate) {
    if (!(rate > -1.0) || !std::isfinite(rate)) return false;
    const ScaledSum sum = xirr_scaled_sum(f, log_one_plus(rate));
    if (!(sum.size > 0)) return false;
    if (std::fabs(sum.value) <= XIRR_ROOT_FACTOR * sum.size) return true;
    const double below = std::nextafter(rate, -1.0), above = std::nextafter(rate, HUGE_VAL);
    if (!(below > -1.0)) return false;
    const int32_t a = xirr_sign(f, log_one_plus(below)), b = xirr_sign(f, log_one_plus(above));
    return a == 0 || b == 0 || a != b;
}

// Halves [a, b] in u, the sum of sign `sign_a` at a and the other sign at b, to a root.
bool xirr_halve(const DatedFlows* f, double a, double b, int32_t sign_a, double* rate) {
    for (;;) {
        const double middle = a + (b - a) / 2;
        if (middle == a || middle == b) break;
        const int32_t m = xirr_sign(f, middle);
        if (m == 0) {
            a = b = middle;
            break;
        }
        if (m == sign_a) a = middle;
        else b = middle;
    }
    *rate = exp_minus_one(a + (b - a) / 2);
    return xirr_is_root(f, *rate);
}

// The root nearest to u0 that the walk's steps separate (on the side of lower rates first at
// each distance); false when there is none within reach.
bool xirr_scan(const DatedFlows* f, double u0, double* rate) {
    const int32_t at_start = xirr_sign(f, u0);
    if (at_start == 0) {
        *rate = exp_minus_one(u0);
        if (xirr_is_root(f, *rate)) return true;
    }
    double distance = 0.0;
    int32_t sign[2] = {at_start, at_start};  // below, above
    while (distance < XIRR_SCAN_REACH) {
        const double next = distance + std::fmax(XIRR_SCAN_STEP, XIRR_SCAN_RELATIVE_STEP * distance);
        for (int32_t side = 0; side < 2; ++side) {
            const double direction = side == 0 ? -1.0 : 1.0;
            const double here = u0 + direction * distance, there = u0 + direction * next;
            const int32_t s = xirr_sign(f, there);
            if (s == 0) {
                *rate = exp_minus_one(there);
                if (xirr_is_root(f, *rate)) return true;
                continue;
            }
            if (sign[side] != 0 && s != sign[side] && xirr_halve(f, here, there, sign[side], rate))
                return true;
            sign[side] = s;
        }
        distance = next;
    }
    return false;
}

// A failed XIRR: its message, or at a counting call site only the first five and a closing one.
void xirr_report(CallRecord* call, int32_t number) {
    switch (call->call_context) {
        case 0x48:
        case 0x58:
        case 0x68:
        case 0x88: {
            const uint64_t failures = ++call->site_state;
            if (failures <= MESSAGES_PER_SITE) {
                host_message(MESSAGE_SET, number);
            } else if (failures == MESSAGES_PER_SITE + 1) {
                host_message(MESSAGE_SET, MESSAGE_SUPPRESSED);
            }
            return;
        }
        default:
            host_message(MESSAGE_SET, number);
            return;
    }
}

}  // namespace

// Beyond this many years b = 1/(1 + rate) carries its rounding into b^t more than 2^-36 of it
// (t·2^-53): XNPV(-1.5e-12, 2.06, 1.8e8, d, d + 1791270760) was off by 7e-10.
constexpr double XNPV_FAR_YEARS = 0x1p17;

// v·(1 + rate)^(−t) as e^(−t ln(1 + rate)), and from the sum of the logarithms where the factor
// leaves the normal doubles but the term need not (an amount near 1e300 or 1e-300).
double xnpv_far_term(double v, double rate, double t) {
    const double exponent = -t * log_one_plus(rate);
    const double factor = std::exp(exponent);
    if (factor >= DBL_MIN && std::isfinite(factor)) return v * factor;
    if (v == 0) return 0.0;
    const double magnitude = std::exp(std::log(std::fabs(v)) + exponent);
    return v < 0 ? -magnitude : magnitude;
}

int xnpv_sum(DatedFlows* f) {
    const double b = 1.0 / (1.0 + f->rate);
    const bool positive_base = 1.0 + f->rate > 0 && std::isfinite(f->rate);
    double sum = f->values[0];
    for (int32_t i = 1; i < f->count; ++i) {
        const double t = years_from_first(f, i);
        const double factor = std::pow(b, t);
        const bool far = std::fabs(t) > XNPV_FAR_YEARS || !(factor >= DBL_MIN) || std::isinf(factor);
        sum += positive_base && far ? xnpv_far_term(f->values[i], f->rate, t) : f->values[i] * factor;
    }
    f->sum = sum;
    return 0;
}

int xirr_npv_fn(RateSolver* s) {
    const DatedFlows* f = static_cast<const DatedFlows*>(s->context);
    const double b = 1.0 / (1.0 + s->rate);
    s->f_value = f->values[0];
    s->f_derivative = 0.0;
    s->residual_scale = std::fabs(f->values[0]);
    for (int32_t i = 1; i < f->count; ++i) {
        const double t = years_from_first(f, i);
        const double term = f->values[i] * pow_or_raise(b, t);
        s->f_value += term;
        s->f_derivative += b * term * (-t);
        s->residual_scale = std::fmax(std::fabs(term), s->residual_scale);
    }
    return 0;
}

int calc_xirr(DatedFlows* f) {
    // No pair: nothing to discount, and no flow to anchor a start.
    if (f->count == 0) return CALC_DEGENERATE;
    RateSolver s;
    rate_solver_init(&s, xirr_npv_fn, f, f->guess_given ? f->guess : 0.0);
    if (solve_rate(&s) == 0 && xirr_is_root(f, s.rate)) {
        f->rate = s.rate;
        return 0;
    }
    s.start = XIRR_SECOND_START;
    if (solve_rate(&s) == 0 && xirr_is_root(f, s.rate)) {
        f->rate = s.rate;
        return 0;
    }
    // Third start: the rate that grows the earliest usable flow into the latest one.
    int32_t earliest = -1, latest = -1;
    for (int32_t i = 0; i < f->count; ++i) {
        if (!(std::fabs(f->values[i]) >= XIRR_NEGLIGIBLE_FLOW)) continue;
        if (earliest < 0 || f->days[i] < f->days[earliest]) earliest = i;
        if (latest < 0 || f->days[i] > f->days[latest]) latest = i;
    }
    if (earliest < 0 || f->days[latest] == f->days[earliest]) return CALC_DEGENERATE;
    const double e = std::log(std::fabs(f->values[latest] / f->values[earliest])) * DAYS_PER_YEAR /
                     static_cast<double>(f->days[latest] - f->days[earliest]);
    if (!(e > XIRR_MAX_EXPONENT)) {
        s.start = exp_minus_one(e);
        if (solve_rate(&s) == 0 && xirr_is_root(f, s.rate)) {
            f->rate = s.rate;
            return 0;
        }
    }
    // The three runs can miss a root that lies between them (or beyond the solver's floor of
    // -0.9999999): a walk from the first start brackets the nearest one.
    double u0 = f->guess_given ? log_one_plus(f->guess) : 0.0;
    if (!std::isfinite(u0)) u0 = 0.0;
    double rate = 0;
    if (xirr_scan(f, u0, &rate)) {
        f->rate = rate;
        return 0;
    }
    return CALC_FAILED;
}

int finance_xnpv(CallRecord* call, double* result, int32_t argc) {
    if (argc % 2 != 0) return 1;
    FinanceArgs in{call, result, argc};
    DatedFlows f{};
    if (int s = in.number(2, &f.rate)) return s;
    const int32_t m = (argc - 2) / 2;
    // A rate alone has no first flow to discount to.
    if (m == 0) return in.failed();
    if (int s = take_arrays(&f, m)) return s;
    if (int s = read_pairs(in, &f, 3)) {
        give_back_arrays(&f);
        return s;
    }
    xnpv_sum(&f);
    give_back_arrays(&f);
    // A rate of -1 or below can leave the sum without a finite value.
    return in.deliver(f.sum);
}

int finance_xirr(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    DatedFlows f{};
    const int32_t m = (argc - 1) / 2;
    if (argc == 2 * m + 2) {
        if (int s = in.number(argc, &f.guess)) return s;
        f.guess_given = 1;
    }
    // A guess alone takes no arrays: there is nothing to put in them.
    if (m > 0) {
        if (int s = take_arrays(&f, m)) return s;
        if (int s = read_pairs(in, &f, 2)) {
            give_back_arrays(&f);
            return s;
        }
    }
    const int status = calc_xirr(&f);
    give_back_arrays(&f);
    if (status == 0) {
        *result = f.rate;
        return 0;
    }
    xirr_report(call, status == CALC_DEGENERATE ? MESSAGE_DEGENERATE : MESSAGE_NO_RATE);
    *result = MISSING_VALUE;
    return 0;
}
