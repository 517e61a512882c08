// AMORDEGRC's year walk against the plain yearly loop: the walk takes runs of equal amounts in
// one subtraction, which must give bit for bit what year after year of rounding and
// subtracting gives, below 2^53 (where the subtractions are exact) and above it (where each
// one rounds to the binade's grid), across rounding edges, salvage stops and binade edges.
#include "finance/amortization.hpp"

#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "finance/calendar.hpp"
#include "finance/rate_solver.hpp"

namespace {

// The loop as written for the asset's years: every year rounded and subtracted in turn.
double round_whole(double a) {
    if (std::fabs(a) >= 4503599627370496.0) return a;
    return std::trunc(a > 0 ? a + 0.5 : a - 0.5);
}

// Also gives the book value that enters year `period`.
double yearly_loop(double cost, double y0, double salvage, int64_t period, double rate,
                   double* book_in = nullptr) {
    double life = 1 / rate;
    double n = std::floor(life);
    if (n < 3) return 0;
    double coefficient = life <= 4.000000000004 ? 1.5 : (life <= 6.0000000000060005 ? 2.0 : 2.5);
    double f = coefficient * rate;
    if (period > n) return 0;
    double a = y0 * cost * f;
    if (salvage > cost - a) a = cost - salvage;
    a = round_whole(a);
    double book = cost - a;
    if (period == 0) return a;
    for (int64_t j = 1; j <= period; ++j) {
        if (j == period && book_in) *book_in = book;
        if (salvage > book) {
            a = 0;
        } else {
            double factor = j < n - 1 ? f : (j < n ? 0.5 : 1.0);
            a = round_whole(book * factor);
        }
        book = book - a;
    }
    return a;
}

struct Asset {
    double cost, salvage, rate;
    int32_t period;
    int32_t first_days;  // days from purchase to the first period end, ACT/365
};

// The ACT/365 day-count record of an annual schedule, as the handler sets it up.
BasisRec act365_basis() {
    BasisRec basis{};
    basis.plus_one_day = 1;
    basis.frequency = 1;
    basis.step_unit = STEP_UNIT_YEARS;
    basis.months_per_period = 12;
    basis.basis_code = 3;
    set_period_days(&basis);
    return basis;
}

// calc_amordegrc on a purchase at host day 0 under ACT/365 (y0 = first_days / 365).
int walked(const Asset& s, double* result) {
    DateRec purchase{}, first_end{};
    purchase.jdn = JDN_HOST_DAY_ZERO;
    first_end.jdn = JDN_HOST_DAY_ZERO + s.first_days;
    BasisRec basis = act365_basis();
    DepreciationCalc calc{};
    calc.purchase = &purchase;
    calc.first_period_end = &first_end;
    calc.basis = &basis;
    calc.period = s.period;
    calc.cost = s.cost;
    calc.salvage = s.salvage;
    calc.rate = s.rate;
    int status = calc_amordegrc(&calc);
    *result = calc.result;
    return status;
}

// The first period's year fraction as the routine takes it.
double first_years(const Asset& s) {
    DateRec purchase{}, first_end{};
    purchase.jdn = JDN_HOST_DAY_ZERO;
    first_end.jdn = JDN_HOST_DAY_ZERO + s.first_days;
    date_from_jdn(&purchase);
    date_from_jdn(&first_end);
    BasisRec basis = act365_basis();
    basis.start_year_basis = 1;
    return year_fraction(&purchase, &first_end, &basis);
}

void expect_one(const Asset& s, double want) {
    double got = 0;
    ASSERT_EQ(walked(s, &got), 0);
    EXPECT_EQ(got, want) << std::hexfloat << "cost " << s.cost << " salvage " << s.salvage
                         << " rate " << s.rate << std::defaultfloat << " period " << s.period
                         << " first days " << s.first_days;
}

// The asset as the loop gives it; and, since an amount barely moves with the book value, the
// book value entering the period pinned to the unit: a salvage equal to it leaves the period's
// amount, one a step of the double above it stops the depreciation there.
void expect_as_loop(const Asset& s) {
    double book = -1;
    const double y0 = first_years(s);
    expect_one(s, yearly_loop(s.cost, y0, s.salvage, s.period, s.rate, &book));
    if (!(book >= s.salvage) || book > s.cost) return;
    for (double salvage : {book, std::nextafter(book, s.cost)}) {
        Asset pinned = s;
        pinned.salvage = salvage;
        expect_one(pinned, yearly_loop(s.cost, y0, salvage, s.period, s.rate));
    }
}

// Lives of up to 1e12 years, periods of up to 1e5 keep the loop affordable; the costs span
// exact and rounding book values, and the periods reach the last two years of short lives.
TEST(AmortizationWalk, RandomAssetsAsTheYearlyLoop) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 2000; ++i) {
        Asset s{};
        double life = std::pow(10.0, 0.5 + 11.5 * u(rng));
        s.rate = i % 5 == 0 ? 1 / std::floor(life) : 1 / life;
        if (s.rate >= 0.5) s.rate = 0.3;
        // Amounts from below one to beyond 2^31 a year, the cost around and above 2^53.
        double amount = std::pow(10.0, -1 + 11 * u(rng));
        s.cost = i % 7 == 0 ? std::ldexp(1.0, 52 + static_cast<int>(rng() % 12)) + (rng() % 9)
                            : amount / s.rate;
        if (i % 3 == 0) s.cost = std::floor(s.cost) + 0.5;
        double rest = u(rng);
        s.salvage = rest < 0.4 ? 0 : (rest < 0.8 ? s.cost * u(rng) : s.cost * (1 - 1e-3 * u(rng)));
        double n = std::floor(1 / s.rate);
        double last = std::fmin(n + 1, 1e5);
        double pick = u(rng);
        s.period = static_cast<int32_t>(pick < 0.2 && n < 1e5 ? n - 2 + std::floor(4 * u(rng))
                                                              : last * u(rng));
        if (s.period < 0) s.period = 0;
        s.first_days = static_cast<int32_t>(rng() % 730);
        expect_as_loop(s);
    }
}

// Above 2^53 over long lives: runs of up to a few dozen years whose book values round to the
// grid of 2 to 2^11, odd amounts tying between two multiples of it, and costs just above a
// power of two whose book values cross it within the period.
TEST(AmortizationWalk, RoundingBookValuesAsTheYearlyLoop) {
    std::mt19937_64 rng(53);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 600; ++i) {
        Asset s{};
        s.rate = std::pow(10.0, -9 - 3 * u(rng));
        double f = 2.5 * s.rate;
        s.period = static_cast<int32_t>(1 + 1e5 * u(rng));
        int e = 53 + static_cast<int>(rng() % 12);
        double edge = std::ldexp(1.0, e);
        switch (i % 4) {
            case 0: s.cost = edge * (1 + f * s.period * u(rng)); break;
            case 1: s.cost = edge * (1 + u(rng)); break;
            case 2: s.cost = edge + std::ldexp(static_cast<double>(rng() % 4096), e - 52); break;
            default: s.cost = edge * (2 - 1e-4 * u(rng)); break;
        }
        s.salvage = i % 3 == 0 ? std::floor(s.cost * (1 - f * s.period * u(rng))) : 0;
        s.first_days = 365;
        expect_as_loop(s);
    }
}

// Cases built at the edges the runs stop at: a book value that falls onto an amount's rounding
// edge (x.5 products), a salvage met exactly, the binade edges 2^53 and 2^54 crossed on the
// way down, differences that tie between two multiples of the grid, lives that end inside a
// run, and the first amounts that round to nothing.
TEST(AmortizationWalk, RunEdgesAsTheYearlyLoop) {
    const double P53 = 9007199254740992.0, P54 = 2 * P53;
    std::mt19937_64 rng(17);
    for (double rate : {1e-3, 4e-4, 1.0 / 4096, 1.0 / 3000, 1e-4, 1.0 / 65536, 3.3e-5}) {
        double f = 2.5 * rate;
        for (int k = 0; k < 24; ++k) {
            int32_t n = static_cast<int32_t>(std::floor(1 / rate));
            Asset s{0, 0, rate, 0, 365};
            switch (k % 8) {
                case 0: s.cost = (std::floor(1e7 * (k + 1)) + 0.5) / f; break;  // an x.5 edge
                case 1: s.cost = P53 + 2 * (k + 1); break;
                case 2: s.cost = P53 - (k + 1); break;
                case 3: s.cost = P54 + 4 * (k + 1); break;
                case 4: s.cost = P54 * (1 + f * (k % 3)); break;     // crosses 2^54 after a while
                case 5: s.cost = std::ldexp(1.0, 60) + 512 * k; break; // odd multiples of u/2
                case 6: s.cost = 0.4 / f + k; break;                 // amounts around 0 and 1
                default: s.cost = std::ldexp(1.0, 40 + k % 30) * 3; break;
            }
            for (double salvage : {0.0, s.cost * 0.3, s.cost * 0.9}) {
                s.salvage = std::floor(salvage);
                for (int32_t period : {1, 2, n / 7, n / 2, n - 3, n - 2, n - 1, n,
                                       static_cast<int32_t>(rng() % static_cast<uint64_t>(n))}) {
                    s.period = period;
                    expect_as_loop(s);
                }
            }
        }
    }
}

// A run that stops on the salvage value: factor 2.5e-5 of 4e7 is 1000 a year for 20 years, and
// a salvage of 39,995,000 is met exactly, missed by one or passed by a quarter within them.
TEST(AmortizationWalk, SalvageMetInsideARun) {
    for (int32_t period = 1; period < 40; ++period) {
        for (double salvage : {3.9995e7, 3.9995e7 + 1, 3.9995e7 - 1, 3.9995e7 + 0.25}) {
            expect_as_loop({4e7, salvage, 1e-5, period, 365});
            expect_as_loop({4e7 + 0.25, salvage, 1e-5, period, 365});
        }
    }
}

// Amounts beyond 32 bits have no rounding to follow: a walk of more than 2^22 steps among them
// is refused, quickly, and so is one as long to the last two years of a life whose half of
// the book value is beyond 32 bits. Shorter walks of them, walks whose salvage stops them
// first, or amounts within 32 bits are walked.
TEST(AmortizationWalk, LongWalksOfWideAmountsFail) {
    double got = 0;
    EXPECT_EQ(walked({1e20, 0, 1e-10, 2000000000, 365}, &got), CALC_FAILED);
    EXPECT_EQ(walked({1e300, 0, 1e-12, 2147483647, 365}, &got), CALC_FAILED);
    expect_as_loop({1e20, 0, 1e-6, 1000000, 365});
    expect_as_loop({1e12, 0, 1e-6, 999999, 365});
    // Life 4,195,304 years; amounts of some 1.8e7 that change every year; the last two years
    // take half of some 2.5e12 and then the rest.
    const double rate = 1.0 / 4195304;
    const int32_t n = 4195304;
    EXPECT_EQ(walked({3e13, 0, rate, n - 1, 365}, &got), CALC_FAILED);
    EXPECT_EQ(walked({3e13, 0, rate, n, 365}, &got), CALC_FAILED);
    expect_one({3e13, 0, rate, n - 2, 365}, yearly_loop(3e13, 1, 0, n - 2, rate));
    expect_one({3e13, 1.5e13, rate, n - 1, 365}, yearly_loop(3e13, 1, 1.5e13, n - 1, rate));
    expect_one({3e13, 1.5e13, rate, n, 365}, yearly_loop(3e13, 1, 1.5e13, n, rate));
}

}  // namespace
