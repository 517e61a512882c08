#include "finance/amortization.hpp"

#include <cmath>

#include "finance/security_frame.hpp"

namespace {

// AMORDEGRC: a first period end before the purchase is refused; the same day gives 0.
const DateOrder DATE_ORDER_AMORDEGRC = {1, {{4, 3, 4, 4, DATES_EQUAL_GIVE_ZERO}}};

// Half away from zero to a whole number. Kept in a double: a cost beyond the 32-bit range has
// amounts beyond it too. From 2^52 on every double is whole already (and adding 0.5 would
// round to even).
double round_whole(double a) {
    if (std::fabs(a) >= 4503599627370496.0) return a;
    return std::trunc(a > 0 ? a + 0.5 : a - 0.5);
}

// Amounts beyond a signed 32-bit integer have no rounding of their own to follow; they are kept
// in doubles as they come, but a walk that takes more than 2^22 steps (a year, or a run of
// years of one amount) among them is refused rather than walked: it could take seconds. So is
// a walk to the last two years of a life that is that long and provably ends in them.
constexpr double LARGEST_32_BIT_AMOUNT = 2147483647.0;
constexpr int64_t LONG_WALK_STEPS = int64_t{1} << 22;

// Whether the first of the last two years (half the book value) provably takes an amount beyond
// 32 bits, `years` early years after `book`, with no salvage stop on the way. A year keeps at
// least q book - 1: it takes at most book f (1 + 2^-52) + 1 (the rounding of the product and
// of the half added) and the subtraction loses at most a relative 2^-53, so that
// log q >= log1p(-f) - 2^-50 for f <= 1/2; the logarithm and the exponential get a margin of a
// relative 1e-12 for their own rounding.
bool last_years_beyond_32_bits(double book, double years, double f, double salvage) {
    double kept = book * std::exp((std::log1p(-f) - 0x1p-50) * years * (1 + 1e-12)) * (1 - 1e-12);
    double least = kept - years;
    return least >= salvage && 0.5 * least - 1 > LARGEST_32_BIT_AMOUNT;
}

// The years after one of amount `a` (at most `room` of them, all before the last two of the
// life) that take the same amount while the falling book value still rounds to it and stays at
// or above the salvage. Takes them in one subtraction where every book value on the way is
// provably what the yearly subtraction gives; returns how many, `*book` moved past them.
int64_t same_amount_run(double* book, double a, double f, double salvage, int64_t room) {
    const double start = *book;
    // Below 2^53 a book value less a whole amount is exactly a double: each year lowers it by a.
    const bool exact = start < 9007199254740992.0;
    double step = a, low = 0;
    if (!exact) {
        // Above, within the binade [low, 2 low) of spacing u the difference rounds to the grid
        // of u, and how depends only on the book value modulo 2u (ties go to even multiples):
        // a step that two successive years share repeats while the differences stay in the
        // binade. The differences of values in one binade are exact.
        int e;
        std::frexp(start, &e);
        low = std::ldexp(0.5, e);
        if (start - low < a) return 0;
        const double next = start - a;
        if (next - low < a) return 0;
        step = start - next;
        if (next - (next - a) != step) return 0;
    }
    // Whether the t-th year from here still takes `a` (the amounts do not rise as the book
    // value falls, so checking the book value of that year is enough).
    auto repeats = [&](int64_t t) {
        const double b = start - static_cast<double>(t - 1) * step;
        return !(salvage > b) && (exact || b - low >= a) && round_whole(b * f) == a;
    };
    // An estimate of the last book value that still takes `a`, in steps from here.
    double last = std::fmin(start - (a - 0.5) / f, start - salvage);
    if (!exact) last = std::fmin(last, start - low - a);
    double reach = last / step;
    int64_t guess = !(reach >= 0) ? 0 : (reach >= room ? room : static_cast<int64_t>(reach) + 1);
    // The largest t in [0, room] that repeats: bracketed from the guess outwards by doubling
    // steps, then halved.
    int64_t lo = 0, hi = room + 1;
    if (guess == 0 || repeats(guess)) {
        lo = guess;
        for (int64_t d = 1; lo < room; d *= 2) {
            const int64_t t = lo + d < room ? lo + d : room;
            if (!repeats(t)) {
                hi = t;
                break;
            }
            lo = t;
        }
    } else {
        hi = guess;
        for (int64_t d = 1; hi - d > 0; d *= 2) {
            if (repeats(hi - d)) {
                lo = hi - d;
                break;
            }
            hi = hi - d;
        }
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (repeats(mid)) lo = mid;
        else hi = mid;
    }
    *book = start - static_cast<double>(lo) * step;
    return lo;
}

// The first period in years: under ACTUAL over the length of the purchase year.
double first_period_years(DepreciationCalc* calc) {
    date_from_jdn(calc->purchase);
    date_from_jdn(calc->first_period_end);
    calc->basis->start_year_basis = 1;
    return year_fraction(calc->purchase, calc->first_period_end, calc->basis);
}

// The arguments after the dates, as both keywords read them: salvage (5), at least 0 and not
// above the cost (a salvage above it would be a negative depreciation), period (6), rate (7)
// and the basis (8), which may not be ACT/360. AMORDEGRC (`linear` false) also keeps the rate
// below 0.5.
bool read_after_dates(SecurityFrame* frame, DepreciationCalc* calc, bool linear) {
    if (frame->amount(5, &calc->salvage)) return true;
    if (calc->salvage < 0 || calc->salvage > calc->cost) return frame->stop(frame->in.reject(5));
    if (frame->stop(frame->in.whole(6, 0, &calc->period))) return true;
    if (frame->positive(7, &calc->rate)) return true;
    if (!linear && calc->rate >= 0.5) return frame->stop(frame->in.reject(7));
    if (frame->annual_setup(8, 1, calc->basis)) return true;
    if (calc->basis->basis_code == BASIS_ACT_360) return frame->stop(frame->in.reject(8));
    return false;
}

}  // namespace

int calc_amordegrc(DepreciationCalc* calc) {
    double y0 = first_period_years(calc);

    // 1. Whole years of life, kept in a double: a small rate has more of them than 32 bits
    //    hold (the smallest rate an infinite number).
    double life = 1 / calc->rate;
    double n = std::floor(life);

    // 2. Lives under three years are not depreciated degressively.
    if (n < 3) {
        calc->result = 0;
        return 0;
    }

    // 3.
    double coefficient = life <= 4.000000000004 ? 1.5 : (life <= 6.0000000000060005 ? 2.0 : 2.5);
    double f = coefficient * calc->rate;

    // 4.
    if (calc->period > n) {
        calc->result = 0;
        return 0;
    }

    // 5. The first period, never below the salvage value.
    double a = y0 * calc->cost * f;
    if (calc->salvage > calc->cost - a) a = calc->cost - calc->salvage;
    a = round_whole(a);
    double book = calc->cost - a;

    // 6.
    if (calc->period == 0) {
        calc->result = a;
        return 0;
    }

    // 7. Whole years; the last two take half and then all of what remains.
    int64_t steps = 0, wide_steps = 0;
    for (int64_t j = 1; j <= calc->period; ++j) {
        // Once the book value is below the salvage value nothing changes any more.
        if (calc->salvage > book) {
            a = 0;
            break;
        }
        bool early = j < n - 1;
        double factor = early ? f : (j < n ? 0.5 : 1.0);
        a = round_whole(book * factor);
        book = book - a;
        if (!early) continue;
        double last_early = n - 2 < calc->period ? n - 2 : calc->period;
        if (a == 0) {
            // An amount that rounds to nothing leaves the book value, and so every amount up
            // to year n - 2, as it is: go straight to the last of them.
            if (last_early > j) j = static_cast<int64_t>(last_early);
        } else if (a > 0) {
            if (a > LARGEST_32_BIT_AMOUNT && ++wide_steps > LONG_WALK_STEPS) return CALC_FAILED;
            if (++steps == LONG_WALK_STEPS && calc->period >= n - 1 &&
                last_years_beyond_32_bits(book, n - 2 - j, f, calc->salvage))
                return CALC_FAILED;
            // A run is looked for only where the next year's product lies a few years' fall
            // above the amount's lower rounding edge; shorter runs are walked.
            if (last_early > j && book * f - (a - 0.5) > 3 * a * f) {
                int64_t room = static_cast<int64_t>(last_early) - j;
                j += same_amount_run(&book, a, f, calc->salvage, room);
            }
        }
    }
    calc->result = a;
    return 0;
}

int calc_amorlinc(DepreciationCalc* calc) {
    // 1. The life rounded up, a life within a relative 1.053671212772351e-8 of a whole number
    //    counting as that number; a double, since a small rate gives more than 32 bits of it.
    double life = 1 / calc->rate;
    double n = std::trunc(life * 1.000000000001);
    if (std::fabs(n - life) > n * 1.053671212772351e-8) n = n + 1;

    // 2. No plus-one day for a first period ending on the 31st.
    calc->basis->no_plus_one = 1;
    double y0 = first_period_years(calc);

    // 3.
    if (calc->period > n) {
        calc->result = 0;
        return 0;
    }

    // 4. A first period of no length: every period counts one later (in 64 bits: the period
    //    may be the largest 32-bit one).
    int64_t period = calc->period;
    if (calc->purchase->jdn == calc->first_period_end->jdn) period = period + 1;

    // 5.
    double y = calc->cost * calc->rate;
    double a0 = y0 * y;
    // A yearly amount beyond the largest double (a rate in the hundreds on a cost near it):
    // the first period's share may still be finite, every later whole year exceeds the cost.
    if (std::isinf(y)) {
        a0 = y0 == 0 ? 0.0 : (y0 * calc->rate) * calc->cost;
        if (period == 0) {
            calc->result = a0;
            return 0;
        }
        const double rest = calc->cost - a0 - calc->salvage;
        calc->result = period == 1 && rest > 0 ? rest : 0;
        return 0;
    }

    // 6.
    if (period == 0) {
        calc->result = a0;
        return 0;
    }

    // 7. The yearly amount until cost - salvage is written off.
    double rest = calc->cost - a0 - calc->salvage - static_cast<double>(period - 1) * y;
    double d = rest < y ? rest : y;
    calc->result = d > 0 ? d : 0;
    return 0;
}

int finance_amordegrc(CallRecord* call, double* result, int32_t argc) {
    DepreciationCalc calc{};
    DateRec purchase{}, first_period_end{};
    BasisRec basis{};
    calc.purchase = &purchase;
    calc.first_period_end = &first_period_end;
    calc.basis = &basis;

    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_AMORDEGRC, {}, 0};
    if (frame.positive(2, &calc.cost) || frame.date(3, &purchase) ||
        frame.date(4, &first_period_end) || read_after_dates(&frame, &calc, false))
        return frame.status;

    *result = MISSING_VALUE;
    return frame.finish(calc_amordegrc(&calc), &calc.result);
}

int finance_amorlinc(CallRecord* call, double* result, int32_t argc) {
    DepreciationCalc calc{};
    DateRec purchase{}, first_period_end{};
    BasisRec basis{};
    calc.purchase = &purchase;
    calc.first_period_end = &first_period_end;
    calc.basis = &basis;

    // Equal dates go on here (the calculation counts the periods one later), so the order is
    // tested by hand.
    SecurityFrame frame{{call, result, argc}, nullptr, {}, 0};
    if (frame.positive(2, &calc.cost) || frame.date(3, &purchase) ||
        frame.date(4, &first_period_end))
        return frame.status;
    if (first_period_end.jdn < purchase.jdn) return frame.in.reject(4);
    if (read_after_dates(&frame, &calc, true)) return frame.status;

    *result = MISSING_VALUE;
    return frame.finish(calc_amorlinc(&calc), &calc.result);
}
