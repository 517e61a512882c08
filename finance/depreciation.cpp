#include "finance/depreciation.hpp"

#include <cmath>

#include "finance/arguments.hpp"
#include "numerics/core/log1p_expm1.hpp"

int finance_sln(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double cost, salvage, life;
    if (int s = in.number(2, &cost)) return s;
    if (int s = in.number(3, &salvage)) return s;
    if (int s = in.number(4, &life)) return s;
    if (life <= 0) return in.reject(4);
    return in.deliver((cost - salvage) / life);
}

int finance_syd(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double cost, salvage;
    int32_t life, period;
    if (int s = in.number(2, &cost)) return s;
    if (int s = in.number(3, &salvage)) return s;
    if (int s = in.whole(4, 1, &life)) return s;
    if (int s = in.whole(5, 1, &period)) return s;
    // Both are at least 1, so the difference stays inside 32 bits; 1 + life may not.
    int32_t remaining = (life - period) + 1;
    double x = ((cost - salvage) * remaining * 2 / life) / (1.0 + life);
    return in.deliver(x);
}

int finance_db(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double cost, salvage;
    int32_t life, period, month = 12;
    if (int s = in.number(2, &cost)) return s;
    if (int s = in.number(3, &salvage)) return s;
    if (int s = in.whole(4, 1, &life)) return s;
    if (int s = in.whole(5, 1, &period)) return s;
    if (in.present(6)) {
        if (int s = in.whole(6, 1, &month)) return s;
    }
    if (static_cast<int64_t>(period) > static_cast<int64_t>(life) + 1) return in.reject(5);

    // A negative ratio has no real root and cost 0 no ratio at all.
    double ratio = salvage / cost;
    if (!(ratio >= 0) || std::isinf(ratio)) return in.failed();
    double rate = -exp_minus_one(std::log(ratio) / life);
    // Three decimals, half away from zero.
    double scaled = rate * 1000;
    scaled = rate > 0 ? scaled + 0.5 : scaled - 0.5;
    rate = std::trunc(scaled) / 1000;

    double first = cost * month * rate / 12;
    if (period == 1) return in.deliver(first);
    double total = first, d = 0;
    if (period <= life) {
        for (int64_t i = 2; i <= period; ++i) {
            d = (cost - total) * rate;
            total = total + d;
        }
        return in.deliver(d);
    }
    // Period life + 1: the months of the last year that the first period did not take.
    for (int64_t i = 2; i <= life; ++i) {
        d = (cost - total) * rate;
        total = total + d;
    }
    return in.deliver((12 - month) * rate * (cost - total) / 12);
}

int finance_ddb(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double cost, salvage, life, factor;
    int32_t period;
    if (int s = in.number(2, &cost)) return s;
    if (int s = in.number(3, &salvage)) return s;
    if (int s = in.number(4, &life)) return s;
    if (life <= 0) return in.reject(4);
    if (int s = in.whole(5, 1, &period)) return s;
    if (period > life) return in.reject(5);
    if (int s = in.optional(6, 2.0, &factor)) return s;
    if (!(factor > 0)) factor = 2.0;

    if (salvage > cost) return in.deliver(0.0);
    double total = 0;
    for (int32_t i = 1;; ++i) {
        double book = cost - total;
        double d = 0;
        if (!(salvage > book)) {
            d = book * factor / life;
            double rest = cost - salvage - total;
            if (rest < d) d = rest;
        }
        if (i == period) return in.deliver(d);
        total = total + d;
    }
}

int finance_vdb(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double cost, salvage, life, factor;
    int32_t start, end, no_switch;
    if (int s = in.number(2, &cost)) return s;
    if (int s = in.number(3, &salvage)) return s;
    if (int s = in.number(4, &life)) return s;
    if (life <= 0) return in.reject(4);
    if (int s = in.whole(5, 0, &start)) return s;
    if (start > life) return in.reject(5);
    if (int s = in.whole(6, 1, &end)) return s;
    if (end > life) return in.reject(6);
    if (int s = in.required_if_present(7, 2.0, &factor)) return s;
    if (factor <= 0) return in.reject(7);
    if (int s = in.optional_exact(8, 1, &no_switch)) return s;
    if (no_switch != 0 && no_switch != 1) return in.reject(8);

    // The whole life depreciates cost - salvage only when the switch to straight line brings
    // the book value down to salvage; pure declining balance may stop above it.
    if (no_switch == 0 && life == static_cast<double>(end) - start) return in.deliver(cost - salvage);

    double limit = cost - salvage, total = 0, sum = 0;
    if (no_switch == 1) {
        for (int32_t i = 0;;) {
            double d = (cost - total) * factor / life;
            if (total + d > limit) return in.deliver(i < start ? sum : sum + (limit - total));
            if (i >= start) sum = sum + d;
            total = total + d;
            ++i;
            if (i == end) return in.deliver(sum);
        }
    }
    bool switched = false;
    double d = 0;
    for (int32_t i = 0; i < end; ++i) {
        if (!switched) {
            double s = (limit - total) / (life - i);
            d = (cost - total) * factor / life;
            if (d < s) {
                d = s;
                switched = true;
            }
        }
        if (total + d > limit) {
            if (i >= start) sum = sum + (limit - total);
            d = 0;
            switched = true;
        } else {
            total = total + d;
            if (i >= start) sum = sum + d;
        }
    }
    return in.deliver(sum);
}
