#include "finance/price_yield.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "finance/arguments.hpp"
#include "finance/calendar.hpp"
#include "finance/schedule.hpp"
#include "finance/test_dates.hpp"

namespace {

// A semi-annual security set up as its handler does: settlement and maturity as host days.
struct Security {
    SecurityCalc calc{};
    DateRec settlement{}, maturity{};
    BasisRec basis{};
    Security(int32_t s, int32_t m, int32_t frequency, int32_t basis_code) {
        calc.settlement = &settlement;
        calc.maturity = &maturity;
        calc.basis = &basis;
        settlement.jdn = jdn_of_host_day(s);
        maturity.jdn = jdn_of_host_day(m);
        basis = finance_test::coupon_basis(frequency, basis_code);
        calc.rate = 0.06;
        calc.redemption = 103;
    }
    double price_at(double y) {
        calc.yield = y;
        EXPECT_EQ(calc_price(&calc), 0);
        return calc.price;
    }
};

}  // namespace

// The solver's function is the price at the rate less the given price, and its derivative is
// the price's slope: checked against calc_price and a central difference, with one coupon and
// with many, inside a period and on a coupon date.
TEST(PriceYield, SolverFunctionIsThePriceDifferenceAndItsSlope) {
    const int32_t cases[][3] = {
        {23450, 24302, 2},  // 15 Mar 2024 to 15 Jul 2026, five coupons
        {23572, 24302, 2},  // on a coupon date
        {23450, 35000, 12}, // monthly over 32 years
        {24166, 24302, 4},  // 1 Mar 2026, two coupons left
    };
    for (const auto& c : cases) {
        for (int basis = 0; basis <= 4; ++basis) {
            for (double y : {-0.5, 0.0, 0.04, 0.3}) {
                SCOPED_TRACE(std::to_string(c[0]) + " basis " + std::to_string(basis) + " y " +
                             std::to_string(y));
                Security sec(c[0], c[1], c[2], basis);
                const double h = 1e-6;
                double up = sec.price_at(y + h), down = sec.price_at(y - h), at = sec.price_at(y);
                sec.calc.price = 97.5;
                RateSolver s{};
                s.context = &sec.calc;
                s.rate = y;
                ASSERT_EQ(yield_price_fn(&s), 0);
                EXPECT_EQ(sec.calc.yield, y);
                EXPECT_NEAR(s.f_value, at - 97.5, 1e-12 * std::fabs(at));
                double slope = (up - down) / (2 * h);
                EXPECT_NEAR(s.f_derivative, slope, 1e-6 * std::fabs(slope) + 1e-9);
            }
        }
    }
}

TEST(PriceYield, SolverFunctionRefusesADegenerateRate) {
    Security sec(23450, 24302, 2, 1);
    RateSolver s{};
    s.context = &sec.calc;
    s.rate = -2;
    EXPECT_EQ(yield_price_fn(&s), CALC_DEGENERATE);
    s.rate = -2 + 1e-8;  // 1 + y/2 = 5e-9, below the bound
    EXPECT_EQ(yield_price_fn(&s), CALC_DEGENERATE);
    s.rate = -2 + 4e-8;
    EXPECT_EQ(yield_price_fn(&s), 0);
}

// The period quantities that every routine leaves behind.
TEST(PriceYield, PeriodQuantities) {
    // 15 Mar 2024 in the period 15 Jan to 15 Jul 2024 (182 days), ACTUAL: A = 60.
    Security sec(23450, 24302, 2, 1);
    sec.price_at(0.05);
    EXPECT_EQ(sec.calc.coupon_count, 5);
    EXPECT_EQ(sec.calc.period_days, 182);
    EXPECT_EQ(sec.calc.accrued_days, 60);
    EXPECT_EQ(sec.calc.remaining_days, 122);
    EXPECT_EQ(sec.calc.accrued_ratio, 60.0 / 182);
    EXPECT_EQ(sec.calc.remaining_ratio, 122.0 / 182);

    // On the coupon date 15 Jul 2024 A is 0 and E the period that starts there (184 days).
    Security on(23572, 24302, 2, 1);
    on.price_at(0.05);
    EXPECT_EQ(on.calc.coupon_count, 4);
    EXPECT_EQ(on.calc.period_days, 184);
    EXPECT_EQ(on.calc.accrued_days, 0);
    EXPECT_EQ(on.calc.remaining_ratio, 1);
    on.calc.yield = 0.05;
    ASSERT_EQ(calc_duration(&on.calc), 0);
    EXPECT_EQ(on.calc.accrued_days, 0);
    EXPECT_EQ(on.calc.remaining_ratio, 1);

    // ACT/360, 14 Jul 2024: A = 181 actual days against E = 180. Price and yield start a
    // period; duration keeps (E - A)/E.
    Security past(23571, 24302, 2, 2);
    past.price_at(0.05);
    EXPECT_EQ(past.calc.accrued_days, 0);
    EXPECT_EQ(past.calc.remaining_days, 180);
    EXPECT_EQ(past.calc.remaining_ratio, 1);
    past.calc.yield = 0.05;
    ASSERT_EQ(calc_duration(&past.calc), 0);
    EXPECT_EQ(past.calc.accrued_days, 181);
    EXPECT_EQ(past.calc.remaining_days, -1);
    EXPECT_EQ(past.calc.remaining_ratio, -1.0 / 180);
}
