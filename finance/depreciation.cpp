#include "finance/depreciation.hpp"

#include <cmath>

#include "finance/arguments.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

// Above this many periods the declining-balance keywords take their schedules in closed form:
// the walk's own rounding, one step per period, is then no better than that of the powers.
constexpr int64_t DEPRECIATION_WALK_MAX = 4096;

// The walk has settled: d no longer moves the total (or the total is no number), so every
// later step repeats this one.
bool db_settled(double total, double d) { return total + d == total || total != total; }

// Book value after k periods of declining balance at `ratio` (0 < ratio < 1) from `cost`.
double declining_book(double cost, double ratio, int64_t k) {
    return cost * std::exp(static_cast<double>(k) * log_one_plus(-ratio));
}

// DB's amount `walked`, book·rate·share with the book value after the first period and `years`
// whole years taken as cost − total: once the total nears the cost that difference keeps only
// the digits beyond the cost's (a salvage of 4e-11 of the cost left 1.6e-7 of the amount).
// Where the book has fallen below 2^-4 of the cost (the difference has lost four bits) the
// book comes from the declining balance itself, (cost − first)·(1 − rate)^years, unless the
// two amounts agree to 2^-36.
double db_book_checked(double cost, double first, double rate, int64_t years, double walked, double share) {
    if (!(rate > 0 && rate < 1)) return walked;
    const double book = declining_book(cost - first, rate, years);
    if (!(std::fabs(book) < 0x1p-4 * std::fabs(cost))) return walked;
    const double better = rate * book * share;
    return std::fabs(better - walked) > 0x1p-36 * std::fabs(better) ? better : walked;
}

// VDB without the switch, periods start..end − 1: while the amounts book·ratio stay above
// what is left to the salvage, the span depreciates book(start) − book(end); the period at
// which book·(1 − ratio) would fall below the salvage takes the rest, and later ones nothing.
double vdb_declining_span(double cost, double salvage, double ratio, int64_t start, int64_t end) {
    if (start >= end) return 0.0;
    double book_start = declining_book(cost, ratio, start);
    if (salvage > book_start) return 0.0;  // the salvage was reached before the span
    if (salvage > declining_book(cost, ratio, end)) return book_start - salvage;
    return book_start * -exp_minus_one(static_cast<double>(end - start) * log_one_plus(-ratio));
}

// First i in [lo, hi) at which `holds(i)` turns true, hi when it never does; holds is false
// and then true.
template <typename Predicate>
int64_t first_holding(int64_t lo, int64_t hi, Predicate holds) {
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// VDB with the switch to straight line, periods start..end − 1: declining balance until the
// first period i at which book·factor/life falls below (book − salvage)/(life − i), then that
// straight-line amount in every later period (it brings the book value to the salvage at the
// end of the life, so no later period is capped). Should book·(1 − ratio) fall below the
// salvage before the switch, that period takes the rest and later ones nothing. Both tests
// turn true once and stay true (for cost ≥ 0; for cost < 0 the switch comes at once).
double vdb_switching_span(double cost, double salvage, double life, double factor, int64_t start,
                          int64_t end) {
    double ratio = factor / life;
    auto book = [&](int64_t i) { return declining_book(cost, ratio, i); };
    auto switches = [&](int64_t i) {
        double b = book(i);
        return b * factor / life < (b - salvage) / (life - static_cast<double>(i));
    };
    auto caps = [&](int64_t i) { return salvage > book(i + 1); };
    int64_t switch_at = switches(0) ? 0 : first_holding(0, end, switches);
    int64_t cap_at = first_holding(0, switch_at, caps);
    if (start >= end) return 0.0;
    if (cap_at < switch_at) {  // capped before the switch, at cap_at < end
        return start <= cap_at ? book(start) - salvage : 0.0;
    }
    double sum = 0.0;
    int64_t declining_end = switch_at < end ? switch_at : end;
    if (start < declining_end) {
        sum = book(start) *
              -exp_minus_one(static_cast<double>(declining_end - start) * log_one_plus(-ratio));
    }
    if (switch_at < end) {
        double b = book(switch_at);
        double straight = (b - salvage) / (life - static_cast<double>(switch_at));
        int64_t from = start > switch_at ? start : switch_at;
        sum = sum + straight * static_cast<double>(end - from);
    }
    return sum;
}

}  // namespace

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
            if (db_settled(total, d)) break;  // every later year gives this d again
            total = total + d;
        }
        return in.deliver(db_book_checked(cost, first, rate, period - 2, d, 1.0));
    }
    // Period life + 1: the months of the last year that the first period did not take.
    for (int64_t i = 2; i <= life; ++i) {
        d = (cost - total) * rate;
        if (db_settled(total, d)) break;  // the total stays where it is
        total = total + d;
    }
    return in.deliver(
        db_book_checked(cost, first, rate, life - 1, (12 - month) * rate * (cost - total) / 12, (12 - month) / 12.0));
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
    // A long life declines geometrically, book value cost·(1 − factor/life)^(period − 1),
    // until the salvage stops it; the walk would take one step per period.
    double ratio = factor / life;
    if (period > DEPRECIATION_WALK_MAX && ratio > 0 && ratio < 1) {
        double book = declining_book(cost, ratio, period - 1);
        if (salvage > book) return in.deliver(0.0);  // the salvage was reached before
        double d = book * factor / life;
        double rest = book - salvage;
        return in.deliver(rest < d ? rest : d);
    }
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
        if (db_settled(total, d)) return in.deliver(d);  // every later period gives this d
        total = total + d;
    }
}

int finance_vdb(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double cost, salvage, life, factor;
    int32_t start, end, no_switch;
    if (int s = in.number(2, &cost)) return s;
    if (int s = in.number(3, &salvage)) return s;
    // A schedule never depreciates below nothing: a salvage above the cost has none.
    if (salvage > cost) return in.reject(3);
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

    double ratio = factor / life;
    if (end > DEPRECIATION_WALK_MAX && ratio > 0 && ratio < 1)
        return in.deliver(no_switch == 1 ? vdb_declining_span(cost, salvage, ratio, start, end)
                                         : vdb_switching_span(cost, salvage, life, factor, start, end));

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
            // d becomes 0 and stays 0 (the switch is made): no later period adds anything.
            break;
        } else {
            total = total + d;
            if (i >= start) sum = sum + d;
        }
    }
    return in.deliver(sum);
}
