// The dated cash-flow routines on records built by hand: the solver's callback against its
// defining sums, the discounted sum, and the three starts of the XIRR calculation.
#include "finance/dated_cashflow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "finance/security_frame.hpp"

namespace {

struct Flows {
    std::vector<double> values;
    std::vector<int64_t> days;
    DatedFlows record{};
    Flows(std::vector<double> v, std::vector<int64_t> d) : values(std::move(v)), days(std::move(d)) {
        record.count = static_cast<int32_t>(values.size());
        record.values = values.data();
        record.days = days.data();
    }
};

}  // namespace

TEST(DatedCashflow, TheCallbackGivesTheDiscountedSumItsDerivativeAndTheLargestTerm) {
    Flows f({-1000, 300, 400, -50, 600}, {2450000, 2450100, 2449900, 2450365, 2451000});
    for (double r : {-0.5, 0.0, 0.07, 2.0}) {
        RateSolver s{};
        s.context = &f.record;
        s.rate = r;
        ASSERT_EQ(xirr_npv_fn(&s), 0);
        long double value = 0, derivative = 0, largest = 0;
        for (size_t i = 0; i < f.values.size(); ++i) {
            long double t = (f.days[i] - f.days[0]) / 365.0L;
            long double term = f.values[i] * std::pow(1.0L + r, -t);
            value += term;
            derivative += -t * term / (1.0L + r);
            largest = std::fmax(largest, std::fabs(term));
        }
        EXPECT_NEAR(s.f_value, static_cast<double>(value), 1e-12 * 2000);
        EXPECT_NEAR(s.f_derivative, static_cast<double>(derivative), 1e-12 * 10000);
        EXPECT_NEAR(s.residual_scale, static_cast<double>(largest), 1e-12 * largest);
    }
}

TEST(DatedCashflow, TheSumIsTakenFromTheFirstFlowsDay) {
    Flows one({-100}, {2436935});
    one.record.rate = 0.3;
    EXPECT_EQ(xnpv_sum(&one.record), 0);
    EXPECT_EQ(one.record.sum, -100);
    Flows two({-100, 110}, {2437300, 2436935});  // the second a year before the first
    two.record.rate = 0.1;
    xnpv_sum(&two.record);
    EXPECT_NEAR(two.record.sum, -100 + 110 * 1.1, 1e-12);
}

TEST(DatedCashflow, TheThreeStartsAndTheDegenerateCases) {
    // No pair: answered at once, without a flow to read.
    DatedFlows none{};
    EXPECT_EQ(calc_xirr(&none), CALC_DEGENERATE);
    // No flow of 1.053671212772351e-8 or more, or all on one day: no third start.
    Flows tiny({1e-9, 1e-9}, {0, 365});
    EXPECT_EQ(calc_xirr(&tiny.record), CALC_DEGENERATE);
    Flows same_day({100, 100}, {7, 7});
    EXPECT_EQ(calc_xirr(&same_day.record), CALC_DEGENERATE);
    // Only the flow that is large enough counts: one left, no span.
    Flows one_large({1e-9, 5}, {0, 365});
    EXPECT_EQ(calc_xirr(&one_large.record), CALC_DEGENERATE);
    // The third start would need e^252000: failed.
    Flows remote({-1, 1e300}, {0, 1});
    EXPECT_EQ(calc_xirr(&remote.record), CALC_FAILED);
    Flows no_root({100, 100}, {0, 365});
    EXPECT_EQ(calc_xirr(&no_root.record), CALC_FAILED);

    // The guess, 0, -0.9 and the third start each lead to the same root where they succeed.
    Flows plain({-100, 110}, {0, 365});
    ASSERT_EQ(calc_xirr(&plain.record), 0);
    EXPECT_NEAR(plain.record.rate, 0.1, 1e-15);
    plain.record.guess = 3;
    plain.record.guess_given = 1;
    ASSERT_EQ(calc_xirr(&plain.record), 0);
    EXPECT_NEAR(plain.record.rate, 0.1, 1e-15);
    // From 0 and from -0.9 the first step is too large; the third start is next to the root.
    Flows third({550000, -190}, {2346, 672});
    ASSERT_EQ(calc_xirr(&third.record), 0);
    EXPECT_NEAR(third.record.rate, 4.6855357706301867093, 5e-14);
}

TEST(DatedCashflow, ARateIsAnsweredOnlyWhereTheSumVanishes) {
    // Near -1 the derivative overflows and the step is 0, which the solver takes for
    // convergence; the sum there is -5.4e306. No rate above -1 makes it 0.
    Flows overflowing({-81.1050104132898, -0.2955367462559314, 0.23265201242276368, 43.22828959608312,
                       2019.0334656299324, -600402.5158230666},
                      {12816, 13136, 18925, 20339, 40127, 46018});
    EXPECT_EQ(calc_xirr(&overflowing.record), CALC_FAILED);
    // Held at the solver's floor, -0.9999999, the runs stopped there; the root is -0.169.
    Flows floored({-19581.232535662883, 6.972208252382197}, {10421, 26072});
    ASSERT_EQ(calc_xirr(&floored.record), 0);
    const double years = (26072 - 10421) / 365.0;
    EXPECT_NEAR(floored.record.rate, std::pow(19581.232535662883 / 6.972208252382197, -1 / years) - 1, 1e-14);
}
