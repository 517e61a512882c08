#include "finance/depreciation.hpp"

#include <cfloat>
#include <cmath>

#include "finance/arguments.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

// Above this many periods the declining-balance keywords take their schedules in closed form:
// the walk's own rounding, one step per period, is then no better than that of the powers.
constexpr int64_t DEPRECIATION_WALK_MAX = 4096;

// A negative rate's walk beyond this many years (a quarter of a millisecond) gives way to the
// closed form; below, the walk's digits are as good or better than the power's.
constexpr int64_t DB_GROWING_WALK_MAX = int64_t{1} << 17;

// The walk has settled: d no longer moves the total (or the total is no number), so every
// later step repeats this one.
bool db_settled(double total, double d) { return total + d == total || total != total; }

// Book value after k periods of declining balance at `ratio` (0 < ratio < 1) from `cost`.
// Where the factor (1 − ratio)^k falls below the normal doubles but the book value does not
// (a cost near the largest double over a thousand periods), from the sum of the logarithms.
double declining_book(double cost, double ratio, int64_t k) {
    const double exponent = static_cast<double>(k) * log_one_plus(-ratio);
    const double factor = std::exp(exponent);
    if (factor >= DBL_MIN || cost == 0 || !std::isfinite(cost)) return cost * factor;
    const double book = std::exp(std::log(std::fabs(cost)) + exponent);
    return cost < 0 ? -book : book;
}

// DB's amount `walked`, book·rate·share with the book value after the first period and `years`
// whole years taken as cost − total: once the total nears the cost that difference keeps only
// the digits beyond the cost's (a salvage of 4e-11 of the cost left 1.6e-7 of the amount).
// Where the book has fallen below 2^-4 of the cost (the difference has lost four bits) the
// book comes from the declining balance itself, (cost − first)·(1 − rate)^years, unless the
// two amounts agree to 2^-36.
// A rate of 1 (no salvage) leaves cost·(12 − month)/12 after the first period and nothing
// after the second, where the walk keeps the rounding of cost − cost·month/12 and of
// first + (cost − first) (DB(2.2e293, 1.6e151, 5, 3, 999394095) gave 1.1e285 for 0).
double db_book_checked(double cost, double first, int32_t month, double rate, int64_t years, double walked,
                       double share) {
    if (rate == 1) {
        const double better = years > 0 ? 0.0 : cost * (12 - month) / 12 * share;
        return !std::isfinite(walked) || std::fabs(better - walked) > 0x1p-36 * std::fabs(better) ? better : walked;
    }
    if (!(rate > 0 && rate < 1)) return walked;
    const double book = declining_book(cost - first, rate, years);
    if (!(std::fabs(book) < 0x1p-4 * std::fabs(cost))) return walked;
    const double better = rate * book * share;
    return std::fabs(better - walked) > 0x1p-36 * std::fabs(better) ? better : walked;
}

// DB's amount at a negative rate (a salvage above the cost), rate·share times the book value
// after the first period and `years` whole years, (cost − first)·(1 − rate)^years, from the
// logarithms: the book grows, and may pass the largest double before the amount does.
double db_growing(double cost, double first, double rate, int64_t years, double share) {
    const double base = (cost - first) * rate * share;
    if (base == 0) return 0.0;
    const double magnitude = std::exp(std::log(std::fabs(base)) + static_cast<double>(years) * log_one_plus(-rate));
    return base < 0 ? -magnitude : magnitude;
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

// book·factor/life, the declining-balance amount: where book·factor overflows although the
// amount does not (a cost near the largest double), book·(factor/life).
double declining_amount(double book, double factor, double life) {
    const double d = book * factor / life;
    return std::isfinite(d) ? d : book * (factor / life);
}

// A walk whose book value, cost − total, has fallen below 2^-4 of the cost keeps only the
// digits beyond the cost's (DDB over 899 periods at a ratio of 0.46 gave 2.8e-5 for 3.4e-40):
// there the amount of the closed form, unless the two agree to 2^-36.
double walk_checked(double cost, double book, double walked, double better) {
    if (!(std::fabs(book) < 0x1p-4 * std::fabs(cost))) return walked;
    return std::fabs(better - walked) > 0x1p-36 * std::fabs(better) ? better : walked;
}

// DDB's amount of `period` in closed form (0 < ratio < 1): the book value after period − 1
// periods, its share, capped at what is left above the salvage, and 0 once below it.
double ddb_closed(double cost, double salvage, double factor, double life, int64_t period) {
    const double book = declining_book(cost, factor / life, period - 1);
    if (salvage > book) return 0.0;  // the salvage was reached before
    const double d = declining_amount(book, factor, life);
    const double rest = book - salvage;
    return rest < d ? rest : d;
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
    const double amount = (cost - salvage) / life;
    // cost − salvage can overflow where its share per period does not: halves are exact there.
    if (!std::isfinite(amount)) return in.deliver((cost * 0.5 - salvage * 0.5) / life * 2);
    return in.deliver(amount);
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
    // The depreciable amount times the digits can overflow where the period's share does not.
    if (!std::isfinite(x)) x = (cost * 0.5 - salvage * 0.5) * (remaining * 4.0 / life / (1.0 + life));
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
    // A month count in the millions can overflow the product where the amount does not.
    if (!std::isfinite(first)) first = cost * (month * rate / 12);
    if (period == 1) return in.deliver(first);
    // A negative rate grows the book value every year: the walk, one step per year, takes
    // milliseconds over a million years and overflows where the amount does not.
    const int64_t years = period <= life ? period - 2 : life - 1;
    const double share = period <= life ? 1.0 : (12 - month) / 12.0;
    if (rate < 0 && years > DB_GROWING_WALK_MAX) return in.deliver(db_growing(cost, first, rate, years, share));
    double total = first, d = 0;
    if (period <= life) {
        for (int64_t i = 2; i <= period; ++i) {
            d = (cost - total) * rate;
            if (db_settled(total, d)) break;  // every later year gives this d again
            total = total + d;
        }
        if (rate < 0 && !std::isfinite(d)) return in.deliver(db_growing(cost, first, rate, years, share));
        return in.deliver(db_book_checked(cost, first, month, rate, period - 2, d, 1.0));
    }
    // Period life + 1: the months of the last year that the first period did not take.
    for (int64_t i = 2; i <= life; ++i) {
        d = (cost - total) * rate;
        if (db_settled(total, d)) break;  // the total stays where it is
        total = total + d;
    }
    double last = (12 - month) * rate * (cost - total) / 12;
    // (12 − month)·rate·book can overflow where the amount, a share of the book, does not.
    if (!std::isfinite(last)) last = rate * (cost - total) * share;
    if (rate < 0 && !std::isfinite(last)) return in.deliver(db_growing(cost, first, rate, years, share));
    return in.deliver(db_book_checked(cost, first, month, rate, life - 1, last, share));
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
    const bool geometric = ratio > 0 && ratio < 1;
    if (period > DEPRECIATION_WALK_MAX && geometric) return in.deliver(ddb_closed(cost, salvage, factor, life, period));
    double total = 0;
    for (int32_t i = 1;; ++i) {
        double book = cost - total;
        double d = 0;
        if (!(salvage > book)) {
            d = declining_amount(book, factor, life);
            double rest = cost - salvage - total;
            if (rest < d) d = rest;
        }
        // Past this, d no longer moves the total and every later period gives it again.
        if (i == period || db_settled(total, d)) {
            if (!geometric) return in.deliver(d);
            return in.deliver(walk_checked(cost, book, d, ddb_closed(cost, salvage, factor, life, period)));
        }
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
    const bool geometric = ratio > 0 && ratio < 1;
    if (end > DEPRECIATION_WALK_MAX && geometric)
        return in.deliver(no_switch == 1 ? vdb_declining_span(cost, salvage, ratio, start, end)
                                         : vdb_switching_span(cost, salvage, life, factor, start, end));

    double limit = cost - salvage, total = 0, sum = 0;
    if (no_switch == 1) {
        for (int32_t i = 0;;) {
            double d = declining_amount(cost - total, factor, life);
            if (total + d > limit) sum = i < start ? sum : sum + (limit - total);
            else if (i >= start) sum = sum + d;
            if (total + d > limit || ++i == end) {
                if (!geometric) return in.deliver(sum);
                return in.deliver(walk_checked(cost, cost - total, sum, vdb_declining_span(cost, salvage, ratio, start, end)));
            }
            total = total + d;
        }
    }
    bool switched = false;
    double d = 0;
    for (int32_t i = 0; i < end; ++i) {
        if (!switched) {
            double s = (limit - total) / (life - i);
            d = declining_amount(cost - total, factor, life);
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
    if (!geometric) return in.deliver(sum);
    return in.deliver(walk_checked(cost, cost - total, sum, vdb_switching_span(cost, salvage, life, factor, start, end)));
}
